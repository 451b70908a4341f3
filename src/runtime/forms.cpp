#include "runtime/forms.h"

#include <algorithm>
#include <exception>

TApplication* Application = nullptr;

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

void TControl::NotifyChanged() {
  if (peer_) peer_->Changed(*this);
}

void TControl::SetLeft(int v) {
  if (left_ == v) return;
  left_ = v;
  NotifyChanged();
}

void TControl::SetWidth(int v) {
  if (width_ == v) return;
  width_ = v;
  NotifyChanged();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  NotifyChanged();
}

void TControl::SetVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  NotifyChanged();
}

void TControl::SetEnabled(bool v) {
  if (enabled_ == v) return;
  enabled_ = v;
  NotifyChanged();
}

void TControl::SetCaption(const String& v) {
  if (caption_ == v) return;
  caption_ = v;
  NotifyChanged();
}

void TControl::SetTag(int v) { tag_ = v; }

void TControl::SetFont(const TFont& font) {
  font_ = font;
  NotifyChanged();
}

void TControl::SetFontColor(TColor color) {
  if (font_.Color == color) return;
  font_.Color = color;
  NotifyChanged();
}

void TControl::SetFocus() {
  if (TForm* form = Form()) form->SetActiveControl(this);
  if (peer_) peer_->SetFocus();
}

bool TControl::Focused() {
  TForm* form = Form();
  return form && form->ActiveControl() == this;
}

void TControl::Repaint() {
  if (peer_) peer_->Repaint();
}

void TControl::AttachPeer(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }

void TLabel::SetCaption(const String& v) {
  // The backend measures the text and sets the width in Changed(); natively a test
  // backend may do the same. Either way the new width is there when this returns.
  TControl::SetCaption(v);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TPaintBox::Paint(TCanvas& canvas) {
  canvas_ = &canvas;
  try {
    if (OnPaint) OnPaint(this);
  } catch (...) {
    canvas_ = nullptr;
    throw;
  }
  canvas_ = nullptr;
}

void TGauge::SetProgress(int v) {
  v = std::clamp(v, 0, 100);
  if (progress_ == v) return;
  progress_ = v;
  NotifyChanged();
}

// A form is hidden until the backend first shows it.
TForm::TForm(String name) : TControl(nullptr, std::move(name)) { SetVisible(false); }
TForm::~TForm() = default;

void TForm::Close() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  closed_ = true;
  if (Application) Application->Backend().FormClosed(*this);
}

void TForm::SetActiveControl(TControl* control) { activeControl_ = control; }

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

TApplication::TApplication(WindowBackend& backend) : backend_(backend) { Application = this; }

TApplication::~TApplication() {
  forms_.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { backend_.Initialize(); }

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& f = *form;
  forms_.push_back(std::move(form));
  if (!mainForm_) mainForm_ = &f;
  if (f.OnCreate) Dispatch([&f] { f.OnCreate(&f); });
  backend_.CreateWindows(f);
}

void TApplication::Run() {
  if (mainForm_) backend_.Run(*mainForm_);
}

int TApplication::MessageBox(const String& text, const String& caption, std::uint32_t flags) {
  return backend_.MessageBox(text, caption, flags);
}

Handle TApplication::WindowHandle() { return backend_.WindowHandle(); }

String TApplication::ExeName() const { return os().kernel->GetModuleFileNameA(); }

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

void TApplication::HandleException(const Exception& e) {
  backend_.MessageBox(e.Message(), title_, MB_OK | MB_ICONERROR);
}
