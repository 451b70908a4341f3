// The wizard form: the program's only window.
#pragma once
#include <cstdint>
#include <memory>

#include "copy/operations.h"
#include "runtime/forms.h"

// Stage values of FStage.
constexpr int stWelcome = 0;
constexpr int stNoHost = 1;  // transient inside one run of NextStage
constexpr int stCopying = 2;
constexpr int stFinal = 3;

class TfrmInstall : public TForm {
 public:
  TfrmInstall();  // builds the controls from the form's layout table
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
