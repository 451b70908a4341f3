/*
 * Works a running setup from outside, through window messages, process and thread handles, the
 * registry and the file system. Window lookups enumerate and filter by text and class, and the
 * waiting ones repeat that through WaitUntil up to a deadline. To hold a copy, a DebugWatch on its
 * own Thread catches the worker at birth, ContextReader confirms that a suspended thread has
 * really stopped, and Step then lets the worker and the main thread run in turn. ThreadsStarted
 * uses the same DebugWatch just to count births.
 */
#include "support/driver.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "shared/registration.h"

namespace driver {

// The body is in place before CreateThread runs, since Run may call it through `this` before the
// constructor returns. _Exit runs no destructors and need not flush streams, hence the fflush
// before it.
Thread::Thread(std::function<void()> body) : body_(std::move(body)) {
  handle_ = CreateThread(nullptr, 0, &Thread::Run, this, 0, nullptr);
  if (!handle_) {
    std::fprintf(stderr, "cannot start a thread (error %lu)\n", GetLastError());
    std::fflush(stderr);
    std::_Exit(3);
  }
}

// Run uses body_ in this object, so the destructor cannot return while the thread still runs: it
// either sees the end or ends the whole program.
Thread::~Thread() {
  if (!Join(kExitDeadline)) {
    std::fprintf(stderr, "a thread did not end within %lu ms; giving up\n", kExitDeadline);
    std::fflush(stderr);
    std::_Exit(3);
  }
  CloseHandle(handle_);
}

// A thread handle stays signalled once the thread has ended, so joining again, as the destructor
// does after a successful Join, returns at once.
bool Thread::Join(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

DWORD WINAPI Thread::Run(LPVOID self) {
  static_cast<Thread*>(self)->body_();
  return 0;
}

std::string SetupExePath() {
  const char* path = std::getenv("TESSELIN_SETUP_EXE");
  return path ? path : "";
}

std::string SetupExeName() {
  const std::string path = SetupExePath();
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // returned. For "C:\a\setup.exe" the last one is at 4, and substr(5) gives "setup.exe".
  return path.substr(path.find_last_of('\\') + 1);
}

// A failed start leaves process_ null and pid_ 0; WaitExit then gives false and Kill does nothing,
// so the caller learns of it from those.
Process::Process(const std::string& exe, const std::string& workingDir) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The quotes keep a path with spaces together as the first argument.
  std::string commandLine = "\"" + exe + "\"";
  if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     workingDir.empty() ? nullptr : workingDir.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
}

Process::~Process() {
  if (process_) {
    // A zero wait only asks for the state: WAIT_TIMEOUT means still running, so a process that has
    // already ended is not terminated again.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) Kill();
    CloseHandle(process_);
  }
}

bool Process::WaitExit(DWORD ms) {
  return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

void Process::Kill() {
  if (!process_) return;
  TerminateProcess(process_, 99);
  // TerminateProcess only starts the end. The wait gives the process up to 5 s to be gone, so that
  // what it held open is released before the test goes on.
  WaitForSingleObject(process_, 5000);
}

namespace {

struct FindTop {
  std::string title, cls;
  std::vector<HWND> found;
};

// The title must match exactly, case included, while the class ignores case and an empty class
// accepts any window.
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FindTop*>(lp);
  if (Text(hwnd) == f->title &&
      (f->cls.empty() || lstrcmpiA(ClassName(hwnd).c_str(), f->cls.c_str()) == 0))
    f->found.push_back(hwnd);
  // TRUE keeps the enumeration going, so the caller gets all the matches and not just the first.
  return TRUE;
}

struct FindChildren {
  std::string cls;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FindChildren*>(lp);
  if (f->cls.empty() || lstrcmpiA(ClassName(hwnd).c_str(), f->cls.c_str()) == 0)
    f->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(const std::string& title, const std::string& cls) {
  FindTop f{title, cls, {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND WaitForWindow(const std::string& title, const std::string& cls, DWORD ms) {
  HWND result = nullptr;
  WaitUntil(
      [&] {
        for (HWND w : TopLevelWindows(title, cls)) {
          // A message box can bear the same title as the window sought, so dialogs are passed
          // over. Asking for class "#32770" here therefore waits out the deadline;
          // WaitForMessageBox is the one for those.
          if (IsWindowVisible(w) && ClassName(w) != "#32770") {
            result = w;
            return true;
          }
        }
        return false;
      },
      ms);
  return result;
}

HWND WaitForMessageBox(const std::string& caption, DWORD ms) {
  HWND result = nullptr;
  WaitUntil(
      [&] {
        for (HWND w : TopLevelWindows(caption, "#32770")) {
          if (IsWindowVisible(w)) {
            result = w;
            return true;
          }
        }
        return false;
      },
      ms);
  return result;
}

// A window that is merely hidden counts as gone, even though its handle is still valid.
bool WaitGone(HWND window, DWORD ms) {
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, ms);
}

// WM_GETTEXT reaches the text of controls in other processes, which GetWindowTextA does not. When
// the window does not reply within 2000 ms or is hung, GetWindowTextA still gives the caption the
// system keeps, without asking the window. Text beyond 4095 bytes is cut off.
std::string Text(HWND window) {
  char buffer[4096] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 2000, &copied))
    return GetWindowTextA(window, buffer, sizeof buffer) > 0 ? buffer : "";
  return std::string(buffer);
}

std::string ClassName(HWND window) {
  char buffer[256] = {};
  GetClassNameA(window, buffer, sizeof buffer);
  return buffer;
}

std::vector<HWND> Children(HWND parent, const std::string& cls) {
  FindChildren f{cls, {}};
  // EnumChildWindows goes down through grandchildren too, so controls nested in a page or group
  // are found from the top-level window.
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND FindChild(HWND parent, const std::string& text, const std::string& cls) {
  for (HWND w : Children(parent, cls))
    if (Text(w) == text) return w;
  return nullptr;
}

// GetFocus sees only the calling thread's own input state; GetGUIThreadInfo can ask about a thread
// of another process.
HWND FocusOf(HWND topLevel) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(topLevel, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void Close(HWND topLevel) { PostMessageA(topLevel, WM_CLOSE, 0, 0); }

MessageBoxInfo ReadMessageBox(HWND box) {
  MessageBoxInfo info;
  info.caption = Text(box);
  for (HWND s : Children(box, "Static")) {
    std::string t = Text(s);
    // An icon can be a Static as well, with little or no text, so the longest text wins; of two
    // equally long ones the first stays.
    if (t.size() > info.text.size()) info.text = t;
  }
  info.hasYes = GetDlgItem(box, IDYES) != nullptr;
  info.hasNo = GetDlgItem(box, IDNO) != nullptr;
  info.hasOk = GetDlgItem(box, IDOK) != nullptr;
  return info;
}

void Answer(HWND box, int id) {
  // If the box has no button with this id, nothing is clicked and the box stays open.
  if (HWND button = GetDlgItem(box, id)) Click(button);
}

namespace {

// Keeps one key below HKEY_LOCAL_MACHINE open for a scope. When it cannot be opened, key_ stays
// null, which is how KeyExists and the reading functions tell.
class Key {
 public:
  Key(const std::string& path, bool create, REGSAM access = KEY_ALL_ACCESS) {
    if (create)
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access, nullptr, &key_,
                      nullptr);
    else
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_);
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

// Asks for the size first, then for the data. `exists` turns true only after both calls succeed,
// so a value that cannot be read looks like one that is absent. Strings keep their stored
// terminator: "abc" written by SetString comes back as 4 bytes.
RegValue ReadValue(const std::string& key, const std::string& name) {
  RegValue v;
  Key k(key, false, KEY_READ);
  if (!k.get()) return v;
  DWORD size = 0;
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
    return v;
  v.data.resize(size);
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(&v.data[0]),
                       &size) != ERROR_SUCCESS)
    return v;
  // The second call updates size to what it really copied, so the buffer is trimmed to that.
  v.data.resize(size);
  v.exists = true;
  return v;
}

std::vector<std::string> ValueNames(const std::string& key) {
  std::vector<std::string> names;
  Key k(key, false, KEY_READ);
  if (!k.get()) return names;
  for (DWORD i = 0;; ++i) {
    char name[512];
    // RegEnumValueA replaces len with the length of the name it found, so it must be set to the
    // full buffer size again for each value.
    DWORD len = sizeof name;
    if (RegEnumValueA(k.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, len);
  }
  return names;
}

bool KeyExists(const std::string& key) { return Key(key, false, KEY_READ).get() != nullptr; }

// Creates the key if it is missing. The size + 1 stores the terminating zero too, as registry
// strings are expected to have: "abc" takes 4 bytes.
void SetString(const std::string& key, const std::string& name, const std::string& value,
               DWORD type) {
  Key k(key, true);
  RegSetValueExA(k.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

void SetDword(const std::string& key, const std::string& name, DWORD value) {
  Key k(key, true);
  RegSetValueExA(k.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
}

void DeleteTree(const std::string& key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()); }

void RegisterHost(const std::string& dir, int versionHi, int versionLo) {
  SetString(expected::kUninstallKey, "SourceDirectory", dir);
  SetDword(expected::kMainProgramKey, "VersionHi", static_cast<DWORD>(versionHi));
  SetDword(expected::kMainProgramKey, "VersionLo", static_cast<DWORD>(versionLo));
}

// When the file cannot be opened, *bytes is left as it was; when a read fails midway, the result
// is false and *bytes holds the part read so far. Sharing for writing lets it open a file that
// another process is still writing.
bool ReadFileBytes(const std::string& path, std::string* bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // At the end of a file ReadFile succeeds with 0 bytes, which ends the loop with ok still true; a
  // real error ends it with ok false.
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    bytes->append(buffer, got);
  CloseHandle(h);
  return ok;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  // A short write counts as a failure as well, although WriteFile itself reported success.
  return ok && written == bytes.size();
}

std::vector<std::string> PluginFilesIn(const std::string& dir) {
  const std::string plgn = dir + "\\Tesselin.plgn";
  const std::string chm = dir + "\\Tesselin.chm";
  return {plgn, chm, TempOf(plgn), TempOf(chm)};
}

std::string FreshHostDir() {
  DeleteTree("Software\\Torvane");
  DeleteTree(expected::kUninstallKey);
  const std::string dir = ProgramFilesDir() + "\\Fennick";
  CreateDirectoryA(dir.c_str(), nullptr);
  for (const std::string& path : PluginFilesIn(dir)) {
    // DeleteFileA refuses a read-only file, so the attributes are cleared first. RemoveDirectoryA
    // then deals with a folder standing under the file's name, if it is empty. The calls that do
    // not apply to a path just fail, and their results are not needed.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(path.c_str());
  }
  return dir;
}

// No arguments are passed for placeholders such as %1, so FORMAT_MESSAGE_IGNORE_INSERTS leaves
// them in the text. The line break that system messages end with is kept, and a code without a
// text gives "".
std::string SystemText(DWORD code) {
  char buffer[1024] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                 buffer, sizeof buffer, nullptr);
  return buffer;
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit among them, so without the
  // first test a missing path would pass for a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string OwnResource(const char* name) {
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(self, name, MAKEINTRESOURCEA(10));
  if (!res) return "";
  HGLOBAL loaded = LoadResource(self, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  // The resource's memory belongs to the module and needs no freeing. The size is passed
  // explicitly because the data may contain zero bytes.
  return data ? std::string(static_cast<const char*>(data), SizeofResource(self, res)) : "";
}

int GaugePercent(HWND wizard) {
  for (HWND c : Children(wizard)) {
    const std::string t = Text(c);
    int value = -1;
    char sign = 0;
    // Both conversions must succeed, so the text has to start with the number: "42%" gives 42,
    // while "Copying 42%" fails at %d and the search moves on to the next control.
    if (t.size() >= 2 && t.back() == '%' && std::sscanf(t.c_str(), "%d%c", &value, &sign) == 2)
      return value;
  }
  return -1;
}

std::string ResourceOf(const std::string& exe, const char* name) {
  // Loaded as a data file, the exe is mapped for its resources and none of its code runs.
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "";
  std::string bytes;
  if (HRSRC res = FindResourceA(module, name, MAKEINTRESOURCEA(10))) {
    HGLOBAL loaded = LoadResource(module, res);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // The bytes are copied out here because FreeLibrary below unmaps the memory that data points
    // into.
    if (data) bytes.assign(static_cast<const char*>(data), SizeofResource(module, res));
  }
  FreeLibrary(module);
  return bytes;
}

std::string ProgramFilesDir() {
  char buffer[MAX_PATH + 6] = {};
  SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE);
  return buffer;
}

int CountProcesses(const std::wstring& exeName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand. A failed snapshot gives -1, which a
  // caller can tell from 0 processes.
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
    if (lstrcmpiW(entry.szExeFile, exeName.c_str()) == 0) ++count;
  CloseHandle(snap);
  return count;
}

int CountProcesses(const std::string& exeName) {
  // With -1 as the input length the count includes the terminator: "a.exe" gives n = 6, and the
  // resize to n - 1 leaves 5 characters. Without that resize the extra zero would be part of the
  // name.
  const int n = MultiByteToWideChar(CP_ACP, 0, exeName.c_str(), -1, nullptr, 0);
  if (n <= 0) return -1;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, exeName.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return CountProcesses(wide);
}

std::string ProbeDir() { return ProgramFilesDir() + "\\FNK_SETUP"; }

bool MarkerExists(const char* name) {
  HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
  // Being denied access proves that the mutex is there; a missing one gives a different error.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  // Closed at once, because an open handle here would keep the mutex alive after the setup has let
  // go of it.
  CloseHandle(h);
  return true;
}

std::vector<HWND> VisibleWizards() {
  std::vector<HWND> visible;
  for (HWND w : TopLevelWindows("Install"))
    if (IsWindowVisible(w) && ClassName(w) != "#32770") visible.push_back(w);
  return visible;
}

namespace {

// Reads threads' contexts, which waits until a thread has stopped, on a thread of its own
// (made once: a thread per read would cost each step of a held copy some 10 ms under
// Wine), so that a thread that never stops costs the caller its deadline, not the test its
// run. A read that never returned leaves the reader busy for good: later reads fail.
class ContextReader {
 public:
  static ContextReader& Instance() {
    static ContextReader* reader = new ContextReader;  // never ended: it may be stuck
    return *reader;
  }
  // The lock admits one caller at a time, as there is a single slot for the target and the answer.
  // After a timeout stuck_ bars further requests: a late done_ would otherwise be taken for the
  // answer to the next one.
  bool Read(HANDLE thread, DWORD ms) {
    EnterCriticalSection(&lock_);
    bool ok = false;
    if (thread_ && !stuck_) {
      target_ = thread;
      // target_ is written before this event and ok_ before done_, so each side reads the other's
      // value only after its event.
      SetEvent(request_);
      if (WaitForSingleObject(done_, ms) == WAIT_OBJECT_0)
        ok = ok_;
      else
        stuck_ = true;
    }
    LeaveCriticalSection(&lock_);
    return ok;
  }

 private:
  ContextReader() {
    InitializeCriticalSection(&lock_);
    // Auto-reset, so each wait uses up the signal: one request is served once, and one answer is
    // read once.
    request_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &ContextReader::Run, this, 0, nullptr);
  }
  static DWORD WINAPI Run(LPVOID self) {
    auto* r = static_cast<ContextReader*>(self);
    for (;;) {
      WaitForSingleObject(r->request_, INFINITE);
      CONTEXT context{};
      context.ContextFlags = CONTEXT_CONTROL;
      // The registers themselves are not used. What counts is that the call returned, which means
      // the thread has stopped.
      r->ok_ = GetThreadContext(r->target_, &context) != FALSE;
      SetEvent(r->done_);
    }
  }
  CRITICAL_SECTION lock_;
  HANDLE request_ = nullptr, done_ = nullptr, thread_ = nullptr;
  HANDLE target_ = nullptr;
  bool ok_ = false, stuck_ = false;
};

}  // namespace

bool IsBreakpoint(DWORD exceptionCode) {
  // Wine reports a breakpoint under this code too, from a WoW64 process.
  constexpr DWORD kWow64Breakpoint = 0x4000001F;
  return exceptionCode == EXCEPTION_BREAKPOINT || exceptionCode == kWow64Breakpoint;
}

// Success leaves the thread's suspend count one higher, so each successful call needs one
// ResumeThread from the caller.
bool StopThread(HANDLE thread, DWORD ms) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  if (ContextReader::Instance().Read(thread, ms)) return true;
  ResumeThread(thread);
  return false;
}

namespace {

// Suspending and resuming, reading the context to confirm a stop, querying for the last-error
// value, and waiting for the thread's end each need one of these rights.
constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE;
// How long a step lets the worker run while the main thread is stopped. It only has to
// reach its next progress call: a longer piece (a slow disk) makes a step do less, never
// more.
constexpr DWORD kStepMs = 5;

// The size of the image mapped at `base` in another process, from its PE header.
ULONG_PTR ImageSize(HANDLE process, ULONG_PTR base) {
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(base), &dos, sizeof dos, &got) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE ||
      !ReadProcessMemory(process, reinterpret_cast<LPCVOID>(base + dos.e_lfanew), &nt, sizeof nt,
                         &got) ||
      nt.Signature != IMAGE_NT_SIGNATURE)
    return 0;
  // SizeOfImage lies at the same offset in the 32-bit and 64-bit optional headers, so this also
  // reads an exe of the other width.
  return nt.OptionalHeader.SizeOfImage;
}

// A setup as its debugger sees it. Runs on a thread of its own (the debug events of a
// process go to the thread that attached) until `born` says it has seen enough, the setup
// ends, `stop` is set or `deadline` passes; then it detaches. Each thread born in the
// setup's own code is shown to `born` while the system holds it before its first
// instruction, so that none passes unseen, however short its life.
struct DebugWatch {
  enum End { kAttachFailed, kEnough, kSetupEnded, kStopped, kDeadline };
  DWORD pid = 0;
  HANDLE attached = nullptr;                 // set once the attach is complete, or failed
  std::function<bool(DWORD threadId)> born;  // true: enough
  ULONGLONG deadline = 0;                    // of GetTickCount64; 0: none
  std::atomic<bool> stop{false};
  bool attachComplete = false;  // written before `attached` is set
  std::string failure;          // why the attach failed; likewise

  // An attach first replays the present state as events: the process, then its existing threads
  // and DLLs, then a breakpoint that the system injects. Only after that breakpoint is the attach
  // complete. Later events come as they happen.
  End Run() {
    if (!DebugActiveProcess(pid)) {
      failure =
          "cannot attach to the setup as a debugger (error " + std::to_string(GetLastError()) + ")";
      SetEvent(attached);
      return kAttachFailed;
    }
    // The setup must outlive a test that ends while attached.
    DebugSetProcessKillOnExit(FALSE);
    ULONG_PTR imageStart = 0, imageEnd = 0;
    End end = kStopped;
    for (bool watching = true; watching;) {
      if (stop) break;
      if (deadline && GetTickCount64() > deadline) {
        end = kDeadline;
        break;
      }
      DEBUG_EVENT event{};
      // False mostly means that 100 ms passed without an event; the loop goes round so that `stop`
      // and the deadline are looked at again.
      if (!WaitForDebugEvent(&event, 100)) continue;
      DWORD status = DBG_CONTINUE;
      bool completed = false;
      switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
          const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
          imageStart = reinterpret_cast<ULONG_PTR>(info.lpBaseOfImage);
          // This event comes before those for other threads, so the range is known when they are
          // checked. With base 0x400000 and size 0x5000 it runs up to 0x404FFF. A size of 0, from
          // an unreadable header, makes it empty and no thread matches.
          imageEnd = imageStart + ImageSize(info.hProcess, imageStart);
          // The debugger owns the file handle of this event and of each DLL event, and would
          // collect open handles if it left them.
          if (info.hFile) CloseHandle(info.hFile);
          break;
        }
        case LOAD_DLL_DEBUG_EVENT:
          if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
          break;
        case EXCEPTION_DEBUG_EVENT: {
          const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
          // Only the first breakpoint is the system's own. Later ones belong to the setup and go
          // back to it unhandled, like its other exceptions.
          if (!attachComplete && IsBreakpoint(code)) {
            attachComplete = completed = true;
          } else {
            status = DBG_EXCEPTION_NOT_HANDLED;  // the setup's own, for its own handlers
          }
          break;
        }
        case CREATE_THREAD_DEBUG_EVENT: {
          const auto start = reinterpret_cast<ULONG_PTR>(event.u.CreateThread.lpStartAddress);
          // Threads that start in a DLL, such as those of system libraries, fall outside the range
          // and are not shown to `born`.
          if (start >= imageStart && start < imageEnd && born(event.dwThreadId)) {
            end = kEnough;
            watching = false;
          }
          break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
          end = kSetupEnded;
          watching = false;
          break;
        default:
          break;
      }
      // Reached also when watching has just ended: the setup's threads stay frozen until the event
      // is continued, so this must come before the detach.
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      // Signalled only after the continue, so whoever waits for the attach finds the setup running
      // again.
      if (completed) SetEvent(attached);
    }
    DebugActiveProcessStop(pid);
    // Also wakes a waiter when the loop ended before the attach was complete; attachComplete then
    // tells the two cases apart.
    SetEvent(attached);
    return end;
  }
};

}  // namespace

// On failure the object still exists, with both thread handles released and the reason in Failure,
// so a test checks Holds before it steps.
HeldCopy::HeldCopy(HWND window, HWND next) : window_(window) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(window, &pid);
  main_ = tid ? OpenThread(kThreadAccess, FALSE, tid) : nullptr;
  if (!main_) {
    Fail("no main thread of the setup's window");
    return;
  }
  DebugWatch watch;
  watch.pid = pid;
  watch.attached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  watch.deadline = GetTickCount64() + kWindowDeadline * 2;
  // Next was clicked: the next thread born in the exe is the worker.
  std::atomic<bool> armed{false};
  HANDLE worker = nullptr;
  std::string failure;
  watch.born = [&](DWORD threadId) {
    // The replay at attach shows threads that already run; until Next is about to be clicked they
    // are passed over.
    if (!armed) return false;
    // Stopped before its first instruction: the event holds it until continued.
    HANDLE thread = OpenThread(kThreadAccess, FALSE, threadId);
    // The suspension outlasts the debug event and the detach, so the thread stays put once the
    // system lets it go.
    if (thread && SuspendThread(thread) != static_cast<DWORD>(-1)) {
      worker = thread;
    } else {
      failure = "cannot stop the setup's new thread (error " + std::to_string(GetLastError()) + ")";
      if (thread) CloseHandle(thread);
    }
    // The watch ends even when the stop failed, since a later thread would not be the worker;
    // `failure` then carries the reason.
    return true;
  };
  DebugWatch::End end = DebugWatch::kStopped;
  {
    // The end of this scope waits for the debugger thread, which writes worker, failure and end
    // through references. They are read only after that.
    Thread debugger([&] { end = watch.Run(); });
    if (WaitForSingleObject(watch.attached, kWindowDeadline) == WAIT_OBJECT_0 &&
        watch.attachComplete) {
      // Set before the click is posted, because the worker can be born before Click has returned.
      armed = true;
      Click(next);
    } else {
      watch.stop = true;
    }
    // 60000 ms is longer than the watch's own deadline of 40000 ms, so the watch normally gives up
    // by itself first.
    if (!debugger.Join(kWindowDeadline * 3)) failure = "the catch did not end";
  }
  CloseHandle(watch.attached);
  if (!worker) {
    if (failure.empty()) {
      switch (end) {
        case DebugWatch::kAttachFailed:
          failure = watch.failure;
          break;
        case DebugWatch::kSetupEnded:
          failure = "the setup ended before its copy started";
          break;
        case DebugWatch::kDeadline:
          failure = watch.attachComplete ? "Next started no thread in the setup's code"
                                         : "the attach never completed";
          break;
        default:
          failure = "no worker caught";
          break;
      }
    }
    Fail(failure);
    return;
  }
  // From here Release owns the handle and the one suspension that goes with it.
  worker_ = worker;
  // Stopped for sure before the test looks: Wine's SuspendThread takes effect later.
  if (!ContextReader::Instance().Read(worker_, kWindowDeadline))
    Fail("the caught worker did not stop");
}

// Lives on the heap for as long as the debugger thread refers to it. The count is atomic because
// that thread raises it while another may read it.
struct ThreadsStarted::Watch {
  DebugWatch debug;
  std::atomic<int> count{0};
};

ThreadsStarted::ThreadsStarted(HWND window) : watch_(std::make_unique<Watch>()) {
  DebugWatch& debug = watch_->debug;
  GetWindowThreadProcessId(window, &debug.pid);
  if (!debug.pid) {
    failure_ = "no process of that window";
    return;
  }
  debug.attached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int>& count = watch_->count;
  debug.born = [&count](DWORD) {
    ++count;
    // False keeps the watch going after each birth. With no deadline set, it runs until the setup
    // ends or `stop` is set.
    return false;
  };
  debugger_ = std::make_unique<Thread>([&debug] { debug.Run(); });
  if (WaitForSingleObject(debug.attached, kWindowDeadline) != WAIT_OBJECT_0) {
    failure_ = "the attach never completed";
  } else if (!debug.attachComplete) {
    failure_ = debug.failure.empty() ? "the attach never completed" : debug.failure;
  }
}

// The order matters: `stop` makes the watch leave its loop, the reset waits until it has, and only
// then is the event closed that the watch sets on its way out.
ThreadsStarted::~ThreadsStarted() {
  watch_->debug.stop = true;
  debugger_.reset();
  if (watch_->debug.attached) CloseHandle(watch_->debug.attached);
}

// If the setup outlives ms, `stop` makes the watch detach, and the reset waits for that before the
// count is read. A second call finds no debugger and gives the same number.
int ThreadsStarted::Count(DWORD ms) {
  if (debugger_ && !debugger_->Join(ms)) watch_->debug.stop = true;
  debugger_.reset();
  return watch_->count;
}

// Keeps the first reason when several failures follow one another, and lets both threads go, so a
// failed hold does not leave the setup frozen.
bool HeldCopy::Fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  Release();
  return false;
}

bool HeldCopy::WorkerEnded() const {
  return worker_ && WaitForSingleObject(worker_, 0) == WAIT_OBJECT_0;
}

DWORD HeldCopy::WorkerLastError() const {
  if (!worker_) return 0;
  // ThreadBasicInformation of NtQueryInformationThread, which gives the thread's TEB; the
  // system's headers for the compiler do not declare it.
  struct ThreadBasics {
    LONG exitStatus;
    PVOID teb;
    HANDLE clientProcess, clientThread;
    ULONG_PTR affinityMask;
    LONG priority, basePriority;
  } basics = {};
  using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  // A result other than 0 is a failure status. The worker is stopped between steps, so the value
  // found through its TEB does not change while it is read.
  if (!query || query(worker_, 0, &basics, sizeof basics, nullptr) != 0 || !basics.teb) return 0;
  // TEB.LastErrorValue, where GetLastError reads it.
  const std::size_t offset = sizeof(void*) == 8 ? 0x68 : 0x34;
  HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, GetProcessIdOfThread(worker_));
  if (!process) return 0;
  DWORD value = 0;
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, static_cast<const char*>(basics.teb) + offset, &value,
                         sizeof value, &read) ||
      read != sizeof value)
    value = 0;
  CloseHandle(process);
  return value;
}

// Outside a step the worker is suspended once and the main thread runs. Each path out of here
// either restores that or, through Fail, releases both.
bool HeldCopy::Step() {
  if (!worker_ || WorkerEnded()) return false;
  // Up to five tries: a worker stopped while it held a lock that the main thread then
  // needs (its queue's, the heap's) is let out again, with the main thread stopped, so
  // that a retry never lets the copy go further than one piece.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The main thread must stop before the worker goes on; otherwise it would serve one progress
    // call after another and the copy would run past one piece.
    if (!StopThread(main_)) return Fail("cannot stop the setup's main thread");
    ResumeThread(worker_);
    Sleep(kStepMs);
    const bool workerStopped = StopThread(worker_);
    // The main thread is resumed before the worker's result is looked at, so that it is not left
    // suspended when the worker could not be stopped.
    ResumeThread(main_);
    if (!workerStopped) {
      // It ended (its last call was served before this step): nothing is left to hold.
      if (WaitForSingleObject(worker_, kWindowDeadline) == WAIT_OBJECT_0) return false;
      return Fail("cannot stop the copy worker");
    }
    if (!IsWindow(window_)) return true;
    DWORD_PTR result = 0;
    // WM_NULL has no effect of its own; a reply within 2000 ms shows that the main thread is
    // answering. Without one, the next attempt lets the worker out again.
    if (SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) return true;
  }
  return Fail("the setup's main thread stopped answering between steps");
}

// `done` is asked before the first step, so a condition that already holds costs no step. Time is
// checked between steps, so the last step can run past ms.
bool HeldCopy::StepUntil(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    // The piece that ended the copy may also have fulfilled the condition, so `done` is asked once
    // more.
    if (!Step()) return done();
  }
  return true;
}

// Undoes the single suspension that the worker has between steps. The handles are set to null, so
// a second call, such as the destructor's after Fail, does nothing.
void HeldCopy::Release() {
  if (worker_) {
    ResumeThread(worker_);
    CloseHandle(worker_);
    worker_ = nullptr;
  }
  if (main_) {
    CloseHandle(main_);
    main_ = nullptr;
  }
}

// The open handle keeps the process id from being reused while this object lives. If the process
// cannot be opened, process_ is null and the destructor leaves it alone.
WindowOwner::WindowOwner(HWND window) {
  GetWindowThreadProcessId(window, &pid_);
  process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid_);
}

WindowOwner::~WindowOwner() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
  CloseHandle(process_);
}

// False also when the process could not be opened, so it does not prove that it still runs.
bool WindowOwner::Ended(DWORD ms) const {
  return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0;
}

}  // namespace driver
