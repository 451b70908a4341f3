// The application's side of Win32: a hidden window that wakes the main thread for the
// worker's synchronized calls, the message loop with the dialog manager's keyboard, and
// modal message boxes that keep serving those calls.
#include "runtime/win32/win.h"

#include "runtime/win32/window_backend.h"

#include <commctrl.h>

#include "runtime/thread.h"
#include "runtime/win32/controls_win32.h"
#include "runtime/win32/gdi.h"

namespace {

using win32ui::PeerKind;
using win32ui::WindowPeer;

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

HWND FormWindow(TForm& form) {
  WindowPeer* peer = WindowPeer::FromPeer(form.Peer());
  return peer ? peer->Window() : nullptr;
}

class Win32Backend final : public WindowBackend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  void Initialize() override;
  void CreateWindows(TForm& form) override;
  void Run(TForm& mainForm) override;
  void FormClosed(TForm& form) override;
  int MessageBox(const String& text, const String& caption, std::uint32_t flags) override;
  Handle WindowHandle() override { return reinterpret_cast<Handle>(application_); }
  void ProcessMessages() override;

 private:
  void RunLoop(TForm& mainForm, HWND window);
  void Dispatch(MSG& msg);
  bool PreTranslate(MSG& msg);
  void TrackFocus();

  bool initialized_ = false;
  HWND application_ = nullptr;
  int dpi_ = win32ui::kDesignDpi;
  TForm* running_ = nullptr;  // the main form while Run runs its loop
  bool mainClosed_ = false;
  HWND lastFocus_ = nullptr;
};

Win32Backend::~Win32Backend() {
  WakeMainThread = nullptr;
  if (application_ && IsWindow(application_)) DestroyWindow(application_);
}

void Win32Backend::Initialize() {
  if (initialized_) return;
  initialized_ = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  win32ui::RegisterWindowClasses();
  dpi_ = win32ui::ScreenDpi();

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ApplicationProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kApplicationClass;
  RegisterClassExA(&wc);
  // A hidden pop-up rather than a message-only window: it is also the owner the shell
  // is given for anything it shows.
  application_ = CreateWindowExA(0, kApplicationClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
  if (!application_) return;

  HWND target = application_;
  WakeMainThread = [target] { PostMessageA(target, kWakeMessage, 0, 0); };
}

void Win32Backend::CreateWindows(TForm& form) {
  Initialize();
  win32ui::ScaleControls(form, dpi_);
  if (!win32ui::CreateFormWindows(form)) {
    const DWORD code = GetLastError();
    Application->HandleException(
        Exception("Cannot create the window (error " + std::to_string(code) + ")."));
  }
}

void Win32Backend::Run(TForm& mainForm) {
  HWND window = FormWindow(mainForm);
  if (!window || mainForm.Closed()) return;
  running_ = &mainForm;
  mainClosed_ = false;
  RunLoop(mainForm, window);
  running_ = nullptr;
}

void Win32Backend::RunLoop(TForm& mainForm, HWND window) {
  if (application_) SetWindowTextA(application_, Application->Title().c_str());

  // The form's show event comes before it appears, so it never shows half set up.
  win32ui::RaiseEvent([&mainForm] { mainForm.DoShow(); });
  if (mainForm.Closed()) return;
  mainForm.Show();
  SetForegroundWindow(window);
  TControl* first = mainForm.ActiveControl();
  if (!first || !first->CanFocus()) first = win32ui::FirstInTabOrder(mainForm);
  if (first) first->SetFocus();

  MSG msg;
  while (!mainClosed_) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      Dispatch(msg);
    } else if (!CheckSynchronize()) {
      // Idle: sleep until a message (the wake message included) arrives. After calls have
      // run, the loop first goes round once more for what they asked (a repaint, say).
      WaitMessage();
    }
  }
}

void Win32Backend::FormClosed(TForm& form) {
  form.Hide();
  if (&form == running_ || (Application && Application->MainForm() == &form)) {
    mainClosed_ = true;
    // The loop may be asleep in WaitMessage.
    if (application_) PostMessageA(application_, WM_NULL, 0, 0);
  }
}

int Win32Backend::MessageBox(const String& text, const String& caption, std::uint32_t flags) {
  HWND owner = nullptr;
  if (TForm* main = Application ? Application->MainForm() : nullptr) {
    HWND form = FormWindow(*main);
    if (form && IsWindowVisible(form)) owner = form;
  }
  return MessageBoxA(owner ? owner : application_, text.c_str(), caption.c_str(), flags);
}

void Win32Backend::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      break;
    }
    Dispatch(msg);
  }
}

void Win32Backend::Dispatch(MSG& msg) {
  if (!PreTranslate(msg)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  TrackFocus();
}

// The keyboard of a dialog on our forms: Tab and Shift+Tab in tab order, access keys,
// Space on a button; Enter clicks the focused button.
bool Win32Backend::PreTranslate(MSG& msg) {
  if (!msg.hwnd) return false;
  HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  WindowPeer* form = WindowPeer::FromWindow(root);
  if (!form || form->Kind() != PeerKind::Form) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    WindowPeer* focused = WindowPeer::FromWindow(msg.hwnd);
    if (focused && focused->Kind() == PeerKind::Button && IsWindowEnabled(msg.hwnd)) {
      SendMessageA(msg.hwnd, BM_CLICK, 0, 0);
      return true;
    }
  }
  return IsDialogMessageA(root, &msg) != 0;
}

// Tells the form which of its controls the user's focus moves reached.
void Win32Backend::TrackFocus() {
  HWND focus = GetFocus();
  if (focus == lastFocus_) return;
  lastFocus_ = focus;
  WindowPeer* peer = WindowPeer::FromWindow(focus);
  if (!peer || peer->Kind() == PeerKind::Form) return;
  if (TForm* form = peer->Control().Form()) form->SetActiveControl(&peer->Control());
}

}  // namespace

WindowBackend& Win32WindowBackend() {
  static Win32Backend backend;
  return backend;
}
