// The wizard form's resource: the form's settings and every control with its parent,
// bounds, texts, font, visibility, tab order and handlers, declared in one table. The
// constructor builds the controls from it and binds the handlers, so the layout reads in
// one place instead of being spread through code.
#include <iterator>

#include "package/description.h"
#include "wizard/frm_install.h"

TfrmInstall* frmInstall = nullptr;

namespace {

// Binds a row to the form's field of that name, as a form resource binds its objects.
template <class T, std::unique_ptr<T> TfrmInstall::*Field>
TControl* Create(TfrmInstall& form, TControl* parent, const char* name) {
  form.*Field = std::make_unique<T>(parent, name);
  return (form.*Field).get();
}

constexpr FontSpec kCaptionFont{"Tahoma", -19, true, true, clWindowText};
constexpr FontSpec kPaintBoxFont{"MS Sans Serif", -11, true, false, clWindowText};
constexpr FontSpec kWarningFont{"MS Sans Serif", -19, true, false, clRed};
constexpr FontSpec kAbortedFont{"MS Sans Serif", -12, true, false, clBlack};
constexpr FontSpec kProgressFont{"MS Sans Serif", -11, true, false, clWindowText};

constexpr FontSpec kFormFont{"MS Sans Serif", -11, false, false, clWindowText};

using F = TfrmInstall;

// Declaration order; every parent comes before its children.
const ControlSpec kControls[] = {
    // name, class, parent, left, top, width, height, caption, font, visible, tab order,
    // tag, OnClick, OnPaint, picture
    {"pnlMain", &Create<TPanel, &F::pnlMain>, nullptr, 0, 0, 492, 290, "", nullptr, true, 0, 0,
     nullptr, nullptr, ""},
    {"btnNext", &Create<TButton, &F::btnNext>, nullptr, 320, 297, 75, 25, "&Next", nullptr, true, 1,
     0, &F::btnNextClick, nullptr, ""},
    {"btnCancel", &Create<TButton, &F::btnCancel>, nullptr, 408, 297, 75, 25, "Cancel", nullptr,
     true, 2, 0, &F::btnCancelClick, nullptr, ""},
    {"lblCaption", &Create<TLabel, &F::lblCaption>, &ControlField<&F::pnlMain>, 104, 20, 241, 23,
     "", &kCaptionFont, true, kNoTabOrder, 0, nullptr, nullptr, ""},
    {"imgLabel", &Create<TImage, &F::imgLabel>, &ControlField<&F::pnlMain>, 64, 16, 32, 32, "",
     nullptr, true, kNoTabOrder, 0, nullptr, nullptr, "IMGLABEL"},
    {"pnlProgress", &Create<TPanel, &F::pnlProgress>, &ControlField<&F::pnlMain>, 8, 56, 476, 224,
     "", nullptr, true, 0, 0, nullptr, nullptr, ""},
    {"gbxProgress", &Create<TGroupBox, &F::gbxProgress>, &ControlField<&F::pnlProgress>, 9, 160,
     457, 49, "Copy files progress", &kProgressFont, false, 0, 0, nullptr, nullptr, ""},
    {"gProgress", &Create<TGauge, &F::gProgress>, &ControlField<&F::gbxProgress>, 8, 20, 441, 20,
     "", nullptr, true, kNoTabOrder, 0, nullptr, nullptr, ""},
    {"pb", &Create<TPaintBox, &F::pb>, &ControlField<&F::pnlProgress>, 1, 1, 474, 160, "",
     &kPaintBoxFont, true, kNoTabOrder, 22, nullptr, &F::pbPaint, ""},
    {"btnDownLoad", &Create<TButton, &F::btnDownLoad>, &ControlField<&F::pnlProgress>, 40, 184, 185,
     25, "Download \"" TESSELIN_HOST_NAME "\"", nullptr, false, 1, 0, &F::btnDownLoadClick, nullptr,
     ""},
    {"btnHomePage", &Create<TButton, &F::btnHomePage>, &ControlField<&F::pnlProgress>, 248, 184,
     185, 25, TESSELIN_MAKER " homepage", nullptr, false, 2, 0, &F::btnHomePageClick, nullptr, ""},
    {"Label2", &Create<TLabel, &F::Label2>, &ControlField<&F::pnlProgress>, 128, 4, 85, 24,
     "Warning!", &kWarningFont, false, kNoTabOrder, 0, nullptr, nullptr, ""},
    {"Label3", &Create<TLabel, &F::Label3>, &ControlField<&F::pnlProgress>, 226, 14, 122, 13,
     "Installation aborted!!!", &kAbortedFont, false, kNoTabOrder, 0, nullptr, nullptr, ""},
};

// A parent not made before its child, or an event the control does not have: a defect of
// the resource, which would otherwise leave a control astray or an event silently unbound.
[[noreturn]] void Unbound(const FormSpec& form, const char* owner, const char* what) {
  throw Exception(String(form.name) + ": " + owner + "." + what);
}

TNotifyEvent Bind(TfrmInstall& form, NotifyMethod method) {
  if (!method) return nullptr;
  return [&form, method](TObject* Sender) { (form.*method)(Sender); };
}

TCloseQueryEvent Bind(TfrmInstall& form, CloseQueryMethod method) {
  if (!method) return nullptr;
  return [&form, method](TObject* Sender, bool& CanClose) { (form.*method)(Sender, CanClose); };
}

TFont MakeFont(const FontSpec& given) {
  TFont font;
  font.Name = given.name;
  font.Height = given.height;
  font.Bold = given.bold;
  font.Italic = given.italic;
  font.Color = given.color;
  return font;
}

}  // namespace

const FormSpec kFrmInstallResource{
    "frmInstall", "Install",           492,          325,
    kFormFont,    &F::FormCreate,      &F::FormShow, &F::FormCloseQuery,
    kControls,    std::size(kControls)};

TfrmInstall::TfrmInstall(const FormSpec& resource) : TForm(resource.name) {
  SetCaption(resource.caption);
  SetBounds(0, 0, resource.clientWidth, resource.clientHeight);
  SetFont(MakeFont(resource.font));

  for (std::size_t i = 0; i < resource.controlCount; ++i) {
    const ControlSpec& row = resource.controls[i];
    TControl* parent = row.parent ? row.parent(*this) : this;
    if (!parent) Unbound(resource, row.name, "Parent is not made before it.");
    TControl* control = row.create(*this, parent, row.name);
    control->SetBounds(row.left, row.top, row.width, row.height);
    control->SetFont(row.font ? MakeFont(*row.font) : parent->Font());
    if (*row.caption) control->SetCaption(row.caption);
    control->SetVisible(row.visible);
    if (row.tabOrder != kNoTabOrder) control->SetTabOrder(row.tabOrder);
    control->SetTag(row.tag);
    const TControlKind kind = control->Kind();
    if (kind == TControlKind::Button) {
      static_cast<TButton*>(control)->OnClick = Bind(*this, row.onClick);
    } else if (row.onClick) {
      Unbound(resource, row.name, "OnClick is no event of its class.");
    }
    if (kind == TControlKind::PaintBox) {
      static_cast<TPaintBox*>(control)->OnPaint = Bind(*this, row.onPaint);
    } else if (row.onPaint) {
      Unbound(resource, row.name, "OnPaint is no event of its class.");
    }
    if (kind == TControlKind::Image) static_cast<TImage*>(control)->Picture = row.picture;
  }

  OnCreate = Bind(*this, resource.onCreate);
  OnShow = Bind(*this, resource.onShow);
  OnCloseQuery = Bind(*this, resource.onCloseQuery);
}

// The fields go in reverse declaration order, so every control is destroyed before its
// parent and can still leave the parent's list of children.
TfrmInstall::~TfrmInstall() {
  if (frmInstall == this) frmInstall = nullptr;
}
