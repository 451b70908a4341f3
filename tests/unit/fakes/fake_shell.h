// The shell of one simulated process: the Program Files folder it reports, and the
// programs it is asked to start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/os.h"

class FakeShell : public ShellApi {
 public:
  bool SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) override;
  std::intptr_t ShellExecuteA(Handle owner, const std::string& verb, const std::string& file,
                              const std::string& parameters, const std::string& directory,
                              int show) override;

  // Written for CSIDL_PROGRAM_FILES, zero-terminated and cut to the system's path limit
  // like the real call.
  std::string programFiles = "C:\\Program Files";
  // What ShellExecuteA gives back: above 32, the program started.
  std::intptr_t executeResult = 42;
  // Runs when ShellExecuteA "starts" a program (before it returns).
  std::function<void()> onExecute;

  struct FolderCall {
    int csidl;
    bool create;
  };
  struct ExecuteCall {
    Handle owner;
    std::string verb, file, parameters, directory;
    int show;
  };
  std::vector<FolderCall> folderCalls;
  std::vector<ExecuteCall> executeCalls;
};
