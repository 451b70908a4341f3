// The wizard form's resource: the form's settings and every control with its parent,
// bounds, texts, font, visibility, tab order and handlers, declared in one table. The
// constructor builds the controls from it and binds the handlers by name, so the layout
// reads in one place instead of being spread through code.
#include <cstring>

#include "wizard/frm_install.h"

TfrmInstall* frmInstall = nullptr;

namespace {

// What a control takes from the table. A null font means the parent's font.
struct FontSpec {
  const char* name;
  int height;
  bool bold;
  bool italic;
  TColor color;
};

using Creator = TControl* (*)(TfrmInstall& form, TControl* parent, const char* name);

constexpr int kNoTabOrder = -1;  // a control that takes no focus has no place in tab order

struct ControlSpec {
  const char* name;
  Creator create;
  const char* parent;  // "" for the form
  int left, top, width, height;
  const char* caption;
  const FontSpec* font;
  bool visible;
  int tabOrder;
  TAlign align;
  int tag;
  const char* onClick;  // handler names, "" for none
  const char* onPaint;
  const char* picture;  // icon resource of an image
};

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

struct FormSpec {
  const char* name;
  const char* caption;
  int clientWidth, clientHeight;
  FontSpec font;
  const char* onCreate;
  const char* onShow;
  const char* onCloseQuery;
};

constexpr FontSpec kFormFont{"MS Sans Serif", -11, false, false, clWindowText};

// name, caption, client width and height, font, OnCreate, OnShow, OnCloseQuery
constexpr FormSpec kForm{"frmInstall", "Install",    492,        325,
                         kFormFont,    "FormCreate", "FormShow", "FormCloseQuery"};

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

// A handler name the form does not have is a defect of the table, found by the layout
// test: the event simply stays unbound.
TNotifyEvent BindNotify(TfrmInstall& form, const char* name) {
  if (!*name) return nullptr;
  for (const NamedNotify& h : kNotifyHandlers) {
    if (std::strcmp(h.name, name) == 0) {
      NotifyMethod method = h.method;
      return [&form, method](TObject* Sender) { (form.*method)(Sender); };
    }
  }
  return nullptr;
}

TCloseQueryEvent BindCloseQuery(TfrmInstall& form, const char* name) {
  for (const NamedCloseQuery& h : kCloseQueryHandlers) {
    if (std::strcmp(h.name, name) == 0) {
      CloseQueryMethod method = h.method;
      return [&form, method](TObject* Sender, bool& CanClose) { (form.*method)(Sender, CanClose); };
    }
  }
  return nullptr;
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

TfrmInstall::TfrmInstall() : TForm(kForm.name) {
  SetCaption(kForm.caption);
  SetBounds(0, 0, kForm.clientWidth, kForm.clientHeight);
  SetFont(MakeFont(kForm.font));

  for (const ControlSpec& row : kControls) {
    TControl* parent = *row.parent ? FindControl(*this, row.parent) : this;
    TControl* control = row.create(*this, parent, row.name);
    control->SetBounds(row.left, row.top, row.width, row.height);
    control->SetFont(row.font ? MakeFont(*row.font) : parent->Font());
    control->SetCaption(row.caption);
    control->SetVisible(row.visible);
    if (row.tabOrder != kNoTabOrder) control->SetTabOrder(row.tabOrder);
    control->SetAlign(row.align);
    control->SetTag(row.tag);
    switch (control->Kind()) {
      case TControlKind::Button:
        static_cast<TButton*>(control)->OnClick = BindNotify(*this, row.onClick);
        break;
      case TControlKind::PaintBox:
        static_cast<TPaintBox*>(control)->OnPaint = BindNotify(*this, row.onPaint);
        break;
      case TControlKind::Image:
        static_cast<TImage*>(control)->Picture = row.picture;
        break;
      default:
        break;
    }
  }

  OnCreate = BindNotify(*this, kForm.onCreate);
  OnShow = BindNotify(*this, kForm.onShow);
  OnCloseQuery = BindCloseQuery(*this, kForm.onCloseQuery);
}

// The fields go in reverse declaration order, so every control is destroyed before its
// parent and can still leave the parent's list of children.
TfrmInstall::~TfrmInstall() {
  if (frmInstall == this) frmInstall = nullptr;
}
