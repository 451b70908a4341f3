// The setup's copy worker without its window: the real TOperations copies this program's
// own payload resources (the benchmark's large ones) into DIR, with the application's
// wake window and a bare message loop serving its synchronized calls, and an empty
// progress handler. Set beside the whole setup's figure, it tells what the wizard's window
// adds to the copy.
//   worker_alone DIR       prints "worker_ms <from Resume to OnTerminate>", then where
//                          that time went, each as "<piece>_ms":
//     check_ms   Resume to the first progress call: the payloads looked up and their
//                digest, whose first pass over the mapped payload brings its pages in
//     write_ms   the WriteFile calls
//     flush_ms   the FlushFileBuffers calls
//     files_ms   the other file calls: the target's check, the temporary file's creation,
//                its rename into place, the closes
//     rest_ms    the remainder: the synchronized progress calls, one per piece, and the
//                worker's own loop
// The file calls are timed by a binding that forwards to the system's and adds two reads
// of the performance counter to each call, a few microseconds in all.
#include "runtime/win32/win.h"

#include "clock.h"

#include <cstdio>
#include <vector>

#include "copy/operations.h"
#include "package/description.h"
#include "runtime/forms.h"
#include "runtime/os.h"
#include "runtime/win32/os_win32.h"
#include "runtime/win32/window_backend.h"

namespace {

// The call's own last error is kept: the worker reads it right after.
template <class Call>
auto Timed(double& total, Call call) {
  const double start = Now();
  auto result = call();
  const DWORD error = GetLastError();
  total += Now() - start;
  SetLastError(error);
  return result;
}

// Only the worker thread calls these while the clock runs; the totals are read after it
// has ended.
class TimedFiles final : public FileSystemApi {
 public:
  explicit TimedFiles(FileSystemApi& system) : system_(system) {}

  double write = 0, flush = 0, other = 0;

  std::uint32_t GetFileAttributesA(const std::string& path) override {
    return Timed(other, [&] { return system_.GetFileAttributesA(path); });
  }
  bool CreateDirectoryA(const std::string& path) override {
    return Timed(other, [&] { return system_.CreateDirectoryA(path); });
  }
  bool RemoveDirectoryA(const std::string& path) override {
    return Timed(other, [&] { return system_.RemoveDirectoryA(path); });
  }
  Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override {
    return Timed(other,
                 [&] { return system_.CreateFileA(path, access, share, disposition, flags); });
  }
  bool WriteFile(Handle file, const void* data, std::uint32_t size,
                 std::uint32_t* written) override {
    return Timed(write, [&] { return system_.WriteFile(file, data, size, written); });
  }
  bool FlushFileBuffers(Handle file) override {
    return Timed(flush, [&] { return system_.FlushFileBuffers(file); });
  }
  bool CloseHandle(Handle h) override {
    return Timed(other, [&] { return system_.CloseHandle(h); });
  }
  bool DeleteFileA(const std::string& path) override {
    return Timed(other, [&] { return system_.DeleteFileA(path); });
  }
  bool MoveFileExA(const std::string& existing, const std::string& newName,
                   std::uint32_t flags) override {
    return Timed(other, [&] { return system_.MoveFileExA(existing, newName, flags); });
  }

 private:
  FileSystemApi& system_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Os bindings = Win32Os();
  TimedFiles files(*bindings.files);
  bindings.files = &files;
  OsBinding system(bindings);
  TApplication application(Win32WindowBackend());
  application.Initialize();

  const std::vector<String> targets{"\\" TESSELIN_TARGET_FILE1, "\\" TESSELIN_TARGET_FILE2};
  bool done = false;
  double firstProgress = 0;
  // Never freed, like the setup's own worker.
  auto* worker = new TOperations(true, targets);
  worker->FTargetDir = argv[1];
  worker->FOnProgress = [&firstProgress](TObject*, std::int32_t) {
    if (firstProgress == 0) firstProgress = Now();
  };
  worker->FOnError = [](TObject*, std::uint32_t code, const String& caption) {
    std::fprintf(stderr, "worker_alone: %s%lu\n", caption.c_str(),
                 static_cast<unsigned long>(code));
  };
  worker->OnTerminate = [&done](TObject*) { done = true; };

  const double start = Now();
  worker->Resume();
  MSG msg;
  while (!done) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    } else if (!CheckSynchronize()) {
      WaitMessage();
    }
  }
  const double elapsed = Now() - start;
  if (worker->FStatus != osDone) return 1;
  const double check = firstProgress - start;
  std::printf("worker_ms %.3f\n", elapsed);
  std::printf("check_ms %.3f\nwrite_ms %.3f\nflush_ms %.3f\nfiles_ms %.3f\nrest_ms %.3f\n", check,
              files.write, files.flush, files.other,
              elapsed - check - files.write - files.flush - files.other);
  return 0;
}
