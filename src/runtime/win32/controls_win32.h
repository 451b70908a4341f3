// The windows behind a form and its controls. Each control gets a peer that owns its
// window and mirrors the control's properties into it; the window procedures of our own
// classes raise the controls' events through the application object.
#pragma once
#include "runtime/win32/win.h"

#include <functional>

#include "runtime/forms.h"
#include "runtime/win32/gdi.h"

namespace win32ui {

enum class PeerKind { Form, Panel, Button, Label, GroupBox, Image, PaintBox, Gauge };

class WindowPeer : public ControlPeer {
 public:
  WindowPeer(TControl& control, PeerKind kind, HWND window);
  ~WindowPeer() override;
  WindowPeer(const WindowPeer&) = delete;
  WindowPeer& operator=(const WindowPeer&) = delete;

  // Once the peer is attached: what the control's own window first needs of it (a label
  // that sizes itself measures its text in the font it really got).
  void Attached();

  void Changed(TControl& control) override;
  void SetFocus() override;
  void Repaint() override;

  // The peer of one of our windows; null for any other window.
  static WindowPeer* FromWindow(HWND window);
  // `peer` as a window's peer; null when it is none (or null).
  static WindowPeer* FromPeer(ControlPeer* peer);

  TControl& Control() const { return control_; }
  PeerKind Kind() const { return kind_; }
  HWND Window() const { return window_; }
  HFONT Font() const { return font_.get(); }
  HICON Picture() const { return picture_.get(); }

  // A form's control that had the focus when the form last lost activation, or that was
  // given the focus while the form could not take it.
  HWND savedFocus = nullptr;

 private:
  struct Mirrored {
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false, enabled = true;
    String caption;
    TFont font;
    int progress = -1;
  };
  Mirrored Current() const;
  void ApplyFont(const TFont& font);
  void ApplyBounds(const Mirrored& now);
  void AutoSizeLabel();

  TControl& control_;
  PeerKind kind_;
  HWND window_;
  UniqueFont font_;
  UniqueIcon picture_;
  Mirrored shown_;
  bool measuring_ = false;
};

// Runs an event handler of a control: through the application object, so an exception
// that leaves it gets the default report and never unwinds through the system's code.
void RaiseEvent(const std::function<void()>& handler);

// Registers our window classes once.
void RegisterWindowClasses();

// Scales the form, its controls and fonts from the design resolution to `dpi`.
void ScaleControls(TControl& root, int dpi);

// Creates the form's window (hidden, centred on the screen) and a child window for every
// control, each with its peer attached. Returns the form's window.
HWND CreateFormWindows(TForm& form);

// The first visible, enabled control in tab order that takes the focus; null when none.
TControl* FirstInTabOrder(TControl& parent);

// What a gauge prints, and its window text: "42%".
String GaugeText(int percent);

// Draws a gauge's bar and its percentage into `dc` over `rect`.
void PaintGauge(HDC dc, const RECT& rect, int percent, COLORREF fore, COLORREF back, HFONT font);

// The gauge's window procedure (its class is registered with the others).
LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Ends the process when something other than our exceptions reaches a window procedure:
// unwinding through the system's frames is not an option.
[[noreturn]] void UnexpectedException();

}  // namespace win32ui
