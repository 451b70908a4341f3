// The operating system as the program's logic sees it: small interfaces named for what
// each part needs. The exe binds them to the ANSI Win32 calls (runtime/win32); native
// tests bind them to in-memory fakes. Argument lists and results follow the Win32 calls
// they stand for, so the logic reads like the system it drives.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/winconst.h"

// Kernel object or registry key; 0 is "no handle".
using Handle = std::uintptr_t;
constexpr Handle kNoHandle = 0;
// What CreateFileA gives on failure.
constexpr Handle kInvalidHandleValue = ~Handle(0);

#ifndef HKEY_LOCAL_MACHINE
// Same bits as the system's predefined key, sign-extended on 64-bit like the real one.
constexpr Handle HKEY_LOCAL_MACHINE =
    static_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));
#endif

// Per-thread error code and the other small kernel services.
class KernelApi {
 public:
  virtual ~KernelApi() = default;
  virtual std::uint32_t GetLastError() = 0;  // the calling thread's
  virtual void SetLastError(std::uint32_t code) = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, code,
  // language 0) into a zeroed buffer of `size` chars; false when the system has no text.
  virtual bool FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) = 0;
  // The ANSI code page of the system.
  virtual std::uint32_t GetACP() = 0;
  // WideCharToMultiByte(codePage, flags, the whole of `text` (not empty), no default
  // character of the caller's, usedDefault) into `converted`. `usedDefault` may be null;
  // otherwise it is set to whether some character had no spelling of its own in the code
  // page and stands as its default character. False when the system refuses or fails,
  // GetLastError telling why: ERROR_INVALID_FLAGS for flags the code page does not take
  // (CP_UTF8 takes only WC_ERR_INVALID_CHARS, which the others do not take),
  // ERROR_INVALID_PARAMETER for a used-default report asked under CP_UTF8,
  // ERROR_NO_UNICODE_TRANSLATION for a lone surrogate half under WC_ERR_INVALID_CHARS.
  virtual bool WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                   const std::wstring& text, std::string* converted,
                                   bool* usedDefault) = 0;
};

class FileSystemApi {
 public:
  virtual ~FileSystemApi() = default;
  virtual std::uint32_t GetFileAttributesA(const std::string& path) = 0;
  virtual bool CreateDirectoryA(const std::string& path) = 0;  // no security attributes
  virtual bool RemoveDirectoryA(const std::string& path) = 0;
  // No security attributes, no template. kInvalidHandleValue on failure.
  virtual Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                             std::uint32_t disposition, std::uint32_t flags) = 0;
  // Not overlapped.
  virtual bool WriteFile(Handle file, const void* data, std::uint32_t size,
                         std::uint32_t* written) = 0;
  // Returns once the file's data is on the disk.
  virtual bool FlushFileBuffers(Handle file) = 0;
  virtual bool CloseHandle(Handle h) = 0;
  virtual bool DeleteFileA(const std::string& path) = 0;
  // Renames `existing` to `newName` (same volume); with MOVEFILE_REPLACE_EXISTING a file of
  // that name is replaced in one step.
  virtual bool MoveFileExA(const std::string& existing, const std::string& newName,
                           std::uint32_t flags) = 0;
};

// RT_RCDATA resources of the running executable's own module.
class ResourceApi {
 public:
  virtual ~ResourceApi() = default;
  virtual Handle FindResourceA(const std::string& name) = 0;  // 0 when absent
  virtual std::uint32_t SizeofResource(Handle resource) = 0;
  virtual Handle LoadResource(Handle resource) = 0;
  virtual const void* LockResource(Handle loaded) = 0;
};

// Named mutexes: markers whose existence can be tested, and the lock that keeps two
// installs apart.
class MutexApi {
 public:
  virtual ~MutexApi() = default;
  // No security attributes, not initially owned. GetLastError afterwards tells
  // ERROR_ALREADY_EXISTS / ERROR_ACCESS_DENIED.
  virtual Handle CreateMutexA(const std::string& name) = 0;
  virtual Handle OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) = 0;
  // WAIT_OBJECT_0 or WAIT_ABANDONED: the calling thread owns the mutex now; WAIT_TIMEOUT;
  // WAIT_FAILED (GetLastError tells why).
  virtual std::uint32_t WaitForSingleObject(Handle h, std::uint32_t ms) = 0;
  virtual bool ReleaseMutex(Handle h) = 0;
  virtual bool CloseHandle(Handle h) = 0;
};

class ShellApi {
 public:
  virtual ~ShellApi() = default;
  // Owner window: the desktop. Writes a zero-terminated path into `buffer` when it can.
  virtual bool SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) = 0;
  // Result > 32 when the program or document was started.
  virtual std::intptr_t ShellExecuteA(Handle owner, const std::string& verb,
                                      const std::string& file, const std::string& parameters,
                                      const std::string& directory, int show) = 0;
  // ShellExecuteExW, with no error box of the shell's own and finished before it returns.
  // True when the program was started; otherwise GetLastError tells why (ERROR_CANCELLED:
  // the user declined the elevation prompt).
  virtual bool ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                               const std::wstring& parameters, const std::wstring& directory,
                               int show) = 0;
  // A message box with no owner window, for a process that has none; the button pressed.
  virtual int MessageBoxA(const std::string& text, const std::string& caption,
                          std::uint32_t flags) = 0;
};

// The running process's own executable and current directory, as the system names them
// (UTF-16): a folder whose name the ANSI code page cannot spell keeps its name.
class ProcessApi {
 public:
  virtual ~ProcessApi() = default;
  // The whole path, however long; empty on failure, GetLastError telling why.
  virtual std::wstring GetModuleFileNameW() = 0;
  virtual std::wstring GetCurrentDirectoryW() = 0;
};

// The registry, one call per RegXxx entry point; results are Win32 error codes.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  virtual long RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                             Handle* result) = 0;
  // Opens or creates the key (and every missing key above it), non-volatile.
  virtual long RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                               Handle* result) = 0;
  // The whole stored data, however long, and its type: through RegQueryValueExA, text in
  // the ANSI code page; through RegQueryValueExW, text in UTF-16 (little-endian bytes), as
  // the registry holds it.
  virtual long RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                                std::string* data) = 0;
  virtual long RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                                std::string* data) = 0;
  virtual long RegSetValueExA(Handle key, const std::string& name, std::uint32_t type,
                              const void* data, std::uint32_t size) = 0;
  virtual long RegCloseKey(Handle key) = 0;
};

// The bindings in force. The exe's entry installs the Win32 ones before anything else
// runs; a test installs its fakes with OsBinding for its own lifetime.
struct Os {
  KernelApi* kernel = nullptr;
  FileSystemApi* files = nullptr;
  ResourceApi* resources = nullptr;
  MutexApi* mutexes = nullptr;
  ShellApi* shell = nullptr;
  RegistryStore* registry = nullptr;
  ProcessApi* process = nullptr;
};

Os& os();

// What a box says for a failure's code: the system's own text (FormatMessageA), or
// "Unknown error (code N)." where the system has none, and for 0, which names no failure.
std::string SystemErrorText(std::uint32_t code);

// `text` in the ANSI code page, each character spelled as itself and none by a look-alike
// (WideCharToMultiByte with WC_NO_BEST_FIT_CHARS and the used-default report; where the
// ANSI code page is UTF-8, every character has a spelling, and a lone surrogate half is
// refused with WC_ERR_INVALID_CHARS). False when the code page cannot spell the text
// exactly: `ansi` then holds the code page's default character for each character without
// a spelling, or, when the text cannot be converted at all, "?" for each of its code units.
bool ToAnsiExactly(const std::wstring& text, std::string& ansi);

class OsBinding {
 public:
  explicit OsBinding(const Os& bindings);
  ~OsBinding();
  OsBinding(const OsBinding&) = delete;
  OsBinding& operator=(const OsBinding&) = delete;

 private:
  Os saved_;
};
