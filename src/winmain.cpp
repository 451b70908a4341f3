// The Windows entry: the order of the program's life, from the first instruction to the
// last finalisation.
#include "runtime/win32/win.h"

#include <memory>

#include "launcher/launcher.h"
#include "package/package.h"
#include "runtime/forms.h"
#include "runtime/os.h"
#include "runtime/win32/os_win32.h"
#include "runtime/win32/window_backend.h"
#include "wizard/frm_install.h"

namespace {

// DLLs are looked up in System32 only, never in the folder the setup was started from
// (often Downloads, where a planted DLL would run with the elevated copy's rights).
// SetDefaultDllDirectories is missing on systems without KB2533623, so look it up.
void RestrictDllSearchPath() {
  using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void RunWizard() {
  Application->Initialize();
  Application->SetTitle("Install");
  Application->CreateForm(frmInstall);
  Application->Run();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchPath();
  OsBinding system(Win32Os());

  // Initialisations: the class library's first, then the program's own.
  auto application = std::make_unique<TApplication>(Win32WindowBackend());
  PackageInitialization();

  ProgramEntry(RunWizard);

  // Finalisations in reverse: the program's own, then the class library's, so that the
  // form is destroyed after FileList and TargetDir are gone.
  LauncherFinalization();
  PackageFinalization();
  application.reset();
  return 0;
}
