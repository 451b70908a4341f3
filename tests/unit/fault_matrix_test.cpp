// Whatever platform call fails, the install never leaves a half-installed plugin. Each
// case runs a whole install (the wizard, its host lookup and write probe, the real copy
// worker on its thread, the registration) with one call failing, or two, and checks what
// the user saw, what was written, and the same invariants every time: no handle left
// open, no target file half-written or empty, no temporary file left, no registration
// without both files complete, no exception out of place.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/error_codes.h"
#include "install_world.h"
#include "shared/page_texts.h"

namespace {

// ---------------------------------------------------------------- what a case expects

enum class File { absent, empty, complete };
// idle: never started; broken: its body was ended by an exception.
enum class Worker { idle, done, failed, broken };

struct Box {
  std::string caption, text;
  std::uint32_t flags;
};

Box Notice() {
  return {"Install", "Please launch the setup program with administrator's rights.",
          MB_OK | MB_ICONINFORMATION};
}
Box Report(const std::string& message) { return {"Install", message, MB_OK | MB_ICONERROR}; }
Box Question() {
  return {"Confirmation", "Are you sure you want to quit?", MB_YESNO | MB_ICONQUESTION};
}
// A code the system has no text for is still named in the box.
Box Warning(const char* caption, std::uint32_t code) {
  const auto found = SystemTexts().find(code);
  return {caption,
          found != SystemTexts().end() ? found->second
                                       : "Unknown error (code " + std::to_string(code) + ").",
          MB_ICONWARNING | MB_OK};
}
Box GetResourceBox(std::uint32_t code) { return Warning("GET RESOURCE: Error ", code); }
Box CreateFileBox(std::uint32_t code) { return Warning("CREATE FILE: Error ", code); }
Box WriteToFileBox(std::uint32_t code) { return Warning("WRITE TO FILE: Error ", code); }
Box DamagedBox() {
  return {expected::kSetupDamagedCaption, expected::kSetupDamagedText, MB_ICONWARNING | MB_OK};
}

struct Outcome {
  Page page;               // what the window showed once the install had run its course
  std::vector<Box> boxes;  // every message box, in order
  File plgn, chm;
  int values;  // how many of the plugin's five values are written, in their order
  Worker worker;
};

const Outcome kInstalled{Page::final, {}, File::complete, File::complete, 5, Worker::done};
const Outcome kHostRejected{Page::warning, {}, File::absent, File::absent, 0, Worker::idle};

// The copy stopped at a failure the worker reported; the window closed by itself.
Outcome CopyFailed(Box box, File plgn, File chm) {
  return {Page::closed, {std::move(box)}, plgn, chm, 0, Worker::failed};
}
// The worker's body ended by an exception: it is reported once, and the copy page stays
// until the user quits.
Outcome CopyBroken(File plgn, File chm) {
  return {Page::copy, {Report("std::bad_alloc"), Question()}, plgn, chm, 0, Worker::broken};
}
// Finish could not register: the report, naming the value after the `written` ones, the
// final page stays, the user closes it.
Outcome RegistrationFailed(int written) {
  const std::string value = expected::kRegisteredNames[written];
  return {Page::final,    {Report("Failed to set data for '" + value + "'")},
          File::complete, File::complete,
          written,        Worker::done};
}

struct InstallCase {
  std::vector<PlannedFault> faults;
  Outcome outcome;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << FaultsName(c.faults); }

// ---------------------------------------------------------------- the install

class InstallFaultTest : public ::testing::TestWithParam<InstallCase>, protected InstallWorld {
 protected:
  InstallFaultTest() {
    RegisterHost(kHostDir, 1, 53);
    for (const PlannedFault& f : GetParam().faults) plan.Add(f);
  }

  // The user: Next; serves the copy until the worker has ended; on the warning page tries
  // both links; Finish on either last page; and where the wizard goes no further, the
  // close box, answering Yes if asked. Gives the page shown before Finish or the close.
  Page RunInstall() {
    Open();
    Click(*form->btnNext);
    if (form->FStage == stCopying) {
      EXPECT_TRUE(PumpUntilWorkerEnded()) << "the worker did not end";
    }
    const Page page = Shown();
    if (page != Page::closed) ExpectPage(page);
    if (page == Page::warning) {
      const std::size_t boxes = backend.boxes.size();
      Click(*form->btnDownLoad);
      Click(*form->btnHomePage);
      EXPECT_EQ(backend.boxes.size(), boxes) << "a link that fails to open is not reported";
      EXPECT_EQ(Shown(), Page::warning);
    }
    if (page == Page::final || page == Page::warning) Click(*form->btnNext);
    if (backend.closes == 0) {
      backend.Answer(IDYES);
      CloseBox();
    }
    return page;
  }

  void ExpectFile(const std::string& path, const std::string& payload, File state) {
    SCOPED_TRACE(path);
    const std::string got = files.Contents(path);
    switch (state) {
      case File::absent:
        EXPECT_FALSE(files.Exists(path));
        break;
      case File::empty:
        EXPECT_TRUE(files.Exists(path));
        EXPECT_EQ(got.size(), 0u);
        break;
      case File::complete:
        EXPECT_EQ(got.size(), payload.size());
        EXPECT_TRUE(got == payload) << "the bytes differ from the payload";
        break;
    }
  }

  bool DeletionRefused(const std::string& path) {
    for (const FiredFault& f : plan.Fired())
      if (f.planned.call == Call::DeleteFile && f.subject == path) return true;
    return false;
  }

  // A target is absent or complete: never empty, never partial.
  void ExpectNotHalfWritten(const std::string& path, const std::string& payload) {
    if (!files.Exists(path)) return;
    const std::string got = files.Contents(path);
    if (got == payload) return;
    ADD_FAILURE() << path << " is left half-written: " << got.size() << " of " << payload.size()
                  << " bytes";
  }

  // A temporary file stays only where the system refused to delete it, and then holds the
  // start of its payload.
  void ExpectNoTemporaryFile(const std::string& path, const std::string& payload) {
    const std::string temporary = TempOf(path);
    if (!files.Exists(temporary)) return;
    const std::string got = files.Contents(temporary);
    EXPECT_TRUE(DeletionRefused(temporary)) << "a temporary file is left: " << temporary;
    EXPECT_EQ(payload.compare(0, got.size(), got), 0) << "not a prefix of the payload";
  }

  void ExpectInvariants() {
    EXPECT_TRUE(plan.AllFired()) << "a planned fault never struck: the case tests nothing";
    EXPECT_EQ(backend.closes, 1) << "the window closes once, whatever happened";

    EXPECT_EQ(files.OpenHandles(), 0) << "a file handle is left open";
    EXPECT_EQ(registry.OpenHandles(), 0) << "a registry key is left open";
    for (const FileCall& c : files.Calls(FileCall::CloseHandle))
      EXPECT_TRUE(c.ok) << "closed a handle that was not open: " << c.handle;
    for (const FileCall& c : files.Calls(FileCall::WriteFile))
      EXPECT_TRUE(c.ok) << "wrote through a handle that was not open: " << c.handle;
    for (const FakeRegistry::Call& c : registry.Calls()) {
      if (c.op == "close") {
        EXPECT_EQ(c.result, ERROR_SUCCESS) << "closed a key that was not open";
      }
    }

    ExpectNotHalfWritten(kPlgn, kPayload1);
    ExpectNotHalfWritten(kChm, kPayload2);
    ExpectNoTemporaryFile(kPlgn, kPayload1);
    ExpectNoTemporaryFile(kChm, kPayload2);
    for (const std::string& f : files.Files())
      EXPECT_TRUE(f == kPlgn || f == kChm || f == kPlgnTemp || f == kChmTemp)
          << "a file nobody asked for: " << f;

    // Whatever is registered is the start of the five values, exactly as they must be
    // written, and only after both files went in completely.
    const std::vector<expected::RegisteredValue> registration = expected::Registration(kHostDir);
    const auto values = registry.Values(HKEY_LOCAL_MACHINE, kPluginKey);
    ASSERT_LE(values.size(), registration.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i].name, registration[i].name);
      EXPECT_EQ(values[i].type, registration[i].type) << registration[i].name;
      EXPECT_TRUE(values[i].bytes == registration[i].bytes) << registration[i].name;
    }
    if (!values.empty()) {
      EXPECT_TRUE(files.Contents(kPlgn) == kPayload1 && files.Contents(kChm) == kPayload2)
          << "registered without both files complete";
      EXPECT_TRUE(form->FInstalled);
      EXPECT_EQ(form->FOperations->FStatus, osDone);
    }
  }

  void ExpectOutcome(const Outcome& want, Page page) {
    EXPECT_EQ(page, want.page);
    EXPECT_EQ(backend.boxes.size(), want.boxes.size()) << "message boxes";
    for (std::size_t i = 0; i < std::min(backend.boxes.size(), want.boxes.size()); ++i) {
      SCOPED_TRACE("box " + std::to_string(i + 1));
      EXPECT_EQ(backend.boxes[i].caption, want.boxes[i].caption);
      EXPECT_EQ(backend.boxes[i].text, want.boxes[i].text);
      EXPECT_EQ(backend.boxes[i].flags, want.boxes[i].flags);
    }
    ExpectFile(kPlgn, kPayload1, want.plgn);
    ExpectFile(kChm, kPayload2, want.chm);
    EXPECT_EQ(registry.Values(HKEY_LOCAL_MACHINE, kPluginKey).size(),
              static_cast<std::size_t>(want.values));

    TOperations& worker = *form->FOperations;
    if (want.worker == Worker::idle) {
      EXPECT_EQ(plan.Count(Call::FindResource), 0) << "the worker must not have run";
      EXPECT_EQ(WorkerStarts(), 0);
      return;
    }
    ASSERT_TRUE(worker.Finished());
    if (want.worker == Worker::broken) {
      EXPECT_TRUE(worker.FatalException()) << "the body's exception is kept by the thread";
      EXPECT_EQ(worker.FStatus, osRunning);
      return;
    }
    EXPECT_FALSE(worker.FatalException()) << "no exception may end the body here";
    EXPECT_EQ(worker.FStatus, want.worker == Worker::done ? osDone : osFailed);
    EXPECT_EQ(form->FInstalled, want.worker == Worker::done);
  }
};

TEST_P(InstallFaultTest, EndsAsDescribedAndLeavesNothingHalfDone) {
  const Page page = RunInstall();
  ExpectOutcome(GetParam().outcome, page);
  ExpectInvariants();
}

// A rename is tried this often before it counts as failed: once, and 20 times again.
constexpr int kRenameTries = 21;
std::vector<PlannedFault> Plus(std::vector<PlannedFault> faults, const PlannedFault& more) {
  faults.push_back(more);
  return faults;
}

std::string CaseName(const ::testing::TestParamInfo<InstallCase>& info) {
  return FaultsName(info.param.faults);
}

// With nothing failing, the install runs its whole course: the base every case departs from.
INSTANTIATE_TEST_SUITE_P(Baseline, InstallFaultTest, ::testing::Values(InstallCase{{}, kInstalled}),
                         CaseName);

// The host lookup. RegOpenKey: 1 the uninstall key, 2 the version key. RegQueryValue:
// 1 "SourceDirectory", 2 "VersionHi", 3 "VersionLo". RegCloseKey: 1 and 2 close those keys.
INSTANTIATE_TEST_SUITE_P(
    HostLookup, InstallFaultTest,
    ::testing::Values(
        InstallCase{{{Call::RegOpenKey, 1, Fault::Refuse, ERROR_ACCESS_DENIED}}, kHostRejected},
        InstallCase{{{Call::RegOpenKey, 1, Fault::Refuse, ERROR_FILE_NOT_FOUND}}, kHostRejected},
        InstallCase{{{Call::RegOpenKey, 2, Fault::Refuse, ERROR_ACCESS_DENIED}}, kHostRejected},
        InstallCase{{{Call::RegOpenKey, 2, Fault::Refuse, ERROR_FILE_NOT_FOUND}}, kHostRejected},
        InstallCase{{{Call::RegQueryValue, 1, Fault::Refuse, ERROR_FILE_NOT_FOUND}}, kHostRejected},
        InstallCase{{{Call::RegQueryValue, 1, Fault::Refuse, ERROR_ACCESS_DENIED}}, kHostRejected},
        // The exception leaves NextStage for the default report; the welcome page stays.
        InstallCase{{{Call::RegQueryValue, 1, Fault::WrongType}},
                    {Page::welcome,
                     {Report("Invalid data type for 'SourceDirectory'"), Question()},
                     File::absent,
                     File::absent,
                     0,
                     Worker::idle}},
        InstallCase{{{Call::RegQueryValue, 2, Fault::Refuse, ERROR_FILE_NOT_FOUND}}, kHostRejected},
        InstallCase{{{Call::RegQueryValue, 2, Fault::WrongType}}, kHostRejected},
        InstallCase{{{Call::RegQueryValue, 3, Fault::Refuse, ERROR_ACCESS_DENIED}}, kHostRejected},
        InstallCase{{{Call::RegQueryValue, 3, Fault::WrongType}}, kHostRejected},
        InstallCase{{{Call::RegCloseKey, 1, Fault::Refuse, ERROR_ACCESS_DENIED}}, kInstalled},
        InstallCase{{{Call::RegCloseKey, 2, Fault::Refuse, ERROR_ACCESS_DENIED}}, kInstalled},
        // A rejected host, and then neither address opens: the warning page says nothing.
        InstallCase{{{Call::RegOpenKey, 1, Fault::Refuse, ERROR_FILE_NOT_FOUND},
                     {Call::ShellExecute, 1, Fault::Refuse, 0},
                     {Call::ShellExecute, 2, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    kHostRejected}),
    CaseName);

// The write probe on the first target. CreateFile: 1 opens the existing file (absent, so
// it fails by itself), 2 makes a new one that the system removes when CloseFile 1 closes it.
// A creation refused because the name appeared meanwhile asks again with an open (3).
INSTANTIATE_TEST_SUITE_P(
    WriteProbe, InstallFaultTest,
    ::testing::Values(
        InstallCase{{{Call::CreateFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    {Page::closed, {Notice()}, File::absent, File::absent, 0, Worker::idle}},
        // Anything but a denial is left for the copy to meet.
        InstallCase{{{Call::CreateFile, 1, Fault::Refuse, ERROR_SHARING_VIOLATION}}, kInstalled},
        InstallCase{{{Call::CreateFile, 1, Fault::Refuse, ERROR_PATH_NOT_FOUND}}, kInstalled},
        InstallCase{{{Call::CreateFile, 2, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    {Page::closed, {Notice()}, File::absent, File::absent, 0, Worker::idle}},
        InstallCase{{{Call::CreateFile, 2, Fault::Refuse, ERROR_SHARING_VIOLATION}}, kInstalled},
        // A creation that fails without a code keeps the open's "not found".
        InstallCase{{{Call::CreateFile, 2, Fault::Refuse, 0}}, kInstalled},
        // The name appeared between the two: the file there now is asked, and decides.
        InstallCase{{{Call::CreateFile, 2, Fault::Refuse, ERROR_FILE_EXISTS}}, kInstalled},
        InstallCase{{{Call::CreateFile, 2, Fault::Refuse, ERROR_FILE_EXISTS},
                     {Call::CreateFile, 3, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    {Page::closed, {Notice()}, File::absent, File::absent, 0, Worker::idle}},
        InstallCase{{{Call::CloseFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}}, kInstalled}),
    CaseName);

// The payload lookup, once per run: FindResource, SizeofResource, LoadResource and
// LockResource 1 and 2 look up the two payloads for the total, the check and the copy; 3
// looks up the digest table. A payload that cannot be looked up fails its own copy, after
// the files before it went in.
INSTANTIATE_TEST_SUITE_P(
    PayloadLookup, InstallFaultTest,
    ::testing::Values(
        InstallCase{
            {{Call::FindResource, 1, Fault::Refuse, ERROR_RESOURCE_NAME_NOT_FOUND}},
            CopyFailed(GetResourceBox(ERROR_RESOURCE_NAME_NOT_FOUND), File::absent, File::absent)},
        InstallCase{
            {{Call::FindResource, 1, Fault::Refuse, 0}},
            CopyFailed(GetResourceBox(ERROR_RESOURCE_NAME_NOT_FOUND), File::absent, File::absent)},
        InstallCase{{{Call::FindResource, 2, Fault::Refuse, ERROR_RESOURCE_NAME_NOT_FOUND}},
                    CopyFailed(GetResourceBox(ERROR_RESOURCE_NAME_NOT_FOUND), File::complete,
                               File::absent)},
        InstallCase{{{Call::SizeofResource, 1, Fault::Refuse, 0}},
                    CopyFailed(GetResourceBox(ERROR_INVALID_DATA), File::absent, File::absent)},
        InstallCase{{{Call::SizeofResource, 2, Fault::Refuse, 0}},
                    CopyFailed(GetResourceBox(ERROR_INVALID_DATA), File::complete, File::absent)},
        InstallCase{{{Call::LoadResource, 1, Fault::Refuse, kErrorNotEnoughMemory}},
                    CopyFailed(GetResourceBox(kErrorNotEnoughMemory), File::absent, File::absent)},
        InstallCase{{{Call::LoadResource, 2, Fault::Refuse, 0}},
                    CopyFailed(GetResourceBox(ERROR_INVALID_DATA), File::complete, File::absent)},
        InstallCase{{{Call::LockResource, 1, Fault::Refuse, 0}},
                    CopyFailed(GetResourceBox(ERROR_INVALID_DATA), File::absent, File::absent)},
        InstallCase{{{Call::LockResource, 2, Fault::Refuse, ERROR_INVALID_DATA}},
                    CopyFailed(GetResourceBox(ERROR_INVALID_DATA), File::complete, File::absent)},
        // Without its digests the setup cannot vouch for a payload: nothing is written.
        InstallCase{{{Call::FindResource, 3, Fault::Refuse, ERROR_RESOURCE_NAME_NOT_FOUND}},
                    CopyFailed(DamagedBox(), File::absent, File::absent)},
        InstallCase{{{Call::SizeofResource, 3, Fault::Refuse, 0}},
                    CopyFailed(DamagedBox(), File::absent, File::absent)},
        InstallCase{{{Call::LoadResource, 3, Fault::Refuse, kErrorNotEnoughMemory}},
                    CopyFailed(DamagedBox(), File::absent, File::absent)},
        InstallCase{{{Call::LockResource, 3, Fault::Refuse, 0}},
                    CopyFailed(DamagedBox(), File::absent, File::absent)}),
    CaseName);

// Putting the targets in place. For each file in turn, CreateFile opens the target to see
// that it may be replaced (3, 5: absent here, so they fail by themselves), then creates the
// temporary file (4, 6); FlushFile 1 and 2 put its bytes on the disk; MoveFile 1 and 2 put it
// in place while it is still open; CloseFile 2 and 3 close it then. A temporary file that
// is not put in place is deleted while still held (DeleteFile 1), then closed.
INSTANTIATE_TEST_SUITE_P(
    TargetCreation, InstallFaultTest,
    ::testing::Values(
        InstallCase{{{Call::CreateFile, 3, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 3, Fault::Refuse, ERROR_PATH_NOT_FOUND}},
                    CopyFailed(CreateFileBox(ERROR_PATH_NOT_FOUND), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 3, Fault::Refuse, ERROR_SHARING_VIOLATION}},
                    CopyFailed(CreateFileBox(ERROR_SHARING_VIOLATION), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 3, Fault::Refuse, 0}},
                    CopyFailed(CreateFileBox(ERROR_CANNOT_MAKE), File::absent, File::absent)},
        // A code the system has no message text for.
        InstallCase{{{Call::CreateFile, 3, Fault::Refuse, kUnrelatedCode}},
                    CopyFailed(CreateFileBox(kUnrelatedCode), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 4, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 4, Fault::Refuse, 0}},
                    CopyFailed(CreateFileBox(ERROR_CANNOT_MAKE), File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 5, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::complete, File::absent)},
        InstallCase{
            {{Call::CreateFile, 6, Fault::Refuse, ERROR_SHARING_VIOLATION}},
            CopyFailed(CreateFileBox(ERROR_SHARING_VIOLATION), File::complete, File::absent)},
        // A flush that fails is a write that failed: the file is not put in place.
        InstallCase{{{Call::FlushFile, 1, Fault::Refuse, ERROR_WRITE_FAULT}},
                    CopyFailed(WriteToFileBox(ERROR_WRITE_FAULT), File::absent, File::absent)},
        InstallCase{{{Call::FlushFile, 1, Fault::Refuse, 0}},
                    CopyFailed(WriteToFileBox(ERROR_WRITE_FAULT), File::absent, File::absent)},
        InstallCase{{{Call::FlushFile, 2, Fault::Refuse, ERROR_DISK_FULL}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::complete, File::absent)},
        InstallCase{{{Call::FlushFile, 2, Fault::Refuse, ERROR_DISK_FULL},
                     {Call::DeleteFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::complete, File::absent)},
        InstallCase{{{Call::CloseFile, 2, Fault::Refuse, ERROR_WRITE_FAULT}}, kInstalled},
        InstallCase{{{Call::CloseFile, 3, Fault::Refuse, ERROR_WRITE_FAULT}}, kInstalled},
        // Another program holds the target for a moment between the check and the replace:
        // the replace is tried again and goes in.
        InstallCase{{{Call::MoveFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}}, kInstalled},
        InstallCase{{{Call::MoveFile, 2, Fault::Refuse, ERROR_SHARING_VIOLATION},
                     {Call::MoveFile, 3, Fault::Refuse, ERROR_SHARING_VIOLATION}},
                    kInstalled},
        // ... or holds it through every try, or refuses it without a code.
        InstallCase{RenamesRefused(1, kRenameTries, ERROR_ACCESS_DENIED),
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::absent, File::absent)},
        InstallCase{{{Call::MoveFile, 1, Fault::Refuse, 0}},
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::absent, File::absent)},
        InstallCase{
            RenamesRefused(2, kRenameTries, ERROR_SHARING_VIOLATION),
            CopyFailed(CreateFileBox(ERROR_SHARING_VIOLATION), File::complete, File::absent)},
        // ... and the temporary file cannot be removed either.
        InstallCase{Plus(RenamesRefused(2, kRenameTries, ERROR_ACCESS_DENIED),
                         {Call::DeleteFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}),
                    CopyFailed(CreateFileBox(ERROR_ACCESS_DENIED), File::complete, File::absent)}),
    CaseName);

// Writing. WriteFile 1 to 3 are the first file's chunks (200,000, 200,000, 61,824 bytes),
// 4 the second file's only one. The temporary file is deleted (DeleteFile 1); a file
// completed before it stays. A failure is reported once, with a code that names it.
INSTANTIATE_TEST_SUITE_P(
    Writing, InstallFaultTest,
    ::testing::Values(
        InstallCase{{{Call::WriteFile, 1, Fault::Refuse, ERROR_DISK_FULL}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 1, Fault::Refuse, 0}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 2, Fault::Refuse, ERROR_WRITE_FAULT}},
                    CopyFailed(WriteToFileBox(ERROR_WRITE_FAULT), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 3, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(WriteToFileBox(ERROR_ACCESS_DENIED), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 4, Fault::Refuse, ERROR_DISK_FULL}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::complete, File::absent)},
        // A short write is a full disk, whatever the last error says.
        InstallCase{{{Call::WriteFile, 1, Fault::ShortWrite}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 3, Fault::ShortWrite, kUnrelatedCode}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 4, Fault::ShortWrite, kUnrelatedCode}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::complete, File::absent)},
        // Two faults: the unfinished temporary file cannot be removed either. It stays
        // beside the target, which is untouched, and nothing is registered.
        InstallCase{{{Call::WriteFile, 2, Fault::Refuse, ERROR_DISK_FULL},
                     {Call::DeleteFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 4, Fault::ShortWrite},
                     {Call::DeleteFile, 1, Fault::Refuse, ERROR_SHARING_VIOLATION}},
                    CopyFailed(WriteToFileBox(ERROR_DISK_FULL), File::complete, File::absent)}),
    CaseName);

// A failed allocation below a call on the worker's thread ends its body: the status stays
// "running"; the window reports the exception, and the user quits from the copy page.
INSTANTIATE_TEST_SUITE_P(
    WorkerException, InstallFaultTest,
    ::testing::Values(
        InstallCase{{{Call::FindResource, 1, Fault::Throws}},
                    CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::FindResource, 3, Fault::Throws}},
                    CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::LockResource, 2, Fault::Throws}},
                    CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::FlushFile, 1, Fault::Throws}}, CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 4, Fault::Throws}}, CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::WriteFile, 2, Fault::Throws}}, CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::MoveFile, 1, Fault::Throws}}, CopyBroken(File::absent, File::absent)},
        InstallCase{{{Call::CreateFile, 6, Fault::Throws}},
                    CopyBroken(File::complete, File::absent)},
        InstallCase{{{Call::WriteFile, 4, Fault::Throws}},
                    CopyBroken(File::complete, File::absent)}),
    CaseName);

// The registration on Finish. RegCreateKey 1 opens or creates the plugin key; RegSetValue
// 1 to 5 write its values in order; RegCloseKey 3 closes it. A refused write ends the
// registration there, with the values before it written; the user then closes the window.
INSTANTIATE_TEST_SUITE_P(
    Registration, InstallFaultTest,
    ::testing::Values(InstallCase{{{Call::RegCreateKey, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  RegistrationFailed(0)},
                      InstallCase{{{Call::RegSetValue, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  RegistrationFailed(0)},
                      InstallCase{{{Call::RegSetValue, 2, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  RegistrationFailed(1)},
                      InstallCase{{{Call::RegSetValue, 3, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  RegistrationFailed(2)},
                      InstallCase{{{Call::RegSetValue, 4, Fault::Refuse, ERROR_DISK_FULL}},
                                  RegistrationFailed(3)},
                      InstallCase{{{Call::RegSetValue, 5, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  RegistrationFailed(4)},
                      InstallCase{{{Call::RegCloseKey, 3, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                  kInstalled}),
    CaseName);

}  // namespace
