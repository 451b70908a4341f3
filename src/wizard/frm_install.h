// The wizard form: the program's only window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "copy/operations.h"
#include "runtime/forms.h"
#include "wizard/install_lock.h"

// Stage values of FStage.
constexpr int stWelcome = 0;
constexpr int stNoHost = 1;  // transient inside one run of NextStage
constexpr int stCopying = 2;
constexpr int stFinal = 3;

class TfrmInstall;

// The form's resource (frm_install_layout.cpp): its settings, and every control with its
// parent, bounds, texts, font, visibility, tab order and handlers. Parents and handlers
// are the form's members themselves, so that a misspelt one does not compile.
using NotifyMethod = void (TfrmInstall::*)(TObject* Sender);
using CloseQueryMethod = void (TfrmInstall::*)(TObject* Sender, bool& CanClose);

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
  TControl* (*parent)(TfrmInstall& form);  // the form's field; null for the form itself
  int left, top, width, height;
  const char* caption;
  const FontSpec* font;  // null: the parent's font
  bool visible;
  int tabOrder;  // kNoTabOrder for a control that takes no focus
  int tag;
  NotifyMethod onClick;  // null for none
  NotifyMethod onPaint;
  const char* picture;  // icon resource of an image
};
constexpr int kNoTabOrder = -1;

struct FormSpec {
  const char* name;
  const char* caption;
  int clientWidth, clientHeight;
  FontSpec font;
  NotifyMethod onCreate;
  NotifyMethod onShow;
  CloseQueryMethod onCloseQuery;
  const ControlSpec* controls;  // in declaration order, every parent before its children
  std::size_t controlCount;
};

extern const FormSpec kFrmInstallResource;

class TfrmInstall : public TForm {
 public:
  // Builds the controls from `resource` and binds its handlers. Raises Exception for a
  // parent not made before its child, or an event the control does not have: such a form
  // is not made at all.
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

  // Handlers bound in the layout table.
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
  // Takes the one-install-at-a-time lock, or says why not; false: no install now.
  bool InstallLockTaken();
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
  TInstallLock FInstallLock;           // taken on Next, held until the form goes with the process
};

// A row's parent: the form's field `Field` (&TfrmInstall::pnlMain, say).
template <auto Field>
TControl* ControlField(TfrmInstall& form) {
  return (form.*Field).get();
}

// The application's single instance of the form.
extern TfrmInstall* frmInstall;

// Write probes of the first target file.
bool CanOpenForWrite(const char* path);
bool CanCreateForWrite(const char* path);
