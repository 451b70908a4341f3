#include "support/held_launches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/unspellable_host.h"

namespace driver {

namespace {

constexpr DWORD kThreadAccess = THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;
// How long the debugger waits for an event before it looks at what the test asked.
constexpr DWORD kEventSliceMs = 10;
// How long ending the copies may take before the debugger lets go of those left.
constexpr DWORD kEndDeadline = kExitDeadline / 2;

// Where the exe's call to Sleep takes its address from: the slot of its import table, as an
// offset in the image, and the image's size. Read from the exe file mapped as an image here
// (this program and the setup are of one bitness), so that the setup's own memory is only
// written, once. Zero when the exe imports no Sleep from kernel32.
struct SleepImport {
  ULONG_PTR slot = 0;
  ULONG_PTR imageSize = 0;
};

SleepImport FindSleepImport(const std::wstring& exe) {
  SleepImport found;
  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return found;
  // The handle of a module mapped as a resource carries flags in its low bits.
  const auto* base =
      reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR(3));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  found.imageSize = nt->OptionalHeader.SizeOfImage;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; imports.VirtualAddress && d->Name && !found.slot; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "kernel32.dll") != 0) continue;
    const DWORD namesAt = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesAt);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "Sleep") == 0) {
        found.slot = d->FirstThunk + i * sizeof(IMAGE_THUNK_DATA);
        break;
      }
    }
  }
  FreeLibrary(module);
  return found;
}

ULONG_PTR StackOf(const CONTEXT& context) {
#ifdef _WIN64
  return context.Rsp;
#else
  return context.Esp;
#endif
}

void SetNext(CONTEXT& context, ULONG_PTR instruction) {
#ifdef _WIN64
  context.Rip = instruction;
#else
  context.Eip = instruction;
#endif
}

template <class T>
bool ReadAt(HANDLE process, ULONG_PTR at, T* value) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(at), value, sizeof *value, &got) &&
         got == sizeof *value;
}

}  // namespace

struct HeldLaunches::Copy {
  PROCESS_INFORMATION started{};
  SleepImport import;
  HANDLE process = nullptr;  // the debugger's, from the process's first event
  ULONG_PTR image = 0;
  ULONG_PTR realSleep = 0;
  bool loaderStopped = false;  // the loader's breakpoint has come
  bool patched = false;
  bool held = false;
  DWORD heldThread = 0;
  int pauses = 0;
  std::string failure;
};

struct HeldLaunches::Request {
  std::wstring exe, dir;
  bool suspended = false;
  int copy = -1;
  DWORD error = 0;  // CreateProcessW's, when it failed
};

HeldLaunches::HeldLaunches() {
  InitializeCriticalSection(&lock_);
  requested_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  served_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  breakpoint_ = reinterpret_cast<ULONG_PTR>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "DbgBreakPoint")));
  debugger_ = std::make_unique<Thread>([this] { Run(); });
}

HeldLaunches::~HeldLaunches() {
  released_ = true;
  ending_ = true;
  SetEvent(requested_);
  debugger_.reset();
  for (const auto& copy : copies_) {
    if (copy->started.hThread) CloseHandle(copy->started.hThread);
    if (copy->started.hProcess) CloseHandle(copy->started.hProcess);
  }
  CloseHandle(requested_);
  CloseHandle(served_);
  DeleteCriticalSection(&lock_);
}

int HeldLaunches::Start(const std::wstring& exe, const std::wstring& dir, bool suspended) {
  Request request;
  request.exe = exe;
  request.dir = dir;
  request.suspended = suspended;
  EnterCriticalSection(&lock_);
  request_ = &request;
  LeaveCriticalSection(&lock_);
  SetEvent(requested_);
  if (WaitForSingleObject(served_, kWindowDeadline) != WAIT_OBJECT_0) {
    // Not served: taken back, unless the debugger is at it; then it must end, for the
    // request goes with this call.
    EnterCriticalSection(&lock_);
    const bool taken = request_ == nullptr;
    request_ = nullptr;
    LeaveCriticalSection(&lock_);
    if (!taken) {
      request.error = ERROR_TIMEOUT;
    } else if (WaitForSingleObject(served_, kWindowDeadline) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the debugger did not start a copy within %lu ms; giving up\n",
                   2 * kWindowDeadline);
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
  if (request.copy < 0) SetLastError(request.error);
  return request.copy;
}

int HeldLaunches::Start(const std::string& exe) { return Start(WideOf(exe)); }

bool HeldLaunches::Resume(int copy) {
  const Copy* c = At(copy);
  return c && ResumeThread(c->started.hThread) != static_cast<DWORD>(-1);
}

DWORD HeldLaunches::Id(int copy) const {
  const Copy* c = At(copy);
  return c ? c->started.dwProcessId : 0;
}

HANDLE HeldLaunches::ProcessHandle(int copy) const {
  const Copy* c = At(copy);
  return c ? c->started.hProcess : nullptr;
}

bool HeldLaunches::Ended(int copy, DWORD ms) const {
  const Copy* c = At(copy);
  return c && WaitForSingleObject(c->started.hProcess, ms) == WAIT_OBJECT_0;
}

void HeldLaunches::Release() {
  released_ = true;
  SetEvent(requested_);
}

int HeldLaunches::Pauses(int copy) const {
  EnterCriticalSection(&lock_);
  const Copy* c = At(copy);
  const int pauses = c ? c->pauses : 0;
  LeaveCriticalSection(&lock_);
  return pauses;
}

std::string HeldLaunches::Failure() const {
  EnterCriticalSection(&lock_);
  std::string all;
  for (std::size_t i = 0; i < copies_.size(); ++i)
    if (!copies_[i]->failure.empty())
      all += "copy " + std::to_string(i) + ": " + copies_[i]->failure + "; ";
  LeaveCriticalSection(&lock_);
  return all;
}

const HeldLaunches::Copy* HeldLaunches::At(int copy) const {
  EnterCriticalSection(&lock_);
  const Copy* c = copy >= 0 && static_cast<std::size_t>(copy) < copies_.size()
                      ? copies_[static_cast<std::size_t>(copy)].get()
                      : nullptr;
  LeaveCriticalSection(&lock_);
  return c;
}

HeldLaunches::Copy* HeldLaunches::Find(DWORD pid) {
  for (const auto& copy : copies_)
    if (copy->started.dwProcessId == pid) return copy.get();
  return nullptr;
}

void HeldLaunches::Fail(Copy& copy, const std::string& why) {
  EnterCriticalSection(&lock_);
  if (copy.failure.empty()) copy.failure = why;
  LeaveCriticalSection(&lock_);
}

void HeldLaunches::Run() {
  while (!ending_) {
    EnterCriticalSection(&lock_);
    Request* request = request_;
    request_ = nullptr;
    LeaveCriticalSection(&lock_);
    if (request) {
      Serve(*request);
      SetEvent(served_);
    }
    if (released_) ContinueHeld();
    if (copies_.empty()) {
      WaitForSingleObject(requested_, kWindowDeadline);  // a start, or the end, sets it
      continue;
    }
    DEBUG_EVENT event{};
    if (WaitForDebugEvent(&event, kEventSliceMs)) OnEvent(event);
  }
  EndAll();
}

void HeldLaunches::Serve(Request& request) {
  auto copy = std::make_unique<Copy>();
  copy->import = FindSleepImport(request.exe);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring commandLine = L"\"" + request.exe + L"\"";
  const DWORD flags = DEBUG_ONLY_THIS_PROCESS | (request.suspended ? CREATE_SUSPENDED : 0);
  if (!CreateProcessW(request.exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr,
                      request.dir.empty() ? nullptr : request.dir.c_str(), &si, &copy->started)) {
    request.error = GetLastError();
    return;
  }
  if (!copy->import.slot) copy->failure = "its exe imports no Sleep from kernel32: nothing held";
  EnterCriticalSection(&lock_);
  copies_.push_back(std::move(copy));
  request.copy = static_cast<int>(copies_.size() - 1);
  LeaveCriticalSection(&lock_);
}

void HeldLaunches::OnEvent(const DEBUG_EVENT& event) {
  Copy* copy = Find(event.dwProcessId);
  DWORD status = DBG_CONTINUE;
  switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT: {
      const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
      if (info.hFile) CloseHandle(info.hFile);
      if (copy) {
        copy->process = info.hProcess;
        copy->image = reinterpret_cast<ULONG_PTR>(info.lpBaseOfImage);
      }
      break;
    }
    case LOAD_DLL_DEBUG_EVENT:
      if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
      break;
    case EXCEPTION_DEBUG_EVENT:
      if (copy && IsBreakpoint(event.u.Exception.ExceptionRecord.ExceptionCode)) {
        OnBreakpoint(*copy, event);
        return;  // continued there, or held
      }
      status = DBG_EXCEPTION_NOT_HANDLED;  // the setup's own, for its own handlers
      break;
    default:
      break;
  }
  ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
}

void HeldLaunches::OnBreakpoint(Copy& copy, const DEBUG_EVENT& event) {
  const auto at = reinterpret_cast<ULONG_PTR>(event.u.Exception.ExceptionRecord.ExceptionAddress);
  if (!copy.loaderStopped) {
    // The loader's own, before the exe's first instruction and with its imports bound.
    copy.loaderStopped = true;
    Hold(copy);
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    return;
  }
  // Reported at the breakpoint instruction, or just past it.
  const bool ours = copy.patched && (at == breakpoint_ || at == breakpoint_ + 1);
  HANDLE thread = ours ? OpenThread(kThreadAccess, FALSE, event.dwThreadId) : nullptr;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  ULONG_PTR returnTo = 0;
  const bool read = thread && GetThreadContext(thread, &context) &&
                    ReadAt(copy.process, StackOf(context), &returnTo);
  // A call through the exe's import: it returns into the exe. Anything else that stops
  // there is not the setup's pause, and goes on as a debugger would let it.
  if (!read || returnTo < copy.image || returnTo >= copy.image + copy.import.imageSize) {
    if (thread) CloseHandle(thread);
    if (ours && !read) Fail(copy, "cannot read the stopped thread's context");
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    return;
  }
  // On into the real Sleep, with the caller's stack as the call left it.
  SetNext(context, copy.realSleep);
  const bool redirected = SetThreadContext(thread, &context) != FALSE;
  CloseHandle(thread);
  if (!redirected) Fail(copy, "cannot send a pause on into Sleep");
  if (event.dwThreadId != copy.started.dwThreadId) {
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    return;
  }
  EnterCriticalSection(&lock_);
  ++copy.pauses;
  const bool hold = redirected && !released_;
  if (hold) {
    copy.held = true;
    copy.heldThread = event.dwThreadId;
  }
  LeaveCriticalSection(&lock_);
  if (!hold) ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
}

// Points the exe's import of Sleep at the breakpoint, keeping where it pointed.
void HeldLaunches::Hold(Copy& copy) {
  if (!copy.import.slot || !copy.process) return;
  const ULONG_PTR slot = copy.image + copy.import.slot;
  BYTE instruction = 0;
  if (!breakpoint_ || !ReadAt(copy.process, breakpoint_, &instruction) || instruction != 0xCC) {
    Fail(copy, "no breakpoint instruction where this program has DbgBreakPoint");
    return;
  }
  if (!ReadAt(copy.process, slot, &copy.realSleep) || !copy.realSleep) {
    Fail(copy, "cannot read the exe's import of Sleep");
    return;
  }
  SIZE_T written = 0;
  if (!WriteProcessMemory(copy.process, reinterpret_cast<LPVOID>(slot), &breakpoint_,
                          sizeof breakpoint_, &written) ||
      written != sizeof breakpoint_) {
    Fail(copy,
         "cannot write the exe's import of Sleep (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  copy.patched = true;
}

void HeldLaunches::ContinueHeld() {
  for (const auto& copy : copies_) {
    if (!copy->held) continue;
    copy->held = false;
    ContinueDebugEvent(copy->started.dwProcessId, copy->heldThread, DBG_CONTINUE);
  }
}

// Ends every copy still running and waits for the system to report each end, so that no
// process outlives this debugger stopped at an event; one that does not end in time is let
// go.
void HeldLaunches::EndAll() {
  ContinueHeld();
  for (const auto& copy : copies_)
    if (WaitForSingleObject(copy->started.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(copy->started.hProcess, 99);
  const ULONGLONG deadline = GetTickCount64() + kEndDeadline;
  const auto allEnded = [&] {
    for (const auto& copy : copies_)
      if (WaitForSingleObject(copy->started.hProcess, 0) == WAIT_TIMEOUT) return false;
    return true;
  };
  while (!copies_.empty() && !allEnded() && GetTickCount64() < deadline) {
    DEBUG_EVENT event{};
    if (WaitForDebugEvent(&event, kEventSliceMs)) OnEvent(event);
  }
  for (const auto& copy : copies_)
    if (WaitForSingleObject(copy->started.hProcess, 0) == WAIT_TIMEOUT)
      DebugActiveProcessStop(copy->started.dwProcessId);
}

}  // namespace driver
