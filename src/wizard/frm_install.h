// The wizard form: the program's only window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "copy/operations.h"
#include "runtime/forms.h"

// Stage values of FStage.
constexpr int stWelcome = 0;
constexpr int stNoHost = 1;  // transient inside one run of NextStage
constexpr int stCopying = 2;
constexpr int stFinal = 3;

class TfrmInstall;

// The form's resource (frm_install_layout.cpp): its settings, and every control with its
// parent, bounds, texts, font, visibility, tab order and handlers. Handlers are named.
struct FontSpec {
  const char* name;
  int height;
  bool bold;
  bool italic;
  TColor color;
};

struct ControlSpec {
  const char* name;
  TControl* (*create)(TfrmInstall& form, TControl* parent, const char* name);
  const char* parent;  // "" for the form
  int left, top, width, height;
  const char* caption;
  const FontSpec* font;  // null: the parent's font
  bool visible;
  int tabOrder;  // kNoTabOrder for a control that takes no focus
  TAlign align;
  int tag;
  const char* onClick;  // handler names, "" for none
  const char* onPaint;
  const char* picture;  // icon resource of an image
};
constexpr int kNoTabOrder = -1;

struct FormSpec {
  const char* name;
  const char* caption;
  int clientWidth, clientHeight;
  FontSpec font;
  const char* onCreate;
  const char* onShow;
  const char* onCloseQuery;
  const ControlSpec* controls;  // in declaration order, every parent before its children
  std::size_t controlCount;
};

extern const FormSpec kFrmInstallResource;

class TfrmInstall : public TForm {
 public:
  // Builds the controls from `resource` and binds its handlers by name. Raises Exception
  // for a name the form does not have: such a form is not made at all.
  explicit TfrmInstall(const FormSpec& resource = kFrmInstallResource);
  ~TfrmInstall() override;

  // Controls, in declaration order. The form owns them.
  std::unique_ptr<TPanel> pnlMain;
  std::unique_ptr<TButton> btnNext;
  std::unique_ptr<TButton> btnCancel;
  std::unique_ptr<TLabel> lblCaption;
  std::unique_ptr<TImage> imgLabel;
  std::unique_ptr<TPanel> pnlProgress;
  std::unique_ptr<TGroupBox> gbxProgress;
  std::unique_ptr<TGauge> gProgress;
  std::unique_ptr<TPaintBox> pb;
  std::unique_ptr<TButton> btnDownLoad;
  std::unique_ptr<TButton> btnHomePage;
  std::unique_ptr<TLabel> Label2;
  std::unique_ptr<TLabel> Label3;

  // Handlers bound by name in the layout table.
  void btnCancelClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void btnNextClick(TObject* Sender);
  void btnDownLoadClick(TObject* Sender);
  void btnHomePageClick(TObject* Sender);
  void pbPaint(TObject* Sender);
  void FormShow(TObject* Sender);

  // Stage engine.
  void NextStage();
  bool TargetAccessDenied();
  void OperationsTerminate(TObject* Sender);

  // Window handlers for the copy worker's events.
  void OperationsProgress(TObject* Sender, std::int32_t Percent);
  void OperationsError(TObject* Sender, std::uint32_t Code, const String& Caption);
  void ShowSystemError(bool Show, std::uint32_t Code, String Caption, String Prefix, String& Text);

  std::int32_t FStage = stWelcome;
  TOperations* FOperations = nullptr;  // lives until the process ends; never freed here
  bool FInstalled = false;
  const char* FMessageText = nullptr;  // one of the constant page texts
};

// The application's single instance of the form.
extern TfrmInstall* frmInstall;

// Write probes of the first target file.
bool CanOpenForWrite(const char* path);
bool CanCreateForWrite(const char* path);
