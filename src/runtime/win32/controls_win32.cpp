#include "runtime/win32/win.h"

#include "runtime/win32/controls_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

#include "runtime/win32/canvas_win32.h"

namespace win32ui {
namespace {

const char kFormClass[] = "TForm";
const char kPanelClass[] = "TPanel";
const char kImageClass[] = "TImage";
const char kPaintBoxClass[] = "TPaintBox";
const char kGaugeClass[] = "TGauge";

// Below IDOK and IDCANCEL's range, so that the dialog manager's Enter and Escape
// defaults never name one of our controls.
constexpr int kFirstControlId = 100;

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = 0;

// Our windows and their peers. A form has a few dozen windows at most: a plain list, looked
// through, is all the lookup needs.
struct PeerEntry {
  HWND window;
  WindowPeer* peer;
};

std::vector<PeerEntry>& Peers() {
  static std::vector<PeerEntry> peers;
  return peers;
}

PeerEntry* FindPeer(HWND window) {
  for (PeerEntry& entry : Peers()) {
    if (entry.window == window) return &entry;
  }
  return nullptr;
}

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

PeerKind KindOf(TControl& control) {
  switch (control.Kind()) {
    case TControlKind::Form:
      return PeerKind::Form;
    case TControlKind::Button:
      return PeerKind::Button;
    case TControlKind::Label:
      return PeerKind::Label;
    case TControlKind::GroupBox:
      return PeerKind::GroupBox;
    case TControlKind::Image:
      return PeerKind::Image;
    case TControlKind::PaintBox:
      return PeerKind::PaintBox;
    case TControlKind::Gauge:
      return PeerKind::Gauge;
    case TControlKind::Panel:
      break;
  }
  return PeerKind::Panel;
}

// Controls that are windows of their own in the class library (and so have a tab order)
// as opposed to the ones drawn on their parent.
bool IsWindowedKind(PeerKind kind) {
  return kind == PeerKind::Form || kind == PeerKind::Panel || kind == PeerKind::Button ||
         kind == PeerKind::GroupBox;
}

bool UsesSystemFont(PeerKind kind) {
  return kind == PeerKind::Button || kind == PeerKind::Label || kind == PeerKind::GroupBox;
}

bool SameFace(const TFont& a, const TFont& b) {
  return a.Name == b.Name && a.Height == b.Height && a.Bold == b.Bold && a.Italic == b.Italic;
}

void FillBackground(HWND window, HDC dc) {
  RECT rect;
  GetClientRect(window, &rect);
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
}

// Sorts controls by tab order, equal ones kept in their order: an insertion sort, which is
// all a form's few controls need.
void SortByTabOrder(std::vector<TControl*>& controls) {
  for (std::size_t i = 1; i < controls.size(); ++i) {
    TControl* const control = controls[i];
    std::size_t j = i;
    for (; j > 0 && controls[j - 1]->TabOrder() > control->TabOrder(); --j) {
      controls[j] = controls[j - 1];
    }
    controls[j] = control;
  }
}

// Children from the top of the stacking order down: the windowed ones in tab order, above
// the drawn ones, of which the last declared lies on top.
std::vector<TControl*> StackingOrder(TControl& parent) {
  std::vector<TControl*> windowed, drawn;
  for (TControl* child : parent.Children()) {
    (IsWindowedKind(KindOf(*child)) ? windowed : drawn).push_back(child);
  }
  SortByTabOrder(windowed);
  windowed.insert(windowed.end(), drawn.rbegin(), drawn.rend());
  return windowed;
}

bool RestoreFocus(HWND form, WindowPeer& peer) {
  HWND target = peer.savedFocus;
  if (!(target && IsWindow(target) && IsChild(form, target) && IsWindowVisible(target) &&
        IsWindowEnabled(target))) {
    target = nullptr;
    if (TControl* first = FirstInTabOrder(peer.Control())) {
      if (WindowPeer* firstPeer = WindowPeer::FromPeer(first->Peer())) target = firstPeer->Window();
    }
  }
  if (!target) return false;
  SetFocus(target);
  return true;
}

// Messages every window with child controls handles alike: clicks of its buttons, the
// colours of its static texts, and its background.
bool HandleContainerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      // The dialog manager sends a button's click to the form, not to the button's own
      // parent, so the button is found by its window wherever it sits.
      WindowPeer* peer = WindowPeer::FromWindow(reinterpret_cast<HWND>(lParam));
      if (!peer || peer->Kind() != PeerKind::Button || HIWORD(wParam) != BN_CLICKED) return false;
      auto* button = static_cast<TButton*>(&peer->Control());
      if (button->Visible() && button->Enabled()) RaiseEvent([button] { button->Click(); });
      result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      WindowPeer* peer = WindowPeer::FromWindow(reinterpret_cast<HWND>(lParam));
      SetTextColor(dc, peer ? ColorRef(peer->Control().Font().Color) : GetSysColor(COLOR_BTNTEXT));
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

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    LRESULT result = 0;
    if (HandleContainerMessage(window, message, wParam, lParam, result)) return result;
    WindowPeer* peer = WindowPeer::FromWindow(window);
    switch (message) {
      case WM_CLOSE:
        // The close box asks the form, which runs its close query; the window itself
        // stays until the form goes.
        if (peer) {
          auto* form = static_cast<TForm*>(&peer->Control());
          RaiseEvent([form] { form->Close(); });
        }
        return 0;
      case WM_ACTIVATE:
        if (!peer) break;
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(window, focus)) peer->savedFocus = focus;
        } else if (!HIWORD(wParam) && RestoreFocus(window, *peer)) {
          return 0;
        }
        break;
      case WM_SETFOCUS:
        if (peer && RestoreFocus(window, *peer)) return 0;
        break;
      default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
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
        if (WindowPeer* peer = WindowPeer::FromWindow(window)) {
          auto* box = static_cast<TPaintBox*>(&peer->Control());
          // The window's own DC: nothing painted here reaches outside the paint box.
          Win32Canvas canvas(dc, peer->Font(), ColorRef(box->Font().Color));
          RaiseEvent([box, &canvas] { box->Paint(canvas); });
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
      WindowPeer* peer = WindowPeer::FromWindow(window);
      if (peer && peer->Picture()) {
        RECT rect;
        GetClientRect(window, &rect);
        DrawIconEx(dc, 0, 0, peer->Picture(), rect.right, rect.bottom, 0, nullptr, DI_NORMAL);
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

bool RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background, HICON icon,
                       HICON smallIcon) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  wc.hIcon = icon;
  wc.hIconSm = smallIcon;
  return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateChildWindow(TControl& control, PeerKind kind, HWND parent, int id) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  if (control.Visible()) style |= WS_VISIBLE;
  if (!control.Enabled()) style |= WS_DISABLED;
  const char* className = kPanelClass;
  String text = control.Caption();
  switch (kind) {
    case PeerKind::Form:
    case PeerKind::Panel:
      style |= WS_CLIPCHILDREN;
      exStyle |= WS_EX_CONTROLPARENT;  // Tab walks into its controls
      break;
    case PeerKind::Button:
      className = WC_BUTTONA;
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case PeerKind::Label:
      className = WC_STATICA;
      style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
      break;
    case PeerKind::GroupBox:
      className = WC_BUTTONA;
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      break;
    case PeerKind::Image:
      className = kImageClass;
      break;
    case PeerKind::PaintBox:
      className = kPaintBoxClass;
      break;
    case PeerKind::Gauge:
      className = kGaugeClass;
      text = GaugeText(static_cast<TGauge&>(control).PercentDone());
      break;
  }
  return CreateWindowExA(exStyle, className, text.c_str(), style, control.Left(), control.Top(),
                         control.Width(), control.Height(), parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

bool CreateChildren(TControl& parent, HWND parentWindow, int& nextId) {
  for (TControl* child : StackingOrder(parent)) {
    const PeerKind kind = KindOf(*child);
    HWND window = CreateChildWindow(*child, kind, parentWindow, nextId++);
    if (!window) return false;
    // Each one below the ones before it: the stacking order is also the tab order.
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    auto peer = std::make_unique<WindowPeer>(*child, kind, window);
    WindowPeer& attached = *peer;
    child->AttachPeer(std::move(peer));
    attached.Attached();
    if (!CreateChildren(*child, window, nextId)) return false;
  }
  return true;
}

}  // namespace

[[noreturn]] void UnexpectedException() { std::abort(); }

WindowPeer::WindowPeer(TControl& control, PeerKind kind, HWND window)
    : control_(control), kind_(kind), window_(window) {
  if (PeerEntry* entry = FindPeer(window_)) {
    entry->peer = this;
  } else {
    Peers().push_back({window_, this});
  }
  shown_ = Current();
  font_ = CreateControlFont(shown_.font);
  if (UsesSystemFont(kind_)) {
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  if (kind_ == PeerKind::Image) {
    const String& picture = static_cast<TImage&>(control_).Picture;
    if (!picture.empty()) {
      picture_ = UniqueIcon(static_cast<HICON>(LoadImageA(
          Instance(), picture.c_str(), IMAGE_ICON, shown_.width, shown_.height, LR_DEFAULTCOLOR)));
    }
  }
  if (kind_ == PeerKind::GroupBox) SetWindowSubclass(window_, GroupBoxSubclass, 1, 0);
}

void WindowPeer::Attached() {
  // The design's widths were measured with the designer's fonts; the screen's may differ.
  if (kind_ == PeerKind::Label && !control_.Caption().empty()) AutoSizeLabel();
}

WindowPeer::~WindowPeer() {
  auto& peers = Peers();
  peers.erase(std::remove_if(peers.begin(), peers.end(),
                             [this](const PeerEntry& entry) { return entry.window == window_; }),
              peers.end());
  // Children are gone by now (the form destroys its controls children first); the
  // window goes before the font it was drawn with.
  if (IsWindow(window_)) DestroyWindow(window_);
}

WindowPeer* WindowPeer::FromPeer(ControlPeer* peer) {
  if (!peer) return nullptr;
  for (PeerEntry& entry : Peers()) {
    if (entry.peer == peer) return entry.peer;
  }
  return nullptr;
}

WindowPeer* WindowPeer::FromWindow(HWND window) {
  if (!window) return nullptr;
  PeerEntry* entry = FindPeer(window);
  return entry ? entry->peer : nullptr;
}

WindowPeer::Mirrored WindowPeer::Current() const {
  Mirrored m;
  m.left = control_.Left();
  m.top = control_.Top();
  m.width = control_.Width();
  m.height = control_.Height();
  m.visible = control_.Visible();
  m.enabled = control_.Enabled();
  m.caption = control_.Caption();
  m.font = control_.Font();
  if (kind_ == PeerKind::Gauge) m.progress = static_cast<const TGauge&>(control_).PercentDone();
  return m;
}

void WindowPeer::Changed(TControl&) {
  const Mirrored before = shown_;
  const Mirrored now = Current();
  // Recorded first: anything below may send messages that come back here.
  shown_ = now;

  if (now.left != before.left || now.top != before.top || now.width != before.width ||
      now.height != before.height) {
    ApplyBounds(now);
  }
  if (now.enabled != before.enabled) EnableWindow(window_, now.enabled ? TRUE : FALSE);
  const bool captionChanged = now.caption != before.caption;
  if (captionChanged && kind_ != PeerKind::Gauge) SetWindowTextA(window_, now.caption.c_str());
  const bool faceChanged = !SameFace(now.font, before.font);
  if (faceChanged) {
    ApplyFont(now.font);
  } else if (now.font.Color != before.font.Color) {
    InvalidateRect(window_, nullptr, TRUE);
  }
  if (kind_ == PeerKind::Gauge && now.progress != before.progress) {
    SetWindowTextA(window_, GaugeText(now.progress).c_str());
    InvalidateRect(window_, nullptr, FALSE);
  }
  if (now.visible != before.visible) {
    ShowWindow(window_, now.visible ? (kind_ == PeerKind::Form ? SW_SHOW : SW_SHOWNA) : SW_HIDE);
  }
  // A control that loses the focus by going hidden or disabled hands it on in tab order,
  // so the keyboard keeps working.
  if (kind_ != PeerKind::Form && (!now.visible || !now.enabled) && GetFocus() == window_) {
    HWND root = GetAncestor(window_, GA_ROOT);
    HWND next = root ? GetNextDlgTabItem(root, window_, FALSE) : nullptr;
    ::SetFocus(next && next != window_ ? next : root);
  }
  if (kind_ == PeerKind::Label && (captionChanged || faceChanged)) AutoSizeLabel();
}

void WindowPeer::ApplyBounds(const Mirrored& now) {
  if (kind_ == PeerKind::Form) {
    // A form's size is its client area; where it stands is the system's business.
    RECT rect{0, 0, now.width, now.height};
    AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
    SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  SetWindowPos(window_, nullptr, now.left, now.top, now.width, now.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowPeer::ApplyFont(const TFont& font) {
  UniqueFont created = CreateControlFont(font);
  if (!created) return;
  if (UsesSystemFont(kind_)) {
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(created.get()), TRUE);
  } else {
    InvalidateRect(window_, nullptr, TRUE);
  }
  font_ = std::move(created);  // the old font goes only after the window has let go of it
}

void WindowPeer::AutoSizeLabel() {
  auto& label = static_cast<TLabel&>(control_);
  if (!label.AutoSize() || measuring_) return;
  measuring_ = true;
  label.SetWidth(static_cast<int>(MeasureText(font_.get(), label.Caption()).cx));
  measuring_ = false;
}

void WindowPeer::SetFocus() {
  HWND root = GetAncestor(window_, GA_ROOT);
  WindowPeer* form = FromWindow(root);
  if (form) form->savedFocus = window_;
  // A form that cannot take the focus now (hidden, or under a modal box) gets it back
  // on its next activation; taking it here would pull the form above the box.
  if (root && IsWindowVisible(root) && IsWindowEnabled(root) && IsWindowVisible(window_) &&
      IsWindowEnabled(window_)) {
    ::SetFocus(window_);
  }
}

void WindowPeer::Repaint() {
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
}

void RaiseEvent(const std::function<void()>& handler) {
  if (Application) {
    Application->Dispatch(handler);
  } else {
    try {
      handler();
    } catch (const std::exception&) {
      // No application object to report it: the event is dropped.
    }
  }
}

void RegisterWindowClasses() {
  static bool registered = false;
  if (registered) return;
  HICON icon = LoadIconA(Instance(), "MAINICON");
  HICON smallIcon = static_cast<HICON>(LoadImageA(Instance(), "MAINICON", IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  registered = RegisterClassOnce(kFormClass, FormProc, face, icon, smallIcon) &&
               RegisterClassOnce(kPanelClass, PanelProc, face, nullptr, nullptr) &&
               RegisterClassOnce(kImageClass, ImageProc, nullptr, nullptr, nullptr) &&
               RegisterClassOnce(kPaintBoxClass, PaintBoxProc, nullptr, nullptr, nullptr) &&
               RegisterClassOnce(kGaugeClass, GaugeProc, nullptr, nullptr, nullptr);
}

void ScaleControls(TControl& root, int dpi) {
  if (dpi == kDesignDpi) return;
  auto scale = [dpi](int v) { return MulDiv(v, dpi, kDesignDpi); };
  root.SetBounds(scale(root.Left()), scale(root.Top()), scale(root.Width()), scale(root.Height()));
  TFont font = root.Font();
  font.Height = scale(font.Height);
  root.SetFont(font);
  for (TControl* child : root.Children()) ScaleControls(*child, dpi);
}

HWND CreateFormWindows(TForm& form) {
  RegisterWindowClasses();
  RECT rect{0, 0, form.ClientWidth(), form.ClientHeight()};
  AdjustWindowRectEx(&rect, kFormStyle, FALSE, kFormExStyle);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Centred on the screen.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND window = CreateWindowExA(kFormExStyle, kFormClass, form.Caption().c_str(), kFormStyle, left,
                                top, width, height, nullptr, nullptr, Instance(), nullptr);
  if (!window) return nullptr;
  form.AttachPeer(std::make_unique<WindowPeer>(form, PeerKind::Form, window));
  int nextId = kFirstControlId;
  if (!CreateChildren(form, window, nextId)) return nullptr;
  return window;
}

TControl* FirstInTabOrder(TControl& parent) {
  std::vector<TControl*> children(parent.Children().begin(), parent.Children().end());
  SortByTabOrder(children);
  for (TControl* child : children) {
    if (!child->Visible() || !child->Enabled()) continue;
    if (child->CanFocus()) return child;
    if (TControl* inner = FirstInTabOrder(*child)) return inner;
  }
  return nullptr;
}

String GaugeText(int percent) { return std::to_string(percent) + "%"; }

}  // namespace win32ui
