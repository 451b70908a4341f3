#include "runtime/win32/win.h"

#include "runtime/win32/controls_win32.h"

#include <commctrl.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "runtime/win32/canvas_win32.h"

namespace win32ui {
namespace {

const char kFormClass[] = "TForm";
const char kPanelClass[] = "TPanel";
const char kImageClass[] = "TImage";
const char kPaintBoxClass[] = "TPaintBox";
const char kGaugeClass[] = "TGauge";

// The window property that leads from one of our windows to its Win32Window.
const char kOwnerProperty[] = "Tesselin.Win32Window";

// Below IDOK and IDCANCEL's range, so that the dialog manager's Enter and Escape
// defaults never name one of our controls.
constexpr int kFirstControlId = 100;

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = 0;
// The form is a window of the dialog manager, which keeps its focus. The system's
// DLGWINDOWEXTRA: MinGW's header gives 64-bit builds the 32-bit value.
constexpr int kDialogWindowExtra = sizeof(void*) == 8 ? 48 : 30;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// The code the failed CreateWindowExA left; 0 when it left none (a hook refused the window).
Exception CreateFailure() {
  const DWORD code = GetLastError();
  return Exception("Cannot create the window (error " + std::to_string(code) + ").");
}

// Runs an event handler of `control` through its form, so that an exception that leaves it
// gets the application's report and never unwinds through the system's code.
void RaiseEvent(TControl& control, const std::function<void()>& handler) {
  if (TForm* form = control.Form()) {
    form->Dispatch(handler);
  } else {
    handler();
  }
}

void FillBackground(HWND window, HDC dc) {
  RECT rect;
  GetClientRect(window, &rect);
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
}

// Messages every window with child controls handles alike: clicks of its buttons, the
// colours of its static texts, and its background.
bool HandleContainerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      // The dialog manager sends a button's click to the form, not to the button's own
      // parent, so the button is found by its window wherever it sits.
      Win32Window* own = Win32Window::Of(reinterpret_cast<HWND>(lParam));
      if (!own || own->Control().Kind() != TControlKind::Button || HIWORD(wParam) != BN_CLICKED) {
        return false;
      }
      auto* button = static_cast<TButton*>(&own->Control());
      if (button->Visible() && button->Enabled())
        RaiseEvent(*button, [button] { button->Click(); });
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      Win32Window* own = Win32Window::Of(reinterpret_cast<HWND>(lParam));
      SetTextColor(dc, own ? ColorRef(own->Control().Font().Color) : GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    case WM_ERASEBKGND:
      FillBackground(window, reinterpret_cast<HDC>(wParam));
      result = 1;
      return true;
    default:
      return false;
  }
}

// The dialog manager keeps the form's focus: it saves it when the form loses activation
// (to a message box, say), puts it back on return, and otherwise sets it on the first
// control in tab order that takes it.
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    LRESULT result = 0;
    if (HandleContainerMessage(window, message, wParam, lParam, result)) return result;
    if (message == WM_NEXTDLGCTL) {
      // Tab moves the focus as the dialog manager does, but leaves the buttons' styles: our
      // forms have no default button (Enter presses the focused one).
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
      if (target) SetFocus(target);
      return 0;
    }
    if (message == WM_CLOSE) {
      // The close box asks the form, which runs its close query; the window itself stays
      // until the form goes.
      if (Win32Window* own = Win32Window::Of(window)) {
        auto* form = static_cast<TForm*>(&own->Control());
        form->Dispatch([form] { form->Close(); });
      }
      return 0;
    }
    return DefDlgProcA(window, message, wParam, lParam);
  } catch (...) {
    UnexpectedException();
  }
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    LRESULT result = 0;
    if (HandleContainerMessage(window, message, wParam, lParam, result)) return result;
    if (message == WM_PAINT) {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(window, &ps)) {
        RECT rect;
        GetClientRect(window, &rect);
        DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);  // a raised bevel, one pixel wide
        EndPaint(window, &ps);
      }
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  } catch (...) {
    UnexpectedException();
  }
}

LRESULT CALLBACK PaintBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_ERASEBKGND:
        FillBackground(window, reinterpret_cast<HDC>(wParam));
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (!dc) return 0;
        if (Win32Window* own = Win32Window::Of(window)) {
          auto* box = static_cast<TPaintBox*>(&own->Control());
          // The window's own DC: nothing painted here reaches outside the paint box.
          Win32Canvas canvas(dc, own->Font(), ColorRef(box->Font().Color));
          RaiseEvent(*box, [box, &canvas] { box->Paint(canvas); });
        }
        EndPaint(window, &ps);
        return 0;
      }
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  } catch (...) {
    UnexpectedException();
  }
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      FillBackground(window, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (!dc) return 0;
      Win32Window* own = Win32Window::Of(window);
      if (own && own->Picture()) {
        RECT rect;
        GetClientRect(window, &rect);
        DrawIconEx(dc, 0, 0, own->Picture(), rect.right, rect.bottom, 0, nullptr, DI_NORMAL);
      }
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The system's group box leaves its inside to its parent, which clips its children; so
// it fills its own background.
LRESULT CALLBACK GroupBoxSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      FillBackground(window, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, GroupBoxSubclass, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

HWND CreateChildWindow(TControl& control, HWND parent, int id) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  if (control.Visible()) style |= WS_VISIBLE;
  if (!control.Enabled()) style |= WS_DISABLED;
  const char* className = kPanelClass;
  switch (control.Kind()) {
    case TControlKind::Form:
    case TControlKind::Panel:
      style |= WS_CLIPCHILDREN;
      exStyle |= WS_EX_CONTROLPARENT;  // Tab walks into its controls
      break;
    case TControlKind::Button:
      className = WC_BUTTONA;
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case TControlKind::Label:
      className = WC_STATICA;
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
      break;
    case TControlKind::GroupBox:
      className = WC_BUTTONA;
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      break;
    case TControlKind::Image:
      className = kImageClass;
      break;
    case TControlKind::PaintBox:
      className = kPaintBoxClass;
      break;
    case TControlKind::Gauge:
      className = kGaugeClass;
      break;
  }
  SetLastError(ERROR_SUCCESS);
  return CreateWindowExA(exStyle, className, control.Caption().c_str(), style, control.Left(),
                         control.Top(), control.Width(), control.Height(), parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

void CreateChildren(TControl& parent, HWND parentWindow, int& nextId) {
  for (TControl* child : parent.StackingOrder()) {
    UniqueWindow window(CreateChildWindow(*child, parentWindow, nextId++));
    if (!window) throw CreateFailure();
    // Each one below the ones before it: the stacking order is also the tab order.
    SetWindowPos(window.get(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const HWND made = window.get();
    child->AttachWindow(std::make_unique<Win32Window>(*child, std::move(window)));
    CreateChildren(*child, made, nextId);
  }
}

// Children first: a window goes before its parent's.
void DestroyWindows(TControl& control) {
  for (TControl* child : control.Children()) DestroyWindows(*child);
  control.AttachWindow(nullptr);
}

}  // namespace

[[noreturn]] void UnexpectedException() { std::abort(); }

Win32Window::Win32Window(TControl& control, UniqueWindow window)
    : control_(control), window_(std::move(window)) {
  const HWND w = window_.get();
  SetPropA(w, kOwnerProperty, this);
  font_ = CreateControlFont(control_.Font());
  SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  switch (control_.Kind()) {
    case TControlKind::Image: {
      const String& picture = static_cast<TImage&>(control_).Picture;
      if (!picture.empty()) {
        picture_.Reset(
            static_cast<HICON>(LoadImageA(Instance(), picture.c_str(), IMAGE_ICON, control_.Width(),
                                          control_.Height(), LR_DEFAULTCOLOR)));
      }
      break;
    }
    case TControlKind::GroupBox:
      SetWindowSubclass(w, GroupBoxSubclass, 1, 0);
      break;
    default:
      break;
  }
}

Win32Window::~Win32Window() { RemovePropA(window_.get(), kOwnerProperty); }

Win32Window* Win32Window::Of(HWND window) {
  return window ? static_cast<Win32Window*>(GetPropA(window, kOwnerProperty)) : nullptr;
}

void Win32Window::SetBounds(int left, int top, int width, int height) {
  if (control_.Kind() == TControlKind::Form) {
    // A form's size is its client area; where it stands is the system's business.
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
    SetWindowPos(window_.get(), nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  SetWindowPos(window_.get(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::SetVisible(bool visible) {
  ShowWindow(window_.get(), visible ? SW_SHOW : SW_HIDE);
}

void Win32Window::SetEnabled(bool enabled) { EnableWindow(window_.get(), enabled ? TRUE : FALSE); }

void Win32Window::SetText(const String& text) { SetWindowTextA(window_.get(), text.c_str()); }

void Win32Window::SetFont(const TFont& font) {
  UniqueFont created = CreateControlFont(font);
  if (!created) return;
  SendMessageA(window_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(created.get()), FALSE);
  font_ = std::move(created);  // the old font goes only after the window has let go of it
  InvalidateRect(window_.get(), nullptr, TRUE);
}

int Win32Window::TextWidth(const String& text) {
  return static_cast<int>(MeasureText(font_.get(), text).cx);
}

void Win32Window::SetFocus() { ::SetFocus(window_.get()); }

bool Win32Window::Focused() { return GetFocus() == window_.get(); }

void Win32Window::Repaint() {
  InvalidateRect(window_.get(), nullptr, TRUE);
  UpdateWindow(window_.get());
}

HWND WindowOf(const TControl& control) {
  auto* window = static_cast<Win32Window*>(control.Window());
  return window ? window->Handle() : nullptr;
}

String RegisterWindowClass(WNDCLASSEXA wc) {
  wc.cbSize = sizeof wc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  if (RegisterClassExA(&wc)) return String();
  DWORD code = GetLastError();
  // One made by an earlier application of this process is ours too; anyone else's is not.
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (code == ERROR_CLASS_ALREADY_EXISTS &&
      GetClassInfoExA(wc.hInstance, wc.lpszClassName, &existing) &&
      existing.lpfnWndProc == wc.lpfnWndProc) {
    return String();
  }
  return "Cannot register the window class " + String(wc.lpszClassName) + " (error " +
         std::to_string(code) + ").";
}

String RegisterWindowClasses() {
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  WNDCLASSEXA form{};
  form.lpfnWndProc = FormProc;
  form.cbWndExtra = kDialogWindowExtra;
  form.hbrBackground = face;
  form.lpszClassName = kFormClass;
  form.hIcon = LoadIconA(Instance(), "MAINICON");
  form.hIconSm = static_cast<HICON>(LoadImageA(Instance(), "MAINICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  WNDCLASSEXA panel{};
  panel.lpfnWndProc = PanelProc;
  panel.hbrBackground = face;
  panel.lpszClassName = kPanelClass;
  const struct {
    const char* name;
    WNDPROC proc;
  } drawn[] = {{kImageClass, ImageProc}, {kPaintBoxClass, PaintBoxProc}, {kGaugeClass, GaugeProc}};

  String failure = RegisterWindowClass(form);
  if (failure.empty()) failure = RegisterWindowClass(panel);
  for (const auto& d : drawn) {
    if (!failure.empty()) break;
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = d.proc;
    wc.lpszClassName = d.name;
    failure = RegisterWindowClass(wc);
  }
  return failure;
}

void CreateFormWindows(TForm& form) {
  // A form's own width and height are those of its client area; the frame comes on top.
  RECT rect{0, 0, form.Width(), form.Height()};
  AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Centred on the screen.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  try {
    SetLastError(ERROR_SUCCESS);
    UniqueWindow window(CreateWindowExA(kFormExStyle, kFormClass, form.Caption().c_str(),
                                        kFormStyle, left, top, width, height, nullptr, nullptr,
                                        Instance(), nullptr));
    if (!window) throw CreateFailure();
    const HWND made = window.get();
    form.AttachWindow(std::make_unique<Win32Window>(form, std::move(window)));
    int nextId = kFirstControlId;
    CreateChildren(form, made, nextId);
  } catch (...) {
    // No window shows half built: the form is left without any.
    DestroyWindows(form);
    throw;
  }
}

}  // namespace win32ui
