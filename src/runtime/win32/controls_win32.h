// The windows behind a form and its controls. Each control owns a Win32Window, which owns
// the control's window and passes every change of a property on to it; the window
// procedures of our own classes raise the controls' events through the form.
#pragma once
#include "runtime/win32/win.h"

#include "runtime/forms.h"
#include "runtime/win32/gdi.h"

namespace win32ui {

class Win32Window final : public ControlWindow {
 public:
  // Takes `window` over, with a font made from the control's.
  Win32Window(TControl& control, UniqueWindow window);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void SetBounds(int left, int top, int width, int height) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  void SetText(const String& text) override;
  void SetFont(const TFont& font) override;
  int TextWidth(const String& text) override;
  void SetFocus() override;
  bool Focused() override;
  void Repaint() override;

  // The Win32Window of one of our windows; null for any other window.
  static Win32Window* Of(HWND window);

  TControl& Control() const { return control_; }
  HWND Handle() const { return window_.get(); }
  HFONT Font() const { return font_.get(); }
  HICON Picture() const { return picture_.get(); }

 private:
  TControl& control_;
  UniqueFont font_;
  UniqueIcon picture_;
  UniqueWindow window_;  // declared last: goes before the font it was drawn with
};

// The control's window; null when it has none.
HWND WindowOf(const TControl& control);

// Registers a window class of ours, of this module, with the arrow cursor. Returns why it
// cannot be registered, or an empty text.
String RegisterWindowClass(WNDCLASSEXA wc);
// Registers the classes of the controls' windows (again, after an earlier application of
// the process); the same result.
String RegisterWindowClasses();

// Gives the form its window (hidden, centred on the screen) and every control a child
// window; raises Exception, with no window left behind, when one cannot be made.
void CreateFormWindows(TForm& form);

// Draws a gauge's bar and its percentage into `dc` over `rect`.
void PaintGauge(HDC dc, const RECT& rect, int percent, COLORREF fore, COLORREF back, HFONT font);

// The gauge's window procedure (its class is registered with the others).
LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Ends the process when something other than our exceptions reaches a window procedure:
// unwinding through the system's frames is not an option.
[[noreturn]] void UnexpectedException();

}  // namespace win32ui
