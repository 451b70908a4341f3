// The shell and desktop of one simulated process: the Program Files folder it reports, the
// programs it is asked to start, and the message boxes it shows without a window.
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
  // Always starts the program: a failure comes from a FaultPlan, which sets the last error.
  bool ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                       const std::wstring& parameters, const std::wstring& directory,
                       int show) override;
  int MessageBoxA(const std::string& text, const std::string& caption,
                  std::uint32_t flags) override;

  // Written for CSIDL_PROGRAM_FILES, zero-terminated and cut to the system's path limit
  // like the real call.
  std::string programFiles = "C:\\Program Files";
  // What ShellExecuteA gives back: above 32, the program started.
  std::intptr_t executeResult = 42;
  // Runs when ShellExecuteA or ShellExecuteExW "starts" a program (before it returns).
  std::function<void()> onExecute;
  // Runs while a message box is up; then the box gives `messageBoxAnswer`.
  std::function<void()> onMessageBox;
  int messageBoxAnswer = 1;  // IDOK

  struct FolderCall {
    int csidl;
    bool create;
  };
  struct ExecuteCall {
    Handle owner;
    std::string verb, file, parameters, directory;
    int show;
  };
  struct ExecuteExCall {
    Handle owner;
    std::wstring verb, file, parameters, directory;
    int show;
  };
  struct MessageBoxCall {
    std::string text, caption;
    std::uint32_t flags;
  };
  std::vector<FolderCall> folderCalls;
  std::vector<ExecuteCall> executeCalls;
  std::vector<ExecuteExCall> executeExCalls;
  std::vector<MessageBoxCall> messageBoxes;
};
