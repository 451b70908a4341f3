/*
 * Answers shell calls for tests without touching the real desktop. Each call goes on record first,
 * then runs the test's hook if one applies, and takes its answer from public fields.
 */
#include "fakes/fake_shell.h"

#include <algorithm>
#include <cstring>

#include "runtime/winconst.h"

bool FakeShell::SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) {
  folderCalls.push_back({csidl, create});
  // The request is already on record here, so a test sees refused folder ids too.
  if (csidl != CSIDL_PROGRAM_FILES) return false;
  constexpr std::size_t kMaxPath = 260;
  // At most 259 characters are copied, which leaves the last of 260 bytes for the terminator.
  const std::size_t size = std::min(programFiles.size(), kMaxPath - 1);
  std::memcpy(buffer, programFiles.data(), size);
  buffer[size] = '\0';
  return true;
}

std::intptr_t FakeShell::ShellExecuteA(Handle owner, const std::string& verb,
                                       const std::string& file, const std::string& parameters,
                                       const std::string& directory, int show) {
  executeCalls.push_back({owner, verb, file, parameters, directory, show});
  // A result of 33 runs the hook, 32 does not. The hook can already find this call at the back of
  // `executeCalls`.
  if (executeResult > 32 && onExecute) onExecute();
  return executeResult;
}

bool FakeShell::ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                                const std::wstring& parameters, const std::wstring& directory,
                                int show) {
  executeExCalls.push_back({owner, verb, file, parameters, directory, show});
  if (onExecute) onExecute();
  return true;
}

int FakeShell::MessageBoxA(const std::string& text, const std::string& caption,
                           std::uint32_t flags) {
  messageBoxes.push_back({text, caption, flags});
  if (onMessageBox) onMessageBox();
  return messageBoxAnswer;
}
