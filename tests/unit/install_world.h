// One install as a user meets it, for native tests: the program's OS on in-memory fakes
// (behind a fault plan, empty unless a test adds to it), the application object with a
// scripted backend, and the wizard form, driven through the application's dispatch as the
// message loop drives it. A test pump plays the main thread for the real copy worker.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/fake_kernel.h"
#include "fakes/fake_mutex.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fault_plan.h"
#include "fakes/main_thread.h"
#include "fakes/scripted_backend.h"
#include "fakes/thread_starts.h"
#include "runtime/forms.h"
#include "shared/page_texts.h"
#include "shared/registration.h"
#include "shared/temporary_names.h"
#include "wizard/frm_install.h"

using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kUninstallKey;
inline constexpr char kHostDir[] = "C:\\Program Files\\Fennick";
inline const std::string kPlgn = std::string(kHostDir) + "\\Tesselin.plgn";
inline const std::string kChm = std::string(kHostDir) + "\\Tesselin.chm";

// Where each file is written before it is put in place.
using expected::TempOf;
inline const std::string kPlgnTemp = TempOf(kPlgn);
inline const std::string kChmTemp = TempOf(kChm);

// The package's real sizes: the first file takes three chunks, the second one.
inline const std::string kPayload1 = PayloadBytes(461824, 1);
inline const std::string kPayload2 = PayloadBytes(11467, 2);

// The lock every setup of this plugin takes, by its two names.
inline const std::string kLocalLock = std::string("Local\\") + expected::kInstallLockName;
inline const std::string kGlobalLock = std::string("Global\\") + expected::kInstallLockName;

// Another setup of this plugin, as a process of its own on the machine's table of mutex
// names (of another account, when given).
struct OtherSetup {
  explicit OtherSetup(MutexTable& table, const std::string& account = "user")
      : mutexes(table, kernel, account) {}
  // Takes the lock by `name` as a setup takes it: made, then waited for without waiting.
  bool Take(const std::string& name);
  FakeKernel kernel;
  FakeMutexes mutexes;
  Handle handle = kNoHandle;
};

// What the copy worker meets: the host's folder (made, empty) and the payloads (none until
// a test adds them) on in-memory fakes behind one fault plan, with the last error kept per
// thread (the rest of the kernel is `rest`'s, when given).
struct CopyWorld {
  explicit CopyWorld(KernelApi* rest = nullptr);
  // These, as the program's OS.
  Os Bindings();

  FakeThreadKernel kernel;
  FaultPlan plan;
  FakeFileSystem files;
  FakeResources resources;
  FaultyFiles faultyFiles;
  FaultyResources faultyResources;
};

// What the system says for the codes an install meets (FormatMessageA); other codes have
// no text.
const std::map<std::uint32_t, std::string>& SystemTexts();

// What the window shows; closed: it closed itself.
enum class Page { closed, welcome, copy, final, warning };
void PrintTo(Page page, std::ostream* os);

class InstallWorld {
 public:
  // Both payloads in place, the host's folder made, no host registered.
  InstallWorld();
  ~InstallWorld();

  // Fennick as its own setup leaves it; its folder registered through the wide call.
  void RegisterHost(const std::string& dir, int hi, int lo);
  void RegisterHost(const std::wstring& dir, int hi, int lo);

  // As Application.CreateForm and the first show do it.
  void Open();
  // A user's click or the close box.
  void Click(TButton& button);
  void CloseBox();

  std::string Text() const;  // the page's text
  Page Shown() const;        // by the page text
  bool PumpUntilStage(int stage);
  bool PumpUntilWorkerEnded();

  // What each page shows, as the page table has it.
  void ExpectPage(Page page);
  void ExpectInstalledFiles();
  void ExpectNothingRegistered();

  std::vector<FileCall> WriteProbes();  // the opens that test the first target for writing
  bool WorkerTouchedFiles();            // any open for writing alone
  // The system threads the form's worker was given, from the world's making on: 0 says
  // that no copy ever started, however soon a test asks.
  int WorkerStarts() const;
  int Questions() const;  // "Are you sure you want to quit?" boxes so far

  fakes::Watchdog watchdog{std::chrono::seconds(30), "an install"};
  ThreadStarts threadStarts;
  FakeKernel clockAndTexts;
  CopyWorld copy;
  FakeThreadKernel& kernel = copy.kernel;
  FaultPlan& plan = copy.plan;
  FakeFileSystem& files = copy.files;
  FakeResources& resources = copy.resources;
  FakeRegistry registry;
  FakeShell shell;
  // The machine's mutex names, shared with the other setups a test starts beside this one.
  MutexTable mutexTable;
  FakeMutexes mutexes{mutexTable, kernel};
  FaultyShell faultyShell;
  FaultyRegistry faultyRegistry;
  FaultyMutexes faultyMutexes;
  OsBinding bound;
  ScriptedBackend backend;
  TApplication app;
  TfrmInstall* form = nullptr;
};
