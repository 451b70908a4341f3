// The wizard's stage engine: what each page shows, and what Next, Cancel, closing the
// window and the end of the copy do.
#include <exception>

#include "package/description.h"
#include "package/package.h"
#include "runtime/os.h"
#include "wizard/frm_install.h"

namespace {

// The names as the texts quote them.
#define PLUGIN "\"" TESSELIN_PLUGIN_DISPLAY_NAME "\""
#define HOST "\"" TESSELIN_HOST_NAME "\""

const char kWelcomeText[] =
    "Welcome to the " PLUGIN " Setup program. This program will install " PLUGIN
    " on your computer. Click Next to continue or Cancel to quit from Setup program.";

// The two leading spaces and the double space before "find" belong to the text.
const char kWarningText[] =
    "  " PLUGIN " is a plugin and it require program " HOST ". If " HOST
    " is not installed on your computer or if you have old version of this program you can "
    "not install " PLUGIN
    ". If you want to continue installation you must download and "
    "install program - " HOST
    ". That program has size about 1.5 Mb and you can  find it on " TESSELIN_MAKER
    " homepage. Also you can directly download it if you press to the "
    "following button.";

const char kCopyText[] = "Files copy to selected disk.";

const char kFinalText[] =
    "Setup has finished installing the application on your computer. You may launch program " HOST
    " and run installed plugin " PLUGIN " from menu\\Plug-ins. Click Finish to continue.";

// The host's folder is read in UTF-16 and refused when the ANSI code page cannot spell it
// exactly (ToAnsiExactly, never by a look-alike): no name the setup could use is that folder.
const char kUnspellableHostDirText[] =
    "Setup cannot install into the folder of " HOST
    ": its name has characters that this setup program cannot use with the language for "
    "non-Unicode programs of this computer. Nothing was installed. Please set that language "
    "to the language of the folder's name, or install " HOST
    " into a folder with another name, and run this setup program again.";

const char kInstallLockHeldText[] =
    "Another setup program of " PLUGIN
    " is installing it on this computer now. Please wait until it has finished, then click "
    "Next again.";

const char kInstallLockFailedText[] =
    "Setup cannot make sure that no other setup program of " PLUGIN
    " is installing it at the same time, so it has installed nothing. ";

#undef PLUGIN
#undef HOST

const char kAccessDeniedText[] = "Please launch the setup program with administrator's rights.";
const char kQuitQuestion[] = "Are you sure you want to quit?";
const char kQuitCaption[] = "Confirmation";
const char kFinishCaption[] = "Finish";
const char kNoWorkerText[] =
    "Setup cannot copy the files: the system could not start the thread that copies them.";

// The paint box also carries the page text as its window text, so that screen readers
// (and our end-to-end tests) can read what is painted.
void SetMessageText(TfrmInstall& form, const char* text) {
  form.FMessageText = text;
  form.pb->SetCaption(text);
}

// One exclusive read-write open of `path` with the given disposition; the handle is
// closed at once, nothing written. A link at the name is opened as itself, not followed:
// the copy replaces the name, never what a link names, and an open that followed it could
// reach a device or a pipe that learns who opened it. On failure the thread's last error
// is that of the open.
bool CanOpenWith(const char* path, std::uint32_t disposition, std::uint32_t flags) {
  FileSystemApi& files = *os().files;
  Handle h = files.CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, disposition,
                               flags | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == kInvalidHandleValue) return false;
  files.CloseHandle(h);
  return true;
}

}  // namespace

bool CanOpenForWrite(const char* path) {
  return CanOpenWith(path, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

// The file made to ask is the system's to remove when it is closed, even if the process is
// killed first: the copy puts the whole file in place later, and a copy that fails, is
// cancelled or never starts leaves the folder as it found it. Only a new file: one that
// appeared meanwhile is never emptied.
bool CanCreateForWrite(const char* path) {
  return CanOpenWith(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
}

void TfrmInstall::FormCreate(TObject*) {
  SetMessageText(*this, kWelcomeText);
  FInstalled = false;
  FStage = stWelcome;
  FillFileList();
  FOperations = new TOperations(true, *FileList);
  FOperations->SetPriority(tpNormal);
  FOperations->FOnProgress = [this](TObject* Sender, std::int32_t Percent) {
    OperationsProgress(Sender, Percent);
  };
  FOperations->FOnError = [this](TObject* Sender, std::uint32_t Code, const String& Caption) {
    OperationsError(Sender, Code, Caption);
  };
  FOperations->OnTerminate = [this](TObject* Sender) { OperationsTerminate(Sender); };
}

void TfrmInstall::btnNextClick(TObject*) { NextStage(); }

void TfrmInstall::btnCancelClick(TObject*) { Close(); }

void TfrmInstall::NextStage() {
  // Phase 1: act on the stage being left.
  switch (FStage) {
    case stWelcome: {
      std::int32_t VersionHi = 0;
      std::int32_t VersionLo = 0;
      bool spelled = true;
      const bool found = ReadHostRegistry(VersionHi, VersionLo, spelled);
      // A host that is missing or too old leaves the stage at stWelcome, which the
      // advance turns into the warning page.
      if (HostAccepted(found, TargetDir, VersionHi, VersionLo)) {
        ++FStage;
        if (!FOperations) {
          // The worker could not be made with the form (that was reported then): there is
          // no copy to start: the welcome page stays, and the user can still leave.
          --FStage;
          throw Exception(kNoWorkerText);
        } else if (!spelled) {
          // No probe and no copy: both would meet a name that is not the host's folder,
          // another folder that looks alike, or none, and the user would learn neither
          // which folder nor why.
          Application->MessageBox(kUnspellableHostDirText, Application->Title(),
                                  MB_OK | MB_ICONWARNING);
          OnCloseQuery = nullptr;  // this close asks nothing
          Close();
          return;
        } else if (!InstallLockTaken()) {
          --FStage;  // the welcome page stays, and Next asks again
          return;
        } else if (TargetAccessDenied()) {
          Application->MessageBox(kAccessDeniedText, Application->Title(),
                                  MB_OK | MB_ICONINFORMATION);
          OnCloseQuery = nullptr;  // this close asks nothing
          Close();
          return;
        }
      }
      break;
    }
    case stCopying:
      gbxProgress->Hide();
      btnNext->SetEnabled(true);
      btnNext->SetFocus();
      break;
    case stFinal:
      if (FInstalled) WritePluginRegistry();
      Close();
      return;
    default:
      break;
  }

  // Phase 2: the advance.
  ++FStage;
  switch (FStage) {
    case stNoHost:  // the warning page
      FStage = stFinal;
      Label2->Show();
      Label3->Show();
      btnDownLoad->Show();
      btnHomePage->Show();
      SetMessageText(*this, kWarningText);
      pb->SetTag(38);
      pb->SetFontColor(clBlue);
      pb->Repaint();
      btnNext->SetCaption(kFinishCaption);
      btnCancel->SetEnabled(false);
      btnDownLoad->SetFocus();
      break;
    case stCopying:
      FOperations->FTargetDir = TargetDir;
      try {
        FOperations->Resume();
      } catch (...) {
        // The system has no thread to give: no copy; the welcome page stays, and the user
        // can try again or leave. Meanwhile another setup may install.
        FStage = stWelcome;
        FInstallLock.Release();
        throw Exception(kNoWorkerText);
      }
      SetMessageText(*this, kCopyText);
      pb->Repaint();
      gbxProgress->Show();
      btnNext->SetEnabled(false);
      break;
    case stFinal:
      SetMessageText(*this, kFinalText);
      pb->Repaint();
      btnNext->SetCaption(kFinishCaption);
      btnCancel->SetEnabled(false);
      break;
    default:
      break;
  }
}

bool TfrmInstall::InstallLockTaken() {
  std::uint32_t code = 0;
  switch (FInstallLock.Take(code)) {
    case TInstallLock::ltTaken:
      return true;
    case TInstallLock::ltHeld:
      Application->MessageBox(kInstallLockHeldText, Application->Title(),
                              MB_OK | MB_ICONINFORMATION);
      return false;
    default:
      Application->MessageBox(kInstallLockFailedText + SystemErrorText(code), Application->Title(),
                              MB_OK | MB_ICONWARNING);
      return false;
  }
}

bool TfrmInstall::TargetAccessDenied() {
  const String path = TargetDir + (*FileList)[0];
  if (CanOpenForWrite(path.c_str())) return false;
  std::uint32_t code = os().kernel->GetLastError();
  if (code == ERROR_FILE_NOT_FOUND && !CanCreateForWrite(path.c_str())) {
    code = os().kernel->GetLastError();
    // Another program made the file since the open: ask the file that is there now.
    if (code == ERROR_FILE_EXISTS)
      code = CanOpenForWrite(path.c_str()) ? 0 : os().kernel->GetLastError();
  }
  return code == ERROR_ACCESS_DENIED;
}

void TfrmInstall::OperationsTerminate(TObject*) {
  // An exception that ended the worker would otherwise pass unseen, as a gauge that
  // stopped; the status below still decides what the window does.
  if (const std::exception_ptr fatal = FOperations->FatalException()) {
    Application->HandleException(fatal);
  }
  switch (FOperations->FStatus) {
    case osDone:
      FInstalled = true;
      NextStage();
      break;
    case osFailed:
      // The worker has already shown the failure; the window just closes.
      if (Visible()) {
        FStage = stFinal;
        NextStage();
      }
      break;
    default:
      break;  // cancelled, or ended by an exception: the window keeps what it shows
  }
}

void TfrmInstall::FormCloseQuery(TObject*, bool& CanClose) {
  if (FStage != stFinal) {
    CanClose =
        Application->MessageBox(kQuitQuestion, kQuitCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  // Read again after the answer: the copy may have ended while the question was open.
  if (CanClose && FStage == stCopying) {
    FOperations->Terminate();
    FOperations->WaitFor();
  }
}
