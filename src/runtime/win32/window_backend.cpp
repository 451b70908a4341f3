// The application's side of Win32: a hidden window that wakes the main thread for the
// worker's synchronized calls, the message loop with the dialog manager's keyboard, and
// modal message boxes that keep serving those calls.
#include "runtime/win32/win.h"

#include "runtime/win32/window_backend.h"

#include <commctrl.h>

#include <string>

#include "runtime/thread.h"
#include "runtime/win32/controls_win32.h"

namespace {

using win32ui::Win32Window;

const char kApplicationClass[] = "TApplication";
// Posted to the application window when a worker waits in Synchronize.
constexpr UINT kWakeMessage = WM_APP + 1;

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWakeMessage) {
    // Also reached from modal loops (a message box, the system's menu): they dispatch
    // posted messages too, so the worker is served while they run.
    try {
      CheckSynchronize();
    } catch (...) {
      win32ui::UnexpectedException();
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class Win32Backend final : public WindowBackend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override { Finalize(); }
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  void Initialize() override;
  void Finalize() override;
  void CreateWindows(TForm& form) override;
  void Run(TForm& mainForm, const String& title) override;
  void FormClosed(TForm& form) override { form.Hide(); }
  int MessageBox(const String& text, const String& caption, std::uint32_t flags) override;
  Handle WindowHandle() override { return reinterpret_cast<Handle>(application_); }

 private:
  void RunLoop(TForm& mainForm, HWND window);
  bool PreTranslate(MSG& msg);

  HWND application_ = nullptr;
  // Why the application's window is missing: the forms' windows are not made without it,
  // since the worker's calls would never be served.
  String failure_;
  int dpi_ = kDesignDpi;
  HWND running_ = nullptr;  // the main form's window while Run runs its loop
};

void Win32Backend::Initialize() {
  if (application_) return;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  dpi_ = win32ui::ScreenDpi();

  WNDCLASSEXA wc{};
  wc.lpfnWndProc = ApplicationProc;
  wc.lpszClassName = kApplicationClass;
  failure_ = win32ui::RegisterWindowClasses();
  if (failure_.empty()) failure_ = win32ui::RegisterWindowClass(wc);
  if (!failure_.empty()) return;
  // A hidden pop-up rather than a message-only window: it is also the owner the shell
  // is given for anything it shows.
  SetLastError(ERROR_SUCCESS);
  application_ = CreateWindowExA(0, kApplicationClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  if (!application_) {
    failure_ =
        "Cannot create the application window (error " + std::to_string(GetLastError()) + ").";
    return;
  }

  HWND target = application_;
  SetWakeMainThread([target] { PostMessageA(target, kWakeMessage, 0, 0); });
}

void Win32Backend::Finalize() {
  SetWakeMainThread(nullptr);
  if (application_ && IsWindow(application_)) DestroyWindow(application_);
  application_ = nullptr;
}

void Win32Backend::CreateWindows(TForm& form) {
  Initialize();
  if (!failure_.empty()) throw Exception(failure_);
  ScaleControls(form, dpi_);
  win32ui::CreateFormWindows(form);
}

void Win32Backend::Run(TForm& mainForm, const String& title) {
  HWND window = win32ui::WindowOf(mainForm);
  if (!window || mainForm.Closed()) return;
  SetWindowTextA(application_, title.c_str());
  running_ = window;
  RunLoop(mainForm, window);
  running_ = nullptr;
}

void Win32Backend::RunLoop(TForm& mainForm, HWND window) {
  // The form's show event comes before it appears, so it never shows half set up.
  mainForm.Dispatch([&mainForm] { mainForm.DoShow(); });
  if (mainForm.Closed()) return;
  mainForm.Show();
  SetForegroundWindow(window);

  MSG msg;
  while (!mainForm.Closed()) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      if (!PreTranslate(msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } else if (!CheckSynchronize()) {
      // Idle: sleep until a message (the wake message included) arrives. After calls have
      // run, the loop first goes round once more for what they asked (a repaint, say).
      WaitMessage();
    }
  }
}

int Win32Backend::MessageBox(const String& text, const String& caption, std::uint32_t flags) {
  HWND owner = running_ && IsWindowVisible(running_) ? running_ : application_;
  return MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

// The keyboard of a dialog on our forms: Tab and Shift+Tab in tab order, access keys,
// Space on a button; Enter clicks the focused button, where the dialog manager would
// click a default button, which our forms do not have.
bool Win32Backend::PreTranslate(MSG& msg) {
  if (!msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  Win32Window* form = Win32Window::Of(root);
  if (!form || form->Control().Kind() != TControlKind::Form) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    Win32Window* focused = Win32Window::Of(msg.hwnd);
    if (focused && focused->Control().Kind() == TControlKind::Button && IsWindowEnabled(msg.hwnd)) {
      SendMessageA(msg.hwnd, BM_CLICK, 0, 0);
      return true;
    }
  }
  return IsDialogMessageA(root, &msg) != 0;
}

}  // namespace

WindowBackend& Win32WindowBackend() {
  static Win32Backend backend;
  return backend;
}
