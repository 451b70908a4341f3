// Forms and controls of our class library. A control holds its properties; once its form's
// windows are made (the exe), it owns its window and each setter passes the change on to
// it at once. Natively there is no window, and the properties are state that tests read.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/classes.h"
#include "runtime/dpi.h"
#include "runtime/os.h"

using TColor = std::uint32_t;  // 0x00BBGGRR, or a system colour below
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = 0xFF000008;  // system colour COLOR_WINDOWTEXT
constexpr TColor clBtnFace = 0xFF00000F;     // system colour COLOR_BTNFACE

struct TFont {
  String Name = "MS Sans Serif";
  int Height = -11;
  bool Bold = false;
  bool Italic = false;
  TColor Color = clWindowText;
};

// Drawing surface of a paint box, valid during its paint event.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  virtual int TextWidth(const String& text) = 0;
  virtual int TextHeight(const String& text) = 0;
  virtual void TextOut(int x, int y, const String& text) = 0;
};

class TApplication;
class TForm;

// Which of the library's control classes a control is. A class derived from one of them
// keeps its kind; a plain control counts as a panel.
enum class TControlKind { Panel, Form, Button, Label, GroupBox, Image, PaintBox, Gauge };

// The window behind a control, as the control's setters drive it: a Win32 window in the exe
// (runtime/win32), an in-memory one in native tests.
class ControlWindow {
 public:
  virtual ~ControlWindow() = default;
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetText(const String& text) = 0;
  virtual void SetFont(const TFont& font) = 0;
  // Width of `text` in the window's font, as the screen shows it.
  virtual int TextWidth(const String& text) = 0;
  virtual void SetFocus() = 0;
  virtual bool Focused() = 0;
  virtual void Repaint() = 0;
};

class TControl : public TObject {
 public:
  TControl(TControl* parent, String name);
  ~TControl() override;

  const String& Name() const { return name_; }
  TControl* Parent() const { return parent_; }
  const std::vector<TControl*>& Children() const { return children_; }
  TForm* Form();  // the form this control sits on
  // The children as their windows are stacked, top first: the ones that are windows of
  // their own in the class library by TabOrder, then the ones drawn on the parent, the
  // last declared on top. Tab visits them in this order.
  std::vector<TControl*> StackingOrder() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const String& Caption() const { return caption_; }
  void SetCaption(const String& v);
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  void SetFontColor(TColor color);
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int v) { tabOrder_ = v; }

  virtual TControlKind Kind() const { return TControlKind::Panel; }
  virtual bool CanFocus() const { return false; }
  void SetFocus();
  bool Focused() const;
  void Repaint();

  // The control's window, from when its form's windows are made; none natively.
  ControlWindow* Window() const { return window_.get(); }
  void AttachWindow(std::unique_ptr<ControlWindow> window);  // null: the window goes

 protected:
  // A control that sizes itself to its text does it here: its window, text or font is new.
  virtual void AdjustSize() {}

 private:
  TControl* parent_;
  String name_;
  std::vector<TControl*> children_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  String caption_;
  int tag_ = 0;
  TFont font_;
  int tabOrder_ = 0;
  std::unique_ptr<ControlWindow> window_;
};

class TPanel : public TControl {
 public:
  using TControl::TControl;
};

class TGroupBox : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::GroupBox; }
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::Label; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }

 protected:
  // With AutoSize the width follows the text at once, in the font the window really got.
  void AdjustSize() override;

 private:
  bool autoSize_ = true;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::Image; }
  String Picture;  // resource name of the picture (an icon of the build)
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::Button; }
  bool CanFocus() const override { return Visible() && Enabled(); }
  TNotifyEvent OnClick;
  void Click();  // what a user's click does
};

class TPaintBox : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::PaintBox; }
  TNotifyEvent OnPaint;
  // Valid during OnPaint only.
  TCanvas* Canvas() const { return canvas_; }
  // The window (or a test) paints: binds the canvas, raises OnPaint, unbinds it.
  void Paint(TCanvas& canvas);

 private:
  TCanvas* canvas_ = nullptr;
};

// Horizontal bar from 0 to 100 that prints its percentage. Its caption is the text it
// prints ("42%"), so that a screen reader finds the percentage in its window text.
class TGauge : public TControl {
 public:
  TGauge(TControl* parent, String name);
  TControlKind Kind() const override { return TControlKind::Gauge; }
  int Progress() const { return progress_; }
  // Clamped into 0..100; redrawn only when the shown value changes.
  void SetProgress(int v);
  TColor ForeColor = clBlack;
  TColor BackColor = clWhite;

 private:
  int progress_ = 0;
};

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Its Width and Height are those of its client area; the frame comes on top.
class TForm : public TControl {
 public:
  explicit TForm(String name);
  ~TForm() override;

  TControlKind Kind() const override { return TControlKind::Form; }

  // The screen resolution the form's layout has been scaled to (the design's until then):
  // what its controls draw at fixed design places scales with it.
  int PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int dpi) { pixelsPerInch_ = dpi; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseQueryEvent OnCloseQuery;

  // Asks to close: runs OnCloseQuery (when bound); a granted close hides the form and,
  // for the main form, ends the message loop.
  void Close();
  bool Closed() const { return closed_; }

  // Called by the window backend when the window is first shown.
  void DoShow();

  // Runs an event handler of the form or of one of its controls through the application
  // that made the form: an exception that leaves it gets the default report.
  void Dispatch(const std::function<void()>& handler);

 private:
  friend class TApplication;
  TApplication* application_ = nullptr;
  bool closed_ = false;
  int pixelsPerInch_ = kDesignDpi;
};

// Scales the form, its controls and fonts from the design resolution to `dpi`, once, before
// its windows are made, and keeps `dpi` as the form's PixelsPerInch for what is drawn at
// design places.
void ScaleControls(TForm& form, int dpi);

// What the application object needs of the windowing system. The exe binds the Win32
// one; native tests bind a fake that answers message boxes from a script.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Makes what every window needs. A failure is kept, and raised by CreateWindows.
  virtual void Initialize() = 0;
  virtual void Finalize() = 0;  // undoes Initialize
  // Gives the form and every control its window, or leaves all without one and raises
  // Exception.
  virtual void CreateWindows(TForm& form) = 0;
  // Shows the form and runs the message loop until it has closed. `title` names the
  // application's window.
  virtual void Run(TForm& mainForm, const String& title) = 0;
  virtual void FormClosed(TForm& form) = 0;  // hides it
  virtual int MessageBox(const String& text, const String& caption, std::uint32_t flags) = 0;
  virtual Handle WindowHandle() = 0;  // the application's window
};

class TApplication : public TObject {
 public:
  explicit TApplication(WindowBackend& backend);
  ~TApplication() override;

  void Initialize();
  const String& Title() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }

  // Creates the form; the first one becomes the main form. `ref` is set before the
  // form's OnCreate runs. A form that cannot be built, or whose windows cannot be made,
  // gets the default report; Run then shows nothing.
  template <class T>
  void CreateForm(T*& ref) {
    std::unique_ptr<T> form;
    Dispatch([&form] { form = std::make_unique<T>(); });
    if (!form) return;
    ref = form.get();
    AddForm(std::move(form));
  }
  void Run();
  int MessageBox(const String& text, const String& caption, std::uint32_t flags);
  Handle WindowHandle();
  TForm* MainForm() const { return mainForm_; }
  WindowBackend& Backend() { return backend_; }

  // Runs an event handler: an exception that leaves it gets the default report (an error
  // box with its message, titled with the application's title); the handler's caller
  // carries on.
  void Dispatch(const std::function<void()>& handler);
  void HandleException(const Exception& e);
  // The same report for an exception caught elsewhere (the one that ended a worker, say).
  void HandleException(const std::exception_ptr& e);

 private:
  void AddForm(std::unique_ptr<TForm> form);

  WindowBackend& backend_;
  String title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

// The application object, set while one exists.
extern TApplication* Application;
