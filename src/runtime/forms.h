// Forms and controls of our class library. Controls are plain objects that hold their
// properties; when a window backend is attached (the exe), each mirrors them into its
// child window through its peer. Natively they are just state that tests read.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/classes.h"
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

class TControl;
class TForm;

// The window behind a control (the exe's backend). Natively there is none.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  virtual void Changed(TControl& control) = 0;  // any property of the control changed
  virtual void SetFocus() = 0;
  virtual void Repaint() = 0;
};

enum class TAlign { alNone, alTop };

// Which of the library's control classes a control is, for code that treats them apart
// (the window backend makes a window of the matching kind). A class derived from one of
// them keeps its kind; a plain control counts as a panel.
enum class TControlKind { Panel, Form, Button, Label, GroupBox, Image, PaintBox, Gauge };

class TControl : public TObject {
 public:
  TControl(TControl* parent, String name);
  ~TControl() override;

  const String& Name() const { return name_; }
  TControl* Parent() const { return parent_; }
  const std::vector<TControl*>& Children() const { return children_; }
  TForm* Form();  // the form this control sits on

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v);
  void SetWidth(int v);
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const String& Caption() const { return caption_; }
  virtual void SetCaption(const String& v);
  int Tag() const { return tag_; }
  void SetTag(int v);
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  void SetFontColor(TColor color);
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int v) { tabOrder_ = v; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a) { align_ = a; }

  virtual TControlKind Kind() const { return TControlKind::Panel; }
  virtual bool CanFocus() const { return false; }
  void SetFocus();
  bool Focused();
  void Repaint();

  ControlPeer* Peer() const { return peer_.get(); }
  void AttachPeer(std::unique_ptr<ControlPeer> peer);

 protected:
  void NotifyChanged();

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
  TAlign align_ = TAlign::alNone;
  std::unique_ptr<ControlPeer> peer_;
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
  // With AutoSize the width follows the text at once.
  void SetCaption(const String& v) override;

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
  // The backend (or a test) paints: binds the canvas, raises OnPaint, unbinds it.
  void Paint(TCanvas& canvas);

 private:
  TCanvas* canvas_ = nullptr;
};

// Horizontal bar from MinValue to MaxValue that prints its percentage.
class TGauge : public TControl {
 public:
  using TControl::TControl;
  TControlKind Kind() const override { return TControlKind::Gauge; }
  int Progress() const { return progress_; }
  // Clamped into 0..100; redrawn only when the shown value changes.
  void SetProgress(int v);
  int PercentDone() const { return progress_; }
  TColor ForeColor = clBlack;
  TColor BackColor = clWhite;

 private:
  int progress_ = 0;
};

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TControl {
 public:
  explicit TForm(String name);
  ~TForm() override;

  TControlKind Kind() const override { return TControlKind::Form; }

  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TCloseQueryEvent OnCloseQuery;

  // Asks to close: runs OnCloseQuery (when bound); a granted close hides the form and,
  // for the main form, ends the message loop.
  void Close();
  bool Closed() const { return closed_; }

  TControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TControl* control);  // the backend reports the user's focus moves

  // Called by the backend when the window is first shown.
  void DoShow();

 private:
  bool closed_ = false;
  TControl* activeControl_ = nullptr;
};

// What the application object needs of the windowing system. The exe binds the Win32
// one; native tests bind a fake that answers message boxes from a script.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void Initialize() = 0;
  virtual void CreateWindows(TForm& form) = 0;  // attaches peers to the form and its controls
  virtual void Run(TForm& mainForm) = 0;        // shows it; returns when it has closed
  virtual void FormClosed(TForm& form) = 0;     // hide, and end the loop for the main form
  virtual int MessageBox(const String& text, const String& caption, std::uint32_t flags) = 0;
  virtual Handle WindowHandle() = 0;  // the application's window
  virtual void ProcessMessages() = 0;
};

class TApplication : public TObject {
 public:
  explicit TApplication(WindowBackend& backend);
  ~TApplication() override;

  void Initialize();
  const String& Title() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }

  // Creates the form; the first one becomes the main form. `ref` is set before the
  // form's OnCreate runs.
  template <class T>
  void CreateForm(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    AddForm(std::move(form));
  }
  void Run();
  int MessageBox(const String& text, const String& caption, std::uint32_t flags);
  Handle WindowHandle();
  String ExeName() const;
  TForm* MainForm() const { return mainForm_; }
  WindowBackend& Backend() { return backend_; }

  // Runs an event handler: an exception that leaves it gets the default report (an error
  // box with its message, titled with the application's title); the handler's caller
  // carries on.
  void Dispatch(const std::function<void()>& handler);
  void HandleException(const Exception& e);

 private:
  void AddForm(std::unique_ptr<TForm> form);

  WindowBackend& backend_;
  String title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

// The application object, set while one exists.
extern TApplication* Application;
