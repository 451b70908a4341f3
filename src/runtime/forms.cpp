/*
 * Keeps a tree of controls as plain state and mirrors each change to a control's window once one
 * is attached. Controls link themselves into their parent on construction and out of it on
 * destruction. The application object owns the forms: adding one runs its OnCreate, then has the
 * backend make its windows, and Run hands the first form to the backend. Handlers that go through
 * Dispatch have their exceptions shown in an error box.
 */
#include "runtime/forms.h"

#include <algorithm>
#include <exception>

TApplication* Application = nullptr;

namespace {

// Controls that are windows of their own in the class library, and so have a tab order, as
// opposed to the ones drawn on their parent.
bool IsWindowed(TControlKind kind) {
  return kind == TControlKind::Form || kind == TControlKind::Panel ||
         kind == TControlKind::Button || kind == TControlKind::GroupBox;
}

}  // namespace

// The parent keeps a plain pointer, not ownership, and must outlive the child, whose destructor
// reaches back into it. Controls that are members of a form class meet this, as members are
// destroyed before the base. Construction order becomes the order of Children().
TControl::TControl(TControl* parent, String name) : parent_(parent), name_(std::move(name)) {
  if (parent_) parent_->children_.push_back(this);
}

TControl::~TControl() {
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

TForm* TControl::Form() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return c->Kind() == TControlKind::Form ? static_cast<TForm*>(c) : nullptr;
}

std::vector<TControl*> TControl::StackingOrder() const {
  std::vector<TControl*> order;
  // Each windowed one behind those of its tab order or a lower one: equal ones keep their
  // declaration order.
  for (TControl* child : children_) {
    if (!IsWindowed(child->Kind())) continue;
    // Insertion from the back, stepping only over strictly greater orders, keeps equal ones
    // stable. Controls A, B, C, D with tab orders 2, 0, 2, 1 end up as B, D, A, C.
    auto at = order.end();
    while (at != order.begin() && (*(at - 1))->TabOrder() > child->TabOrder()) --at;
    order.insert(at, child);
  }
  for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
    if (!IsWindowed((*child)->Kind())) order.push_back(*child);
  }
  return order;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left_ == left && top_ == top && width_ == width && height_ == height) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (window_) window_->SetBounds(left, top, width, height);
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  if (window_) window_->SetVisible(v);
}

void TControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  if (window_) window_->SetEnabled(v);
}

void TControl::SetCaption(const String& v) {
  if (caption_ == v) return;
  caption_ = v;
  // The window needs the new text, and caption_ must be stored, before AdjustSize, because a label
  // measures Caption() there.
  if (window_) window_->SetText(v);
  AdjustSize();
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  // The window gets the font first, since AdjustSize measures with the window's font. A mere
  // colour change in SetFontColor leaves widths alone and skips that step.
  if (window_) window_->SetFont(font);
  AdjustSize();
}

void TControl::SetFontColor(TColor color) {
  if (font_.Color == color) return;
  font_.Color = color;
  if (window_) window_->SetFont(font_);
}

void TControl::SetFocus() {
  if (window_) window_->SetFocus();
}

bool TControl::Focused() const { return window_ && window_->Focused(); }

void TControl::Repaint() {
  if (window_) window_->Repaint();
}

void TControl::AttachWindow(std::unique_ptr<ControlWindow> window) {
  // Any earlier window is destroyed here. The stored properties are not pushed to the new one;
  // only the size is adjusted, which does nothing for a label when the window is null.
  window_ = std::move(window);
  AdjustSize();
}

void TLabel::AdjustSize() {
  // SetWidth ends in SetBounds, which never calls AdjustSize, so this cannot recurse. Without a
  // window there is nothing to measure with and the width stays as set.
  if (autoSize_ && Window()) SetWidth(Window()->TextWidth(Caption()));
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TPaintBox::Paint(TCanvas& canvas) {
  canvas_ = &canvas;
  try {
    if (OnPaint) OnPaint(this);
  } catch (...) {
    // Unbinds on the failing path too, so Canvas() never points at a surface whose painting has
    // ended; the exception still reaches the caller.
    canvas_ = nullptr;
    throw;
  }
  canvas_ = nullptr;
}

TGauge::TGauge(TControl* parent, String name) : TControl(parent, std::move(name)) {
  // SetProgress(0) on a new gauge returns early because progress_ is already 0, so the first
  // caption has to be set here.
  SetCaption("0%");
}

void TGauge::SetProgress(int v) {
  // Clamping comes before the comparison: 130 becomes 100 and shows "100%", and a following 250
  // changes nothing.
  v = std::clamp(v, 0, 100);
  if (progress_ == v) return;
  progress_ = v;
  SetCaption(std::to_string(v) + "%");
}

// A form is hidden until the backend first shows it.
TForm::TForm(String name) : TControl(nullptr, std::move(name)) { SetVisible(false); }
TForm::~TForm() = default;

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  // Set before the backend is told, so Closed() is already true inside FormClosed. A handler that
  // clears canClose leaves the form untouched.
  closed_ = true;
  if (application_) application_->Backend().FormClosed(*this);
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

namespace {

// Works on the current values, not on a kept design layout, so scaling a control twice compounds.
// Children are scaled one by one because each holds its own font.
void ScaleControl(TControl& control, int dpi) {
  auto scale = [dpi](int v) { return ScaleToDpi(v, dpi); };
  control.SetBounds(scale(control.Left()), scale(control.Top()), scale(control.Width()),
                    scale(control.Height()));
  TFont font = control.Font();
  font.Height = scale(font.Height);
  control.SetFont(font);
  for (TControl* child : control.Children()) ScaleControl(*child, dpi);
}

}  // namespace

void ScaleControls(TForm& form, int dpi) {
  if (dpi == kDesignDpi) return;
  ScaleControl(form, dpi);
  form.SetPixelsPerInch(dpi);
}

void TForm::Dispatch(const std::function<void()>& handler) {
  if (application_) {
    application_->Dispatch(handler);
  } else {
    handler();
  }
}

TApplication::TApplication(WindowBackend& backend) : backend_(backend) { Application = this; }

TApplication::~TApplication() {
  // The forms' controls own their windows, so they go before the backend undoes its set-up.
  forms_.clear();
  backend_.Finalize();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { backend_.Initialize(); }

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& f = *form;
  // Must precede OnCreate, so that a handler which calls Close or Dispatch on the form already
  // reaches the application.
  f.application_ = this;
  forms_.push_back(std::move(form));
  if (!mainForm_) mainForm_ = &f;
  // Two separate dispatches: when OnCreate throws, the error is reported and the windows are still
  // made. OnCreate runs before they exist, so its setters change only the stored properties.
  if (f.OnCreate) Dispatch([&f] { f.OnCreate(&f); });
  Dispatch([this, &f] { backend_.CreateWindows(f); });
}

void TApplication::Run() {
  if (mainForm_) backend_.Run(*mainForm_, title_);
}

int TApplication::MessageBox(const String& text, const String& caption, std::uint32_t flags) {
  return backend_.MessageBox(text, caption, flags);
}

Handle TApplication::WindowHandle() { return backend_.WindowHandle(); }

void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    HandleException(e);
  } catch (const std::exception& e) {
    // The run-time's own (out of memory, say) are reported the same way, by their text.
    HandleException(Exception(e.what()));
  }
}

// The pointer must not be null, as rethrowing a null one is undefined. Rethrowing is how the type
// is recovered; one that matches neither class gets a fixed text.
void TApplication::HandleException(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const Exception& x) {
    HandleException(x);
  } catch (const std::exception& x) {
    HandleException(Exception(x.what()));
  } catch (...) {
    HandleException(Exception("An exception of an unknown kind"));
  }
}

void TApplication::HandleException(const Exception& e) {
  backend_.MessageBox(e.Message(), title_, MB_OK | MB_ICONERROR);
}
