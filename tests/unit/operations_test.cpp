// The copy worker against an install's in-memory files and payloads, without the window,
// with the test as the main thread: chunks, progress, failures and their codes,
// cancellation at each point where it can come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "copy/operations.h"
#include "copy/payload_digest.h"
#include "fakes/error_codes.h"
#include "fakes/fake_files.h"
#include "fakes/fault_plan.h"
#include "fakes/main_thread.h"
#include "install_world.h"

namespace {

constexpr std::uint32_t kChunk = 200000;
constexpr std::uint32_t kErrorWriteProtect = 19;

const std::string kDir = kHostDir;

// What reached the main thread, in order.
struct Event {
  enum Kind { Progress, Error, Terminate } kind;
  std::int32_t percent = 0;
  std::uint32_t code = 0;
  String caption;
};

// The worker's part of an install, bound as the program's OS for the object's lifetime.
struct World : CopyWorld {
  OsBinding binding{Bindings()};
};

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { list = {"\\Tesselin.plgn", "\\Tesselin.chm"}; }
  void TearDown() override { SetWakeMainThread(nullptr); }

  void AddPayloads(World& w) {
    w.resources.Add("FILE1", kPayload1);
    w.resources.Add("FILE2", kPayload2);
  }

  // A worker bound as the form binds it; `onEvent` runs on the main thread after each
  // event was recorded, with the worker at hand (e.g. to terminate it).
  std::unique_ptr<TOperations> MakeWorker(const std::vector<String>& files_ = {}) {
    auto worker = std::make_unique<TOperations>(true, files_.empty() ? list : files_);
    TOperations* w = worker.get();
    worker->SetPriority(tpNormal);
    worker->FOnProgress = [this, w](TObject* sender, std::int32_t percent) {
      Record(sender, w, Event{Event::Progress, percent, 0, ""});
    };
    worker->FOnError = [this, w](TObject* sender, std::uint32_t code, const String& caption) {
      Record(sender, w, Event{Event::Error, 0, code, caption});
    };
    worker->OnTerminate = [this, w](TObject* sender) {
      Record(sender, w, Event{Event::Terminate, 0, 0, ""});
    };
    worker->FTargetDir = kDir;
    return worker;
  }

  void Record(TObject* sender, TOperations* w, const Event& e) {
    EXPECT_EQ(sender, w);
    EXPECT_EQ(std::this_thread::get_id(), mainId) << "events run on the main thread";
    events.push_back(e);
    if (onEvent) onEvent(*w, e);
  }

  // Starts the worker and serves it until it has finished.
  void Run(TOperations& worker) {
    worker.Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return worker.Finished(); }));
  }

  std::vector<std::int32_t> Progress() const {
    std::vector<std::int32_t> p;
    for (const Event& e : events)
      if (e.kind == Event::Progress) p.push_back(e.percent);
    return p;
  }
  std::vector<Event> Errors() const {
    std::vector<Event> errors;
    for (const Event& e : events)
      if (e.kind == Event::Error) errors.push_back(e);
    return errors;
  }
  // The sizes of the WriteFile calls made for `path`.
  std::vector<std::uint32_t> Chunks(const std::string& path) {
    std::vector<std::uint32_t> sizes;
    for (const FileCall& c : files.Calls(FileCall::WriteFile))
      if (c.path == path) sizes.push_back(c.size);
    return sizes;
  }
  static int CallsOn(FakeFileSystem& fs, FileCall::Op op, const std::string& path) {
    int n = 0;
    for (const FileCall& c : fs.Calls(op)) n += c.path == path;
    return n;
  }
  int CallsOn(FileCall::Op op, const std::string& path) { return CallsOn(files, op, path); }
  // OnTerminate came once, and last.
  void ExpectTerminateLast() {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Event::Terminate);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e) { return e.kind == Event::Terminate; }),
              1);
  }

  fakes::Watchdog watchdog;
  World world;
  FakeFileSystem& files = world.files;
  FakeResources& resources = world.resources;
  std::vector<String> list;
  std::vector<Event> events;
  std::function<void(TOperations&, const Event&)> onEvent;
  const std::thread::id mainId = std::this_thread::get_id();
};

// The hand-over to the main thread may change the worker's last error, as a real wake-up
// call can: a failure must carry the code read right after the call that failed.
void ScribbleOnWake() {
  SetWakeMainThread([] { os().kernel->SetLastError(kUnrelatedCode); });
}

TEST_F(OperationsTest, TheWorkedExampleCopiesBothFilesInChunksWithItsProgress) {
  AddPayloads(world);
  files.AddFile(kPlgn, std::string(600000, 'x'));  // an older, longer file is replaced
  auto worker = MakeWorker();
  Run(*worker);

  EXPECT_EQ(Chunks(kPlgnTemp), (std::vector<std::uint32_t>{200000, 200000, 61824}));
  EXPECT_EQ(Chunks(kChmTemp), (std::vector<std::uint32_t>{11467}));
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42, 84, 97, 97, 100}));
  EXPECT_TRUE(Errors().empty());
  ExpectTerminateLast();
  EXPECT_EQ(worker->FStatus, osDone);
  EXPECT_EQ(worker->FTotalSize, 473291);
  EXPECT_EQ(worker->FWritten, 473291);
  EXPECT_EQ(worker->FPercent, 100);
  EXPECT_EQ(worker->FTargetFile, kChm);
  EXPECT_FALSE(worker->FatalException());

  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_EQ(files.Contents(kChm), kPayload2);
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_TRUE(files.Calls(FileCall::DeleteFile).empty());
  EXPECT_EQ(files.Files(), (std::vector<std::string>{kChm, kPlgn})) << "no temporary file left";
  // Per file: may the target be replaced (opened as the write would, without changing it;
  // the second is absent), then the temporary file written, then put in place whole.
  // The temporary file is shared with nobody who would read or write it, only with the
  // rename that puts it in place while it is held.
  const auto creates = files.Calls(FileCall::CreateFile);
  ASSERT_EQ(creates.size(), 4u);
  // No open follows a link, and the temporary file is only ever made new, never opened.
  const struct {
    std::string path;
    std::uint32_t share, disposition;
    bool ok;
  } expected[] = {{kPlgn, FILE_SHARE_WRITE, OPEN_EXISTING, true},
                  {kPlgnTemp, FILE_SHARE_DELETE, CREATE_NEW, true},
                  {kChm, FILE_SHARE_WRITE, OPEN_EXISTING, false},
                  {kChmTemp, FILE_SHARE_DELETE, CREATE_NEW, true}};
  for (std::size_t i = 0; i < creates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(creates[i].path, expected[i].path);
    EXPECT_EQ(creates[i].access, GENERIC_WRITE);
    EXPECT_EQ(creates[i].share, expected[i].share);
    EXPECT_EQ(creates[i].disposition, expected[i].disposition);
    EXPECT_EQ(creates[i].flags, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    EXPECT_EQ(creates[i].ok, expected[i].ok);
  }
  EXPECT_EQ(creates[2].error, ERROR_FILE_NOT_FOUND);
  const auto moves = files.Calls(FileCall::MoveFile);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].path, kPlgnTemp);
  EXPECT_EQ(moves[0].newPath, kPlgn);
  EXPECT_EQ(moves[1].path, kChmTemp);
  EXPECT_EQ(moves[1].newPath, kChm);
  for (const FileCall& m : moves) {
    EXPECT_EQ(m.flags, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    EXPECT_TRUE(m.ok);
  }
  // Each temporary file: its last chunk, then its flush, then the rename while it is still
  // open, then the close; nothing else touches it in between.
  const std::vector<FileCall> calls = files.Calls();
  for (const FileCall& create : {creates[1], creates[3]}) {
    SCOPED_TRACE(create.path);
    std::vector<FileCall::Op> tail;
    for (const FileCall& c : calls)
      if ((c.handle == create.handle && c.op != FileCall::CreateFile) ||
          (c.op == FileCall::MoveFile && c.path == create.path))
        tail.push_back(c.op);
    ASSERT_GE(tail.size(), 4u);
    tail.erase(tail.begin(), tail.end() - 4);
    EXPECT_EQ(tail, (std::vector<FileCall::Op>{FileCall::WriteFile, FileCall::FlushFile,
                                               FileCall::MoveFile, FileCall::CloseHandle}));
  }
  for (const FileCall& c : calls)
    EXPECT_NE(c.thread, mainId) << "the files are the worker's business";
}

TEST_F(OperationsTest, ChunksAreWrittenStraightFromThePayloadBytes) {
  AddPayloads(world);
  auto worker = MakeWorker();
  Run(*worker);
  const unsigned char* first[] = {resources.Bytes("file1"), resources.Bytes("file2")};
  std::size_t offset[] = {0, 0};
  const auto writes = files.Calls(FileCall::WriteFile);
  ASSERT_EQ(writes.size(), 4u);
  for (const FileCall& w : writes) {
    const int f = w.path == kPlgnTemp ? 0 : 1;
    EXPECT_EQ(w.data, first[f] + offset[f]) << w.path << " at " << offset[f];
    offset[f] += w.size;
  }
}

TEST_F(OperationsTest, ChunkBoundaries) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> chunks;
  };
  const Case cases[] = {
      {1, {1}},
      {199999, {199999}},
      {200000, {200000}},
      {200001, {200000, 1}},
      {400000, {200000, 200000}},
      {400001, {200000, 200000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    World w;
    w.resources.Add("FILE1", PayloadBytes(c.size, 7));
    std::vector<String> one{"\\Tesselin.plgn"};
    events.clear();
    auto worker = MakeWorker(one);
    Run(*worker);
    std::vector<std::uint32_t> chunks;
    for (const FileCall& call : w.files.Calls(FileCall::WriteFile)) chunks.push_back(call.size);
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(w.files.Contents(kPlgn), PayloadBytes(c.size, 7));
    EXPECT_EQ(Progress().size(), c.chunks.size() + 1) << "one at the start, one per chunk";
    EXPECT_EQ(Progress().back(), 100);
    EXPECT_EQ(worker->FStatus, osDone);
  }
}

TEST_F(OperationsTest, ThePercentageNeverGoesDownAndEndsAtAHundred) {
  const std::vector<std::vector<std::size_t>> packages = {
      {1, 1}, {3, 999999}, {999999, 3}, {200000, 200000, 200000}, {123457, 1, 654321, 7},
  };
  for (const auto& sizes : packages) {
    World w;
    std::vector<String> entries;
    std::size_t chunks = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      w.resources.Add("FILE" + std::to_string(i + 1),
                      PayloadBytes(sizes[i], static_cast<unsigned>(i)));
      entries.push_back("\\f" + std::to_string(i + 1) + ".bin");
      chunks += (sizes[i] + kChunk - 1) / kChunk;
    }
    events.clear();
    auto worker = MakeWorker(entries);
    Run(*worker);
    const auto p = Progress();
    SCOPED_TRACE(::testing::PrintToString(p));
    EXPECT_EQ(worker->FStatus, osDone);
    ASSERT_EQ(p.size(), sizes.size() + chunks);
    EXPECT_EQ(p.front(), 0);
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    for (std::size_t i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(w.files.Contents(kDir + std::string("\\f") + std::to_string(i + 1) + ".bin"),
                PayloadBytes(sizes[i], static_cast<unsigned>(i)));
  }
}

TEST_F(OperationsTest, AMissingSecondPayloadFailsAfterTheFirstFileIsComplete) {
  resources.Add("FILE1", kPayload1);
  files.AddFile(kChm, "older help");
  auto worker = MakeWorker();
  Run(*worker);

  EXPECT_EQ(worker->FTotalSize, 461824) << "the missing payload adds nothing";
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 43, 86, 100, 100}));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].caption, "GET RESOURCE: Error ");
  EXPECT_EQ(errors[0].code, ERROR_RESOURCE_NAME_NOT_FOUND);
  ExpectTerminateLast();
  EXPECT_EQ(worker->FStatus, osFailed);
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_EQ(files.Contents(kChm), "older help") << "an existing target stays untouched";
  EXPECT_EQ(CallsOn(FileCall::CreateFile, kChm), 0);
}

// A step that fails is reported once, with the code read right after the call that failed;
// where that call set none, the step's own code; never 0. A failed lookup or creation
// leaves its target as it was; a failed write is reported while its file is still open,
// and the file is deleted. A file completed before stays; later files are not tried.
TEST_F(OperationsTest, AFailedStepIsReportedOnceWithItsCode) {
  enum Step { lookup, create, write };
  struct Case {
    const char* name;
    Step step;  // a lookup's case puts the second payload in place itself
    std::string failing;
    std::function<void(World&)> arrange;
    std::uint32_t code;
  };
  // Each payload is looked up once (FindResource, SizeofResource, LoadResource and
  // LockResource 1 and 2), then the digests (3). CreateFile, per file: the target opened to
  // see that it may be replaced (1, 3), the temporary file (2, 4). WriteFile 1 to 3 are the
  // first file's chunks, 4 the second's; FlushFile 1 and 2 end each file.
  auto fails = [](PlannedFault fault, const char* payload2 = nullptr) {
    return [=](World& w) {
      if (payload2) w.resources.Add("FILE2", payload2);
      w.plan.Add(fault);
    };
  };
  const Case cases[] = {
      {"missing", lookup, kChm, [](World&) {}, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing, no code set", lookup, kChm, fails({Call::FindResource, 2, Fault::Refuse, 0}),
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing, a code of its own", lookup, kChm,
       fails({Call::FindResource, 2, Fault::Refuse, 1813}), 1813},
      {"empty", lookup, kChm, [](World& w) { w.resources.Add("FILE2", ""); }, ERROR_INVALID_DATA},
      {"load fails", lookup, kChm, fails({Call::LoadResource, 2, Fault::Refuse, 1812}, "x"), 1812},
      {"load fails, no code set", lookup, kChm,
       fails({Call::LoadResource, 2, Fault::Refuse, 0}, "x"), ERROR_INVALID_DATA},
      {"lock fails, no code set", lookup, kChm,
       fails({Call::LockResource, 2, Fault::Refuse, 0}, "x"), ERROR_INVALID_DATA},

      {"directory missing", create, kPlgn, [](World& w) { w.files.RemoveDirectoryA(kDir); },
       ERROR_PATH_NOT_FOUND},
      {"access refused", create, kChm, [](World& w) { w.files.DenyAccess(kChm); },
       ERROR_ACCESS_DENIED},
      {"read-only file", create, kChm, [](World& w) { w.files.AddFile(kChm, "old", true); },
       ERROR_ACCESS_DENIED},
      {"a directory in the way", create, kChm, [](World& w) { w.files.AddDirectory(kChm); },
       ERROR_ACCESS_DENIED},
      {"held open by another process", create, kChm,
       [](World& w) {
         w.files.AddFile(kChm, "old");
         w.files.LockByOtherProcess(kChm);
       },
       ERROR_SHARING_VIOLATION},
      {"no code set", create, kChm, fails({Call::CreateFile, 3, Fault::Refuse, 0}),
       ERROR_CANNOT_MAKE},
      {"temporary file refused", create, kChm,
       fails({Call::CreateFile, 4, Fault::Refuse, ERROR_ACCESS_DENIED}), ERROR_ACCESS_DENIED},
      // The replace is refused for a reason that no wait mends.
      {"replace refused", create, kChm,
       [](World& w) {
         w.files.AddFile(kChm, "older help");
         w.plan.Add({Call::MoveFile, 2, Fault::Refuse, kErrorWriteProtect});
       },
       kErrorWriteProtect},

      {"disk full on the second chunk", write, kPlgn,
       fails({Call::WriteFile, 2, Fault::Refuse, ERROR_DISK_FULL}), ERROR_DISK_FULL},
      {"refused on the first chunk", write, kPlgn,
       fails({Call::WriteFile, 1, Fault::Refuse, ERROR_ACCESS_DENIED}), ERROR_ACCESS_DENIED},
      // Replacing the older file leaves ERROR_ALREADY_EXISTS behind, as the system does.
      {"fails without a code", write, kChm,
       [](World& w) {
         w.files.AddFile(kChm, "older help");
         w.plan.Add({Call::WriteFile, 4, Fault::Refuse, 0});
       },
       ERROR_DISK_FULL},
      {"short write leaving a stray code", write, kPlgn,
       fails({Call::WriteFile, 3, Fault::ShortWrite, ERROR_ALREADY_EXISTS}), ERROR_DISK_FULL},
      {"short write of nothing", write, kChm, fails({Call::WriteFile, 4, Fault::NothingWritten}),
       ERROR_DISK_FULL},
      // The bytes cannot be put on the disk: the file is not put in place.
      {"flush refused", write, kPlgn, fails({Call::FlushFile, 1, Fault::Refuse, 1117}), 1117},
      {"flush fails without a code", write, kChm, fails({Call::FlushFile, 2, Fault::Refuse, 0}),
       ERROR_WRITE_FAULT},
  };
  const char* const captions[] = {"GET RESOURCE: Error ", "CREATE FILE: Error ",
                                  "WRITE TO FILE: Error "};
  ScribbleOnWake();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.resources.Add("FILE1", kPayload1);
    if (c.step == lookup) {
      w.files.AddFile(kChm, "older help");
    } else {
      w.resources.Add("FILE2", kPayload2);
    }
    c.arrange(w);
    const std::string before = w.files.Contents(c.failing);
    bool openDuringEvent = false;
    onEvent = [&](TOperations&, const Event& e) {
      if (e.kind == Event::Error) openDuringEvent = w.files.OpenHandles() == 1;
    };
    events.clear();
    auto worker = MakeWorker();
    Run(*worker);
    onEvent = nullptr;

    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].caption, captions[c.step]);
    EXPECT_EQ(errors[0].code, c.code);
    ExpectTerminateLast();
    EXPECT_EQ(worker->FStatus, osFailed);
    EXPECT_TRUE(w.plan.AllFired()) << "a planned fault never struck";
    EXPECT_EQ(w.files.OpenHandles(), 0);
    if (c.step == write) {
      EXPECT_TRUE(openDuringEvent) << "reported at once, before the file is closed";
    }
    // The target is as it was, whatever failed, and no temporary file is left.
    EXPECT_EQ(w.files.Contents(c.failing), before);
    EXPECT_EQ(w.files.Exists(c.failing), !before.empty() || w.files.IsDirectory(c.failing));
    EXPECT_FALSE(w.files.Exists(TempOf(c.failing)));
    if (c.step == lookup) {
      EXPECT_EQ(CallsOn(w.files, FileCall::CreateFile, c.failing), 0);
    }
    if (c.failing == kChm) {
      EXPECT_EQ(w.files.Contents(kPlgn), kPayload1) << "the earlier file stays";
    } else {
      EXPECT_TRUE(w.files.Files().empty());
      EXPECT_EQ(CallsOn(w.files, FileCall::CreateFile, kChm), 0) << "later files are not tried";
    }
  }
}

// The worker's part of a reinstall over an earlier plugin, with a clock that its waits
// advance.
struct Reinstall {
  Reinstall() {
    world.resources.Add("FILE1", kPayload1);
    world.resources.Add("FILE2", kPayload2);
    world.files.AddFile(kPlgn, "older plugin");
  }
  FakeKernel clock;
  CopyWorld world{&clock};
  OsBinding binding{world.Bindings()};
};

// A rename over a file that another program holds open for a moment (an indexer, a virus
// scanner reading the earlier plugin) is tried again, 100 ms apart, 20 times at most. A
// refusal that lasts, or one that no wait mends, is reported once and leaves the earlier
// file whole.
TEST_F(OperationsTest, ARenameRefusedWhileTheTargetIsHeldIsTriedAgain) {
  const auto refused = [](int times, std::uint32_t code) {
    return [=](CopyWorld& w) {
      for (const PlannedFault& f : RenamesRefused(1, times, code)) w.plan.Add(f);
    };
  };
  // Opened by another program, sharing reading and writing but not deletion, once the
  // check before the first byte has passed.
  const auto heldAfterTheCheck = [](CopyWorld& w) {
    w.files.onCall = [&w](const FileCall& c) {
      if (c.op == FileCall::CreateFile && c.path == kPlgnTemp)
        w.files.LockByOtherProcess(kPlgn, GENERIC_READ, kFileShareRead | FILE_SHARE_WRITE);
    };
  };
  const struct {
    const char* name;
    std::function<void(CopyWorld&)> arrange;
    int renames;         // of the first file
    std::uint32_t code;  // 0: both files go in
  } cases[] = {
      {"held for two tries", refused(2, ERROR_ACCESS_DENIED), 3, 0},
      {"a sharing violation once", refused(1, ERROR_SHARING_VIOLATION), 2, 0},
      {"free at the last try", refused(20, ERROR_ACCESS_DENIED), 21, 0},
      {"held throughout", heldAfterTheCheck, 21, ERROR_ACCESS_DENIED},
      {"refused for good", refused(1, kErrorWriteProtect), 1, kErrorWriteProtect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reinstall r;
    CopyWorld& w = r.world;
    c.arrange(w);
    events.clear();
    auto worker = MakeWorker();
    Run(*worker);

    // The second file's rename, where the first went in, is tried once.
    EXPECT_EQ(w.plan.Count(Call::MoveFile), c.renames + (c.code == 0 ? 1 : 0));
    EXPECT_EQ(r.clock.Sleeps(), std::vector<std::uint32_t>(c.renames - 1, 100));
    EXPECT_TRUE(w.plan.AllFired());
    EXPECT_EQ(w.files.OpenHandles(), 0);
    EXPECT_FALSE(w.files.Exists(kPlgnTemp));
    ExpectTerminateLast();
    if (c.code == 0) {
      EXPECT_EQ(worker->FStatus, osDone);
      EXPECT_TRUE(Errors().empty());
      EXPECT_TRUE(w.files.Contents(kPlgn) == kPayload1);
      EXPECT_TRUE(w.files.Contents(kChm) == kPayload2);
      continue;
    }
    EXPECT_EQ(worker->FStatus, osFailed);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].caption, "CREATE FILE: Error ");
    EXPECT_EQ(errors[0].code, c.code);
    EXPECT_EQ(w.files.Contents(kPlgn), "older plugin");
    EXPECT_EQ(CallsOn(w.files, FileCall::CreateFile, kChm), 0) << "later files are not tried";
  }
}

TEST_F(OperationsTest, ACancelDuringTheRenamesTriesEndsThemAndPlacesNothing) {
  Reinstall r;
  CopyWorld& w = r.world;
  for (const PlannedFault& f : RenamesRefused(1, 2, ERROR_ACCESS_DENIED)) w.plan.Add(f);
  auto worker = MakeWorker();
  // The request comes while the worker waits for its third try.
  r.clock.At(200, [&] { worker->Terminate(); });
  Run(*worker);
  EXPECT_EQ(worker->FStatus, osCancelled);
  EXPECT_TRUE(Errors().empty());
  ExpectTerminateLast();
  EXPECT_EQ(w.plan.Count(Call::MoveFile), 2) << "no try after the request";
  EXPECT_EQ(w.files.Contents(kPlgn), "older plugin");
  EXPECT_FALSE(w.files.Exists(kPlgnTemp));
  EXPECT_FALSE(w.files.Exists(kChm));
  EXPECT_EQ(w.files.OpenHandles(), 0);
}

// A path of exactly `length` characters below the host's folder.
std::string FolderOfLength(std::size_t length) {
  std::string dir = kDir;
  while (dir.size() < length)
    dir += "\\" + std::string(std::min<std::size_t>(100, length - dir.size() - 1), 'd');
  return dir;
}

// The ANSI file calls refuse a full name of more than 259 characters. A temporary name
// longer than its target's would fail an install in a folder that the targets fit in;
// ours is no longer, and it never names another file of the list, so that one file's
// temporary copy cannot empty another that went in before it.
TEST_F(OperationsTest, TheTemporaryFileFitsWhereverItsTargetDoes) {
  const struct {
    const char* name;
    std::vector<String> list;
  } lists[] = {
      {"the package's names", {"\\Tesselin.plgn", "\\Tesselin.chm"}},
      {"one character each", {"\\a", "\\b"}},
      {"the first mark is a name of the list", {"\\~", "\\a"}},
      {"the first two marks are names of the list", {"\\~", "\\_", "\\a"}},
      // The system takes a name without regard to case, and without its trailing dots.
      {"the first mark is a name of the list in other capitals",
       {"\\TESSELIN.PLG~", "\\Tesselin.plgn"}},
      {"the first mark is the entry's own name, and the name without its mark another's",
       {"\\Tesselin.plg", "\\Tesselin.plg~"}},
  };
  for (const auto& l : lists) {
    std::size_t longest = 0;
    std::size_t shortest = 259;
    for (const String& entry : l.list) {
      longest = std::max(longest, entry.size());
      shortest = std::min(shortest, entry.size());
    }
    for (const bool fits : {true, false}) {
      SCOPED_TRACE(std::string(l.name) +
                   (fits ? ", the longest name just fits" : ", the shortest one too long"));
      World w;
      const std::string dir = FolderOfLength(fits ? 259 - longest : 259 - shortest + 1);
      w.files.AddDirectory(dir);
      std::vector<std::string> payloads;
      for (std::size_t i = 1; i <= l.list.size(); ++i) {
        payloads.push_back(PayloadBytes(1000 * i, static_cast<unsigned>(i)));
        w.resources.Add("FILE" + std::to_string(i), payloads.back());
      }
      events.clear();
      auto worker = MakeWorker(l.list);
      worker->FTargetDir = dir;
      Run(*worker);

      EXPECT_EQ(w.files.OpenHandles(), 0);
      for (const FileCall& c : w.files.Calls(FileCall::CreateFile))
        EXPECT_EQ(c.path.compare(0, dir.size() + 1, dir + "\\"), 0) << c.path;
      for (const FileCall& m : w.files.Calls(FileCall::MoveFile))
        EXPECT_LE(m.path.size(), m.newPath.size()) << m.path << " for " << m.newPath;
      if (fits) {
        EXPECT_EQ(worker->FStatus, osDone);
        EXPECT_TRUE(Errors().empty());
        std::vector<std::string> installed;
        for (std::size_t i = 0; i < l.list.size(); ++i) {
          EXPECT_TRUE(w.files.Contents(dir + l.list[i]) == payloads[i]) << l.list[i];
          installed.push_back(dir + l.list[i]);
        }
        std::vector<std::string> present = w.files.Files();
        present.erase(std::remove(present.begin(), present.end(), dir), present.end());
        std::sort(installed.begin(), installed.end());
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, installed) << "no temporary file left";
        continue;
      }
      // The first name, which does not fit, stops the run before anything is written.
      EXPECT_EQ(worker->FStatus, osFailed);
      const auto errors = Errors();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].caption, "CREATE FILE: Error ");
      EXPECT_EQ(errors[0].code, kErrorFilenameExcedRange);
      EXPECT_TRUE(w.files.Calls(FileCall::WriteFile).empty());
    }
  }
}

TEST_F(OperationsTest, TerminationWhileTheSecondFileIsWrittenDiscardsOnlyIt) {
  resources.Add("FILE1", kPayload1);
  resources.Add("FILE2", PayloadBytes(300000, 2));
  // 0, 26, 52, 60 (first file), 60 (second file's start), 86 (its first chunk).
  onEvent = [](TOperations& w, const Event& e) {
    if (e.kind == Event::Progress && e.percent == 86) w.Terminate();
  };
  auto worker = MakeWorker();
  Run(*worker);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 26, 52, 60, 60, 86}));
  EXPECT_EQ(worker->FStatus, osCancelled);
  EXPECT_TRUE(Errors().empty());
  ExpectTerminateLast();
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_FALSE(files.Exists(kChm));
  EXPECT_FALSE(files.Exists(kChmTemp));
  EXPECT_EQ(Chunks(kChmTemp).size(), 1u) << "no chunk after the request";
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(OperationsTest, TerminationDuringTheSecondFilesStartEventKeepsItsEarlierFile) {
  AddPayloads(world);
  files.AddFile(kChm, "older help");
  int progressEvents = 0;
  onEvent = [&](TOperations& w, const Event& e) {
    if (e.kind == Event::Progress && ++progressEvents == 5) w.Terminate();  // the 97 at start
  };
  auto worker = MakeWorker();
  Run(*worker);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42, 84, 97, 97}));
  EXPECT_EQ(worker->FStatus, osCancelled);
  EXPECT_TRUE(Errors().empty());
  ExpectTerminateLast();
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_EQ(CallsOn(FileCall::CreateFile, kChmTemp), 1) << "the second file is still begun";
  EXPECT_TRUE(Chunks(kChmTemp).empty());
  EXPECT_EQ(CallsOn(FileCall::DeleteFile, kChmTemp), 1);
  EXPECT_FALSE(files.Exists(kChmTemp));
  EXPECT_EQ(files.Contents(kChm), "older help") << "the earlier file is never emptied";
}

TEST_F(OperationsTest, TerminationWithTheLastProgressEventPendingKeepsEveryFile) {
  AddPayloads(world);
  onEvent = [](TOperations& w, const Event& e) {
    if (e.kind == Event::Progress && e.percent == 100) w.Terminate();
  };
  auto worker = MakeWorker();
  Run(*worker);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42, 84, 97, 97, 100}));
  EXPECT_EQ(worker->FStatus, osCancelled) << "cancelled wins over done";
  EXPECT_TRUE(Errors().empty());
  ExpectTerminateLast();
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_EQ(files.Contents(kChm), kPayload2);
  EXPECT_TRUE(files.Calls(FileCall::DeleteFile).empty());
}

TEST_F(OperationsTest, TerminationAfterAFileIsCompleteStopsBeforeTheNext) {
  AddPayloads(world);
  int progressEvents = 0;
  onEvent = [&](TOperations& w, const Event& e) {
    if (e.kind == Event::Progress && ++progressEvents == 4) w.Terminate();  // first file done
  };
  auto worker = MakeWorker();
  Run(*worker);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42, 84, 97}));
  EXPECT_EQ(worker->FStatus, osCancelled);
  ExpectTerminateLast();
  EXPECT_EQ(files.Contents(kPlgn), kPayload1) << "the completed file stays";
  EXPECT_EQ(CallsOn(FileCall::CreateFile, kChm), 0) << "the next file is not begun";
  EXPECT_TRUE(files.Calls(FileCall::DeleteFile).empty());
}

TEST_F(OperationsTest, TerminationDuringTheFirstFileLeavesNothing) {
  AddPayloads(world);
  onEvent = [](TOperations& w, const Event& e) {
    if (e.kind == Event::Progress && e.percent == 42) w.Terminate();
  };
  auto worker = MakeWorker();
  Run(*worker);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42}));
  EXPECT_EQ(worker->FStatus, osCancelled);
  EXPECT_TRUE(files.Files().empty());
  EXPECT_EQ(CallsOn(FileCall::CreateFile, kChm), 0);
  EXPECT_EQ(files.OpenHandles(), 0);
}

// The user quits while the second file's start event, or its write failure, is on screen.
TEST_F(OperationsTest, CancelledWinsOverAFailedStepAndRaisesNoFurtherEvent) {
  struct Case {
    const char* name;
    std::function<void(World&)> arrange;  // the second file's step fails
    bool quitAtStart;                     // else: quit during the write's error event
    std::size_t errors;
  };
  const Case cases[] = {
      {.name = "lookup", .arrange = [](World&) {}, .quitAtStart = true, .errors = 0},
      {.name = "create",
       .arrange = [](World& w) { w.files.DenyAccess(kChm); },
       .quitAtStart = true,
       .errors = 0},
      {.name = "write",
       .arrange =
           [](World& w) {
             w.plan.Add({Call::WriteFile, 2, Fault::Refuse, ERROR_DISK_FULL});
           },
       .quitAtStart = false,
       .errors = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.resources.Add("FILE1", PayloadBytes(1000, 1));
    if (std::string(c.name) != "lookup") w.resources.Add("FILE2", PayloadBytes(1000, 2));
    c.arrange(w);
    int progressEvents = 0;
    onEvent = [&](TOperations& worker, const Event& e) {
      if (e.kind == Event::Error) worker.Terminate();
      // Events: first file's start and chunk, then the second file's start.
      if (e.kind == Event::Progress && ++progressEvents == 3 && c.quitAtStart) worker.Terminate();
    };
    events.clear();
    auto worker = MakeWorker();
    Run(*worker);
    onEvent = nullptr;
    EXPECT_EQ(worker->FStatus, osCancelled);
    EXPECT_EQ(Errors().size(), c.errors);
    ExpectTerminateLast();
    EXPECT_EQ(w.files.Contents(kPlgn), PayloadBytes(1000, 1));
    EXPECT_FALSE(w.files.Exists(kChm));
  }
}

TEST_F(OperationsTest, TerminateBeforeTheFirstRunLeavesNothingForTheOwnerToActOn) {
  AddPayloads(world);
  auto worker = MakeWorker();
  worker->Terminate();
  Run(*worker);
  EXPECT_EQ(worker->FStatus, osCancelled);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Event::Terminate);
  EXPECT_TRUE(files.Calls().empty());
  EXPECT_EQ(resources.FindCount(), 0);
}

TEST_F(OperationsTest, AnEmptyListFailsWithOneErrorAndNoProgress) {
  std::vector<String> none;
  TOperations worker(true, none);
  std::vector<Event> seen;
  worker.FOnProgress = [&](TObject*, std::int32_t p) {
    seen.push_back({Event::Progress, p, 0, ""});
  };
  worker.FOnError = [&](TObject*, std::uint32_t code, const String& caption) {
    seen.push_back({Event::Error, 0, code, caption});
  };
  worker.FTargetDir = kDir;
  Run(worker);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, Event::Error);
  EXPECT_EQ(seen[0].code, ERROR_INVALID_DATA);
  EXPECT_EQ(seen[0].caption, "");
  EXPECT_EQ(worker.FStatus, osFailed);
  EXPECT_TRUE(files.Calls().empty());
}

TEST_F(OperationsTest, AnExceptionFromAHandlerEndsTheRunAndRemovesTheOpenFile) {
  AddPayloads(world);
  onEvent = [](TOperations&, const Event& e) {
    if (e.kind == Event::Progress && e.percent == 42) throw std::runtime_error("handler");
  };
  auto worker = MakeWorker();
  Run(*worker);
  ASSERT_TRUE(worker->FatalException());
  EXPECT_THROW(std::rethrow_exception(worker->FatalException()), std::runtime_error);
  EXPECT_EQ(worker->FStatus, osRunning) << "the owner takes no action on it";
  ExpectTerminateLast();
  EXPECT_TRUE(files.Files().empty());
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_EQ(CallsOn(FileCall::CreateFile, kChm), 0);
}

TEST_F(OperationsTest, ANewWorkerKeepsItsOwnCopyOfTheListAndStartsEmpty) {
  AddPayloads(world);
  std::vector<String> given{"\\Tesselin.plgn"};
  TOperations worker(true, given);
  given.push_back("\\Tesselin.chm");
  EXPECT_EQ(worker.FFiles.size(), 1u);
  EXPECT_EQ(worker.FFiles[0], "\\Tesselin.plgn");
  EXPECT_EQ(worker.FStatus, osCancelled);
  EXPECT_EQ(worker.FPercent, 0);
  EXPECT_EQ(worker.FTotalSize, 0);
  EXPECT_EQ(worker.FWritten, 0);
  EXPECT_EQ(worker.FErrorCode, 0u);
  EXPECT_TRUE(worker.FErrorCaption.empty() && worker.FTargetFile.empty() &&
              worker.FTargetDir.empty());
  EXPECT_FALSE(worker.FOnProgress);
  EXPECT_FALSE(worker.FOnError);
  // Unbound events: the run goes on all the same.
  worker.FTargetDir = kDir;
  Run(worker);
  EXPECT_EQ(worker.FStatus, osDone);
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
  EXPECT_FALSE(files.Exists(kChm));
}

// Known answers of the plain XXH32, as Debian's xxhsum -H0 prints them: the digest is the
// library's, not a look-alike, so that the build's table and the check agree.
TEST(PayloadDigest, IsThePlainXxh32) {
  const struct {
    std::string bytes;
    std::uint32_t digest;
  } cases[] = {
      {"", 0x02cc5d05u},
      {"abc", 0x32d153ffu},
      {"Nobody inspects the spammish repetition", 0xe2293b2fu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PayloadDigest(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.digest)
        << c.bytes;
}

// A payload whose bytes are not those the build recorded: the worker writes, creates and
// replaces nothing, reports the damage once, and fails.
TEST_F(OperationsTest, ADamagedPayloadIsRefusedBeforeAnythingIsWritten) {
  std::string flipped1 = kPayload1;
  flipped1[300000] = static_cast<char>(flipped1[300000] ^ 0x01);
  std::string flipped2 = kPayload2;
  flipped2.back() = static_cast<char>(flipped2.back() ^ 0x80);
  const struct {
    const char* name;
    std::string payload1, payload2, table;
  } cases[] = {
      {"one bit of the first payload", flipped1, kPayload2, DigestTable({kPayload1, kPayload2})},
      {"the last byte of the second payload", kPayload1, flipped2,
       DigestTable({kPayload1, kPayload2})},
      {"a payload cut short", kPayload1, kPayload2.substr(0, 11000),
       DigestTable({kPayload1, kPayload2})},
      {"a table without the second digest", kPayload1, kPayload2, DigestTable({kPayload1})},
      {"no table at all", kPayload1, kPayload2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.resources.Add("FILE1", c.payload1);
    w.resources.Add("FILE2", c.payload2);
    w.resources.Add("DIGESTS", c.table);
    w.files.AddFile(kPlgn, "older plugin");
    events.clear();
    auto worker = MakeWorker();
    Run(*worker);

    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].caption, "CHECK FILES: Error ");
    EXPECT_EQ(errors[0].code, kErrorSetupDamaged);
    EXPECT_TRUE(Progress().empty()) << "no file was begun";
    ExpectTerminateLast();
    EXPECT_EQ(worker->FStatus, osFailed);
    EXPECT_EQ(w.files.Calls().size(), 0u) << "no file was opened, created or replaced";
    EXPECT_EQ(w.files.Contents(kPlgn), "older plugin");
    EXPECT_FALSE(w.files.Exists(kChm));
  }
}

TEST_F(OperationsTest, AnIntactPackageWithAMissingPayloadIsLeftToTheCopyToReport) {
  // The check looks at what is there; the payload that is not is the copy's to report, as
  // before, once the first file is in place.
  resources.Add("FILE1", kPayload1);
  resources.Add("DIGESTS", DigestTable({kPayload1, kPayload2}));
  auto worker = MakeWorker();
  Run(*worker);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].caption, "GET RESOURCE: Error ");
  EXPECT_EQ(files.Contents(kPlgn), kPayload1);
}

}  // namespace

namespace {

// Says so, and ends the program its own way, if it is destroyed.
struct MemberWitness {
  ~MemberWitness() {
    std::fprintf(stderr, "a member of the worker went first\n");
    std::_Exit(3);
  }
};

// A worker destroyed in its own OnTerminate would wait for itself: the program ends with
// the thread class's message before any member of the worker goes (the running event
// handlers among them). A member destroyed first ends it with another message.
TEST(OperationsDeathTest, DestroyedInItsOwnOnTerminateEndsTheProgramBeforeItsMembersGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fakes::Watchdog watchdog(std::chrono::seconds(5), "a worker destroyed in OnTerminate");
        World w;
        auto* worker = new TOperations(true, {});
        worker->FOnProgress = [witness = std::make_shared<MemberWitness>()](TObject*,
                                                                            std::int32_t) {};
        worker->OnTerminate = [worker](TObject*) { delete worker; };
        worker->Resume();
        fakes::PumpUntil([] { return false; }, std::chrono::seconds(10));
      },
      "destroyed inside one of its own synchronized calls");
}

}  // namespace
