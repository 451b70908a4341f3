/*
 * Carries out the program's system calls through the Win32 API, with one class for each interface.
 * Win32Os fills an Os with pointers to one static object of each class, and callers work through
 * those. Most methods only convert handles and strings and pass the system's result on, so the
 * reason for a failure is read from GetLastError, while the registry methods return the error code
 * itself. The loops grow a buffer until a result of unknown length fits.
 */
#include "runtime/win32/win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "runtime/win32/os_win32.h"

namespace {

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromHandle(HANDLE h) { return reinterpret_cast<Handle>(h); }
HKEY AsKey(Handle h) { return reinterpret_cast<HKEY>(h); }

class Win32Kernel : public KernelApi {
 public:
  // The leading :: reaches the system's function; without it the method would call itself. Another
  // system call may replace the code, so it must be read right after the failure.
  std::uint32_t GetLastError() override { return ::GetLastError(); }
  void SetLastError(std::uint32_t code) override { ::SetLastError(code); }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }

  bool FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) override {
    // Zeroed first, so the caller finds an empty text when the system has no message for the code.
    std::memset(buffer, 0, size);
    // No arguments are passed for a message's inserts, so they must be ignored: a text holding %1
    // comes back with the %1 in it.
    return ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            code, 0, buffer, size, nullptr) != 0;
  }

  std::uint32_t GetACP() override { return ::GetACP(); }

  // Converts in two calls, the first to learn the size and the second to write. The length is
  // given explicitly, so no closing null is counted and nulls inside the text are kept. An empty
  // text returns false with `converted` empty, because the system refuses a length of 0.
  bool WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const std::wstring& text,
                           std::string* converted, bool* usedDefault) override {
    converted->clear();
    BOOL used = FALSE;
    // Stays null unless the caller asks, since the system rejects this pointer for some code
    // pages, such as UTF-8.
    BOOL* report = usedDefault ? &used : nullptr;
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, report);
    if (size == 0) return false;
    converted->resize(static_cast<std::size_t>(size));
    if (::WideCharToMultiByte(codePage, flags, text.data(), length, &(*converted)[0], size, nullptr,
                              report) != size)
      return false;
    if (usedDefault) *usedDefault = used != FALSE;
    return true;
  }
};

class Win32Files : public FileSystemApi {
 public:
  std::uint32_t GetFileAttributesA(const std::string& path) override {
    return ::GetFileAttributesA(path.c_str());
  }
  bool CreateDirectoryA(const std::string& path) override {
    return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
  }
  bool RemoveDirectoryA(const std::string& path) override {
    return ::RemoveDirectoryA(path.c_str()) != 0;
  }
  Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override {
    // A failure comes back as INVALID_HANDLE_VALUE, not as null, and is passed on unchanged.
    return FromHandle(
        ::CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
  }
  bool WriteFile(Handle file, const void* data, std::uint32_t size,
                 std::uint32_t* written) override {
    DWORD done = 0;
    const BOOL ok = ::WriteFile(AsHandle(file), data, size, &done, nullptr);
    if (written) *written = done;
    return ok != 0;
  }
  bool CloseHandle(Handle h) override { return ::CloseHandle(AsHandle(h)) != 0; }
  bool FlushFileBuffers(Handle file) override { return ::FlushFileBuffers(AsHandle(file)) != 0; }
  bool DeleteFileA(const std::string& path) override { return ::DeleteFileA(path.c_str()) != 0; }
  bool MoveFileExA(const std::string& existing, const std::string& newName,
                   std::uint32_t flags) override {
    return ::MoveFileExA(existing.c_str(), newName.c_str(), flags) != 0;
  }
};

// Only the exe's own module: the payloads travel inside it.
class Win32Resources : public ResourceApi {
 public:
  Handle FindResourceA(const std::string& name) override {
    return FromHandle(::FindResourceA(Module(), name.c_str(), RT_RCDATA));
  }
  std::uint32_t SizeofResource(Handle resource) override {
    return ::SizeofResource(Module(), reinterpret_cast<HRSRC>(resource));
  }
  Handle LoadResource(Handle resource) override {
    return FromHandle(::LoadResource(Module(), reinterpret_cast<HRSRC>(resource)));
  }
  const void* LockResource(Handle loaded) override {
    // The bytes lie in the loaded module itself, so they stay valid while it is loaded and need no
    // release.
    return ::LockResource(reinterpret_cast<HGLOBAL>(loaded));
  }

 private:
  static HMODULE Module() { return ::GetModuleHandleA(nullptr); }
};

class Win32Mutexes : public MutexApi {
 public:
  Handle CreateMutexA(const std::string& name) override {
    // FALSE: the creator does not own the mutex yet and must wait for it. When the name already
    // exists, the handle is to the existing mutex, and only the last error, ERROR_ALREADY_EXISTS,
    // tells the two cases apart.
    return FromHandle(::CreateMutexA(nullptr, FALSE, name.c_str()));
  }
  Handle OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) override {
    return FromHandle(::OpenMutexA(access, inherit ? TRUE : FALSE, name.c_str()));
  }
  std::uint32_t WaitForSingleObject(Handle h, std::uint32_t ms) override {
    return ::WaitForSingleObject(AsHandle(h), ms);
  }
  bool ReleaseMutex(Handle h) override { return ::ReleaseMutex(AsHandle(h)) != 0; }
  bool CloseHandle(Handle h) override { return ::CloseHandle(AsHandle(h)) != 0; }
};

class Win32Shell : public ShellApi {
 public:
  // `buffer` must have room for MAX_PATH characters; the call is not told its size.
  bool SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) override {
    return ::SHGetSpecialFolderPathA(::GetDesktopWindow(), buffer, csidl, create) != 0;
  }
  // A result above 32 means success; otherwise it is an error value.
  std::intptr_t ShellExecuteA(Handle owner, const std::string& verb, const std::string& file,
                              const std::string& parameters, const std::string& directory,
                              int show) override {
    return reinterpret_cast<std::intptr_t>(
        ::ShellExecuteA(reinterpret_cast<HWND>(owner), verb.c_str(), file.c_str(),
                        parameters.c_str(), directory.c_str(), show));
  }
  bool ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                       const std::wstring& parameters, const std::wstring& directory,
                       int show) override {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No box of the shell's own, as with ShellExecute: the caller says what failed. And no
    // start left pending: the launcher may end right after the call.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = reinterpret_cast<HWND>(owner);
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = show;
    return ::ShellExecuteExW(&info) != 0;
  }
  int MessageBoxA(const std::string& text, const std::string& caption,
                  std::uint32_t flags) override {
    return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
  }
};

class Win32Process : public ProcessApi {
 public:
  std::wstring GetModuleFileNameW() override {
    // A result that fills the buffer may have been cut; grow until it does not. Paths end
    // at 32767 characters, so this ends too.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
      if (n == 0) return std::wstring();
      // The length returned leaves out the null, so a whole path is shorter than the buffer: 259
      // characters fit the first 260, while a path of 260 returns 260 and the buffer doubles to
      // 520.
      if (n < path.size()) {
        path.resize(n);
        return path;
      }
      path.resize(path.size() * 2);
    }
  }

  std::wstring GetCurrentDirectoryW() override {
    // The directory may change between the two calls; ask until the text fits.
    std::wstring dir(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), &dir[0]);
      if (n == 0) return std::wstring();
      if (n < dir.size()) {
        dir.resize(n);
        return dir;
      }
      // When the buffer is too small, the system returns the size it needs, null included: a
      // directory of 300 characters gives 301 here, and the next call returns 300 and fits.
      dir.resize(n);
    }
  }
};

class Win32Registry : public RegistryStore {
  // The whole stored data, whatever its size: start with room for the usual value and
  // grow to what the registry says it holds (it may have grown in between).
  template <class Query>
  static long QueryWhole(std::uint32_t* type, std::string* data, Query query) {
    std::string buffer(256, '\0');
    for (;;) {
      DWORD valueType = 0;
      // Set anew on each round, because the query overwrites it with the size of the data.
      DWORD size = static_cast<DWORD>(buffer.size());
      const LONG rc = query(&valueType, reinterpret_cast<BYTE*>(&buffer[0]), &size);
      if (rc == ERROR_MORE_DATA) {
        // A value of 1000 bytes fails at 256 and fits on the second round. Doubling covers a
        // reported size no larger than the buffer, which would otherwise repeat the same call.
        buffer.resize(size > buffer.size() ? size : buffer.size() * 2);
        continue;
      }
      if (rc != ERROR_SUCCESS) return rc;
      buffer.resize(size);
      *type = valueType;
      *data = std::move(buffer);
      return rc;
    }
  }

 public:
  long RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                     Handle* result) override {
    HKEY key = nullptr;
    const LONG rc = ::RegOpenKeyExA(AsKey(root), subKey.c_str(), 0, access, &key);
    *result = rc == ERROR_SUCCESS ? reinterpret_cast<Handle>(key) : kNoHandle;
    return rc;
  }

  long RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                       Handle* result) override {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key when it exists and creates it, with any missing parents, when it does not; the
    // disposition is not passed on.
    const LONG rc = ::RegCreateKeyExA(AsKey(root), subKey.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition);
    *result = rc == ERROR_SUCCESS ? reinterpret_cast<Handle>(key) : kNoHandle;
    return rc;
  }

  long RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                        std::string* data) override {
    return QueryWhole(type, data, [&](DWORD* valueType, BYTE* buffer, DWORD* size) {
      return ::RegQueryValueExA(AsKey(key), name.c_str(), nullptr, valueType, buffer, size);
    });
  }

  // Text arrives as raw UTF-16 bytes, so `data` holds two bytes for each unit.
  long RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                        std::string* data) override {
    return QueryWhole(type, data, [&](DWORD* valueType, BYTE* buffer, DWORD* size) {
      return ::RegQueryValueExW(AsKey(key), name.c_str(), nullptr, valueType, buffer, size);
    });
  }

  // `size` counts bytes, and for string types it must include the closing null.
  long RegSetValueExA(Handle key, const std::string& name, std::uint32_t type, const void* data,
                      std::uint32_t size) override {
    return ::RegSetValueExA(AsKey(key), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                            size);
  }

  long RegCloseKey(Handle key) override { return ::RegCloseKey(AsKey(key)); }
};

}  // namespace

// The pointers stay valid after the return, and a second call gives out the same objects.
Os Win32Os() {
  static Win32Kernel kernel;
  static Win32Files files;
  static Win32Resources resources;
  static Win32Mutexes mutexes;
  static Win32Shell shell;
  static Win32Registry registry;
  static Win32Process process;
  Os bound;
  bound.kernel = &kernel;
  bound.files = &files;
  bound.resources = &resources;
  bound.mutexes = &mutexes;
  bound.shell = &shell;
  bound.registry = &registry;
  bound.process = &process;
  return bound;
}
