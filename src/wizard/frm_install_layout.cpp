// The wizard form's resource: the form's settings and every control with its parent,
// bounds, texts, font, visibility, tab order and handlers, declared in one table. The
// constructor builds the controls from it and binds the handlers by name, so the layout
// reads in one place instead of being spread through code.
#include <cstring>
#include <iterator>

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

// Declaration order; every parent comes before its children.
const ControlSpec kControls[] = {
    // name, class, parent, left, top, width, height, caption, font, visible, tab order,
    // align, tag, OnClick, OnPaint, picture
    {"pnlMain", &Create<TPanel, &TfrmInstall::pnlMain>, "", 0, 0, 492, 290, "", nullptr, true, 0,
     TAlign::alTop, 0, "", "", ""},
    {"btnNext", &Create<TButton, &TfrmInstall::btnNext>, "", 320, 297, 75, 25, "&Next", nullptr,
     true, 1, TAlign::alNone, 0, "btnNextClick", "", ""},
    {"btnCancel", &Create<TButton, &TfrmInstall::btnCancel>, "", 408, 297, 75, 25, "Cancel",
     nullptr, true, 2, TAlign::alNone, 0, "btnCancelClick", "", ""},
    {"lblCaption", &Create<TLabel, &TfrmInstall::lblCaption>, "pnlMain", 104, 20, 241, 23, "",
     &kCaptionFont, true, kNoTabOrder, TAlign::alNone, 0, "", "", ""},
    {"imgLabel", &Create<TImage, &TfrmInstall::imgLabel>, "pnlMain", 64, 16, 32, 32, "", nullptr,
     true, kNoTabOrder, TAlign::alNone, 0, "", "", "IMGLABEL"},
    {"pnlProgress", &Create<TPanel, &TfrmInstall::pnlProgress>, "pnlMain", 8, 56, 476, 224, "",
     nullptr, true, 0, TAlign::alNone, 0, "", "", ""},
    {"gbxProgress", &Create<TGroupBox, &TfrmInstall::gbxProgress>, "pnlProgress", 9, 160, 457, 49,
     "Copy files progress", &kProgressFont, false, 0, TAlign::alNone, 0, "", "", ""},
    {"gProgress", &Create<TGauge, &TfrmInstall::gProgress>, "gbxProgress", 8, 20, 441, 20, "",
     nullptr, true, kNoTabOrder, TAlign::alNone, 0, "", "", ""},
    {"pb", &Create<TPaintBox, &TfrmInstall::pb>, "pnlProgress", 1, 1, 474, 160, "", &kPaintBoxFont,
     true, kNoTabOrder, TAlign::alTop, 22, "", "pbPaint", ""},
    {"btnDownLoad", &Create<TButton, &TfrmInstall::btnDownLoad>, "pnlProgress", 40, 184, 185, 25,
     "Download \"Fennick\"", nullptr, false, 1, TAlign::alNone, 0, "btnDownLoadClick", "", ""},
    {"btnHomePage", &Create<TButton, &TfrmInstall::btnHomePage>, "pnlProgress", 248, 184, 185, 25,
     "Torvane homepage", nullptr, false, 2, TAlign::alNone, 0, "btnHomePageClick", "", ""},
    {"Label2", &Create<TLabel, &TfrmInstall::Label2>, "pnlProgress", 128, 4, 85, 24, "Warning!",
     &kWarningFont, false, kNoTabOrder, TAlign::alNone, 0, "", "", ""},
    {"Label3", &Create<TLabel, &TfrmInstall::Label3>, "pnlProgress", 226, 14, 122, 13,
     "Installation aborted!!!", &kAbortedFont, false, kNoTabOrder, TAlign::alNone, 0, "", "", ""},
};

// The form's methods that a resource may name, in declaration order.
using NotifyMethod = void (TfrmInstall::*)(TObject*);
struct NamedNotify {
  const char* name;
  NotifyMethod method;
};
const NamedNotify kNotifyHandlers[] = {
    {"btnCancelClick", &TfrmInstall::btnCancelClick},
    {"FormCreate", &TfrmInstall::FormCreate},
    {"btnNextClick", &TfrmInstall::btnNextClick},
    {"btnDownLoadClick", &TfrmInstall::btnDownLoadClick},
    {"btnHomePageClick", &TfrmInstall::btnHomePageClick},
    {"pbPaint", &TfrmInstall::pbPaint},
    {"FormShow", &TfrmInstall::FormShow},
};

using CloseQueryMethod = void (TfrmInstall::*)(TObject*, bool&);
struct NamedCloseQuery {
  const char* name;
  CloseQueryMethod method;
};
const NamedCloseQuery kCloseQueryHandlers[] = {
    {"FormCloseQuery", &TfrmInstall::FormCloseQuery},
};

// A handler or parent the form does not have, or an event the control does not have: a
// defect of the resource, which would otherwise leave an event silently unbound.
[[noreturn]] void Unbound(const FormSpec& form, const char* owner, const char* event,
                          const char* name) {
  throw Exception(String(form.name) + ": " + owner + "." + event + " cannot be bound to \"" + name +
                  "\".");
}

// The event bound to the handler `name` ("" for none).
TNotifyEvent BindNotify(TfrmInstall& form, const FormSpec& layout, const char* owner,
                        const char* event, const char* name) {
  if (!*name) return nullptr;
  for (const NamedNotify& h : kNotifyHandlers) {
    if (std::strcmp(h.name, name) == 0) {
      NotifyMethod method = h.method;
      return [&form, method](TObject* Sender) { (form.*method)(Sender); };
    }
  }
  Unbound(layout, owner, event, name);
}

TCloseQueryEvent BindCloseQuery(TfrmInstall& form, const FormSpec& layout, const char* name) {
  if (!*name) return nullptr;
  for (const NamedCloseQuery& h : kCloseQueryHandlers) {
    if (std::strcmp(h.name, name) == 0) {
      CloseQueryMethod method = h.method;
      return [&form, method](TObject* Sender, bool& CanClose) { (form.*method)(Sender, CanClose); };
    }
  }
  Unbound(layout, layout.name, "OnCloseQuery", name);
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

TControl* FindControl(TControl& root, const char* name) {
  if (root.Name() == name) return &root;
  for (TControl* child : root.Children()) {
    if (TControl* found = FindControl(*child, name)) return found;
  }
  return nullptr;
}

}  // namespace

const FormSpec kFrmInstallResource{"frmInstall", "Install",           492,        325,
                                   kFormFont,    "FormCreate",        "FormShow", "FormCloseQuery",
                                   kControls,    std::size(kControls)};

TfrmInstall::TfrmInstall(const FormSpec& resource) : TForm(resource.name) {
  SetCaption(resource.caption);
  SetBounds(0, 0, resource.clientWidth, resource.clientHeight);
  SetFont(MakeFont(resource.font));

  for (std::size_t i = 0; i < resource.controlCount; ++i) {
    const ControlSpec& row = resource.controls[i];
    TControl* parent = *row.parent ? FindControl(*this, row.parent) : this;
    if (!parent) Unbound(resource, row.name, "Parent", row.parent);
    TControl* control = row.create(*this, parent, row.name);
    control->SetBounds(row.left, row.top, row.width, row.height);
    control->SetFont(row.font ? MakeFont(*row.font) : parent->Font());
    if (*row.caption) control->SetCaption(row.caption);
    control->SetVisible(row.visible);
    if (row.tabOrder != kNoTabOrder) control->SetTabOrder(row.tabOrder);
    control->SetAlign(row.align);
    control->SetTag(row.tag);
    const TControlKind kind = control->Kind();
    if (kind == TControlKind::Button) {
      static_cast<TButton*>(control)->OnClick =
          BindNotify(*this, resource, row.name, "OnClick", row.onClick);
    } else if (*row.onClick) {
      Unbound(resource, row.name, "OnClick", row.onClick);
    }
    if (kind == TControlKind::PaintBox) {
      static_cast<TPaintBox*>(control)->OnPaint =
          BindNotify(*this, resource, row.name, "OnPaint", row.onPaint);
    } else if (*row.onPaint) {
      Unbound(resource, row.name, "OnPaint", row.onPaint);
    }
    if (kind == TControlKind::Image) static_cast<TImage*>(control)->Picture = row.picture;
  }

  OnCreate = BindNotify(*this, resource, resource.name, "OnCreate", resource.onCreate);
  OnShow = BindNotify(*this, resource, resource.name, "OnShow", resource.onShow);
  OnCloseQuery = BindCloseQuery(*this, resource, resource.onCloseQuery);
}

// The fields go in reverse declaration order, so every control is destroyed before its
// parent and can still leave the parent's list of children.
TfrmInstall::~TfrmInstall() {
  if (frmInstall == this) frmInstall = nullptr;
}
