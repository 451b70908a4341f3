/*
 * Wires the fakes into one operating system for the program under test and supplies the steps and
 * checks that tests share. File, resource, shell, registry and mutex calls reach their fakes
 * through faulty wrappers driven by one plan, while tests read results from the plain fakes behind
 * them. InstallWorld's constructor binds all this before the application object exists. Open then
 * creates the form, which the pumps and page checks read, so it has to come before them.
 */
#include "install_world.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "fakes/error_codes.h"
#include "package/package.h"
#include "shared/page_texts.h"

// Codes left out matter too: 6 has no entry, so a box for it reads "Unknown error (code 6)."
const std::map<std::uint32_t, std::string>& SystemTexts() {
  static const std::map<std::uint32_t, std::string> texts = {
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {kErrorNotEnoughMemory, "Not enough memory resources are available.\r\n"},
      {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
      {29, "The system cannot write to the specified device.\r\n"},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file.\r\n"},
      {ERROR_FILE_EXISTS, "The file exists.\r\n"},
      {ERROR_CANNOT_MAKE, "The directory or file cannot be created.\r\n"},
      {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
      {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found.\r\n"},
  };
  return texts;
}

// An abandoned mutex counts as taken, since the wait hands over ownership in that case too. When
// the wait fails, `handle` stays open and so keeps the name alive.
bool OtherSetup::Take(const std::string& name) {
  handle = mutexes.CreateMutexA(name);
  if (handle == kNoHandle) return false;
  const std::uint32_t wait = mutexes.WaitForSingleObject(handle, 0);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// The names stand in the order of Page's enumerators, which index them.
void PrintTo(Page page, std::ostream* os) {
  const char* names[] = {"closed", "welcome", "copy", "final", "warning"};
  *os << names[static_cast<int>(page)];
}

CopyWorld::CopyWorld(KernelApi* rest)
    : kernel(rest),
      plan(kernel),
      files(kernel),
      resources(kernel),
      faultyFiles(files, plan),
      faultyResources(resources, plan) {
  files.AddDirectory(kHostDir);
}

// The kernel is bound without a faulty wrapper. The result points into this object, which must
// outlive its use.
Os CopyWorld::Bindings() { return Os{&kernel, &faultyFiles, &faultyResources}; }

namespace {

Os Everything(CopyWorld& copy, FaultyShell& shell, FaultyRegistry& registry,
              FaultyMutexes& mutexes) {
  Os os = copy.Bindings();
  os.shell = &shell;
  os.registry = &registry;
  os.mutexes = &mutexes;
  return os;
}

}  // namespace

// Members are built in the order of their declaration: the faulty wrappers before `bound`, which
// takes their addresses, and `bound` before `app`.
InstallWorld::InstallWorld()
    : copy(&clockAndTexts),
      faultyShell(shell, plan),
      faultyRegistry(registry, plan),
      faultyMutexes(mutexes, plan),
      bound(Everything(copy, faultyShell, faultyRegistry, faultyMutexes)),
      app(backend) {
  app.SetTitle("Install");
  clockAndTexts.messages = SystemTexts();
  PackageInitialization();
  resources.Add("FILE1", kPayload1);
  resources.Add("FILE2", kPayload2);
}

InstallWorld::~InstallWorld() {
  // The program never frees its worker; the test does, once nothing of it can run.
  if (form && form->FOperations) {
    form->FOperations->Terminate();
    // The thread must have ended before its object is deleted and, after this body, the fakes are
    // destroyed.
    form->FOperations->WaitFor();
    delete form->FOperations;
    form->FOperations = nullptr;
  }
  // Runs while `bound` still stands, as members are destroyed only after the destructor's body.
  PackageFinalization();
}

void InstallWorld::RegisterHost(const std::string& dir, int hi, int lo) {
  registry.SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", dir);
  registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionHi", hi);
  registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionLo", lo);
}

void InstallWorld::RegisterHost(const std::wstring& dir, int hi, int lo) {
  registry.SetWideString(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", dir);
  registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionHi", hi);
  registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionLo", lo);
}

void InstallWorld::Open() {
  app.CreateForm(frmInstall);
  // CreateForm sets the global frmInstall, so it is read only afterwards; until then `form` is
  // null.
  form = frmInstall;
  form->SetVisible(true);
  form->DoShow();
}

void InstallWorld::Click(TButton& button) {
  app.Dispatch([&] { button.Click(); });
}

void InstallWorld::CloseBox() {
  app.Dispatch([&] { form->Close(); });
}

std::string InstallWorld::Text() const { return form->FMessageText ? form->FMessageText : ""; }

Page InstallWorld::Shown() const {
  // Asked first, because a closed form can still hold the text of its last page.
  if (backend.closes != 0) return Page::closed;
  const std::string text = Text();
  if (text == expected::kWelcomeText) return Page::welcome;
  if (text == expected::kCopyText) return Page::copy;
  if (text == expected::kFinalText) return Page::final;
  if (text == expected::kWarningText) return Page::warning;
  // Fails the test without stopping it; the value returned next is only a filler.
  ADD_FAILURE() << "no page text: \"" << text << "\"";
  return Page::closed;
}

bool InstallWorld::PumpUntilStage(int stage) {
  return fakes::PumpUntil([&] { return form->FStage == stage; });
}

// Needs a worker to exist: FOperations is used without a null check, unlike in WorkerStarts.
bool InstallWorld::PumpUntilWorkerEnded() {
  return fakes::PumpUntil([&] { return form->FOperations->Finished(); });
}

void InstallWorld::ExpectPage(Page page) {
  // A closed window has no page to compare. A failure here leaves this function only, and the
  // calling test goes on.
  ASSERT_NE(page, Page::closed);
  const char* text = page == Page::welcome ? expected::kWelcomeText
                     : page == Page::copy  ? expected::kCopyText
                     : page == Page::final ? expected::kFinalText
                                           : expected::kWarningText;
  EXPECT_EQ(Text(), text);
  EXPECT_EQ(form->pb->Caption(), text) << "the paint box's window text mirrors the page";
  const bool warning = page == Page::warning;
  // The final and warning pages both end the wizard, so they share "Finish" and a disabled Cancel.
  // On the copy page Next is disabled, but Cancel still works.
  const bool last = page == Page::final || warning;
  EXPECT_EQ(form->pb->Tag(), warning ? 38 : 22);
  EXPECT_EQ(form->pb->Font().Color, warning ? clBlue : clWindowText);
  EXPECT_EQ(form->Label2->Visible(), warning);
  EXPECT_EQ(form->Label3->Visible(), warning);
  EXPECT_EQ(form->btnDownLoad->Visible(), warning);
  EXPECT_EQ(form->btnHomePage->Visible(), warning);
  EXPECT_EQ(form->gbxProgress->Visible(), page == Page::copy);
  EXPECT_EQ(form->btnNext->Caption(), last ? "Finish" : "&Next");
  EXPECT_EQ(form->btnNext->Enabled(), page != Page::copy);
  EXPECT_EQ(form->btnCancel->Enabled(), !last);
  if (page == Page::final) {
    EXPECT_TRUE(form->btnNext->Focused());
    EXPECT_EQ(form->gProgress->Progress(), 100);
  }
  if (warning) {
    EXPECT_TRUE(form->btnDownLoad->Focused());
  }
}

void InstallWorld::ExpectInstalledFiles() {
  // Compared inside EXPECT_TRUE so that a mismatch prints the path, not 461824 bytes of payload.
  EXPECT_TRUE(files.Contents(kPlgn) == kPayload1) << kPlgn;
  EXPECT_TRUE(files.Contents(kChm) == kPayload2) << kChm;
}

void InstallWorld::ExpectNothingRegistered() {
  EXPECT_FALSE(registry.KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
}

// Probes are told from the worker's opens by exact access: read and write together here, write
// alone in WorkerTouchedFiles. A change to either access in the program must be followed in both.
std::vector<FileCall> InstallWorld::WriteProbes() {
  std::vector<FileCall> probes;
  for (const FileCall& c : files.Calls(FileCall::CreateFile))
    if (c.access == (GENERIC_READ | GENERIC_WRITE)) probes.push_back(c);
  return probes;
}

bool InstallWorld::WorkerTouchedFiles() {
  for (const FileCall& c : files.Calls(FileCall::CreateFile))
    if (c.access == GENERIC_WRITE) return true;
  return false;
}

int InstallWorld::WorkerStarts() const {
  return form && form->FOperations ? threadStarts.Started(*form->FOperations) : 0;
}

int InstallWorld::Questions() const {
  int n = 0;
  // Each match adds 1. Clearing backend.boxes also restarts this count.
  for (const ScriptedBackend::Box& b : backend.boxes) n += b.caption == "Confirmation";
  return n;
}
