// The floor of the copy inside Wine: how long the system's own copy takes for the same
// files, and how long plain chunked WriteFile calls from memory take.
//   copy_timer copyfile SRC DST [SRC DST]...         CopyFileA of each pair, in turn
//   copy_timer copyfile-flush SRC DST [SRC DST]...   the same, each target then opened and
//                                                    flushed (FlushFileBuffers) before the
//                                                    next pair: a copy that is on the disk
//   copy_timer writefile CHUNK SRC DST [SRC DST]...  each SRC read into memory first (not
//                                                    timed), then written in CHUNK pieces
//   copy_timer writemapped CHUNK SRC DST [SRC DST]...  each SRC mapped as a file view (not
//                                                    timed; pages come in while writing, as
//                                                    the setup's payload does), then written
//                                                    in CHUNK pieces
//   copy_timer writemapped-flush CHUNK SRC DST...    the same, each target flushed before it
//                                                    is closed; also prints "flush_ms", the
//                                                    flushes' share
// Every DST is deleted first. Prints "<mode>_ms <milliseconds>" on success.
#include "runtime/win32/win.h"

#include "clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "copy_timer: %s %s: error %lu\n", what, path,
               static_cast<unsigned long>(GetLastError()));
  return 1;
}

// A read-only view of a whole file: its pages come from the file as they are touched.
struct MappedFile {
  ~MappedFile() {
    if (data) UnmapViewOfFile(data);
  }
  const char* data = nullptr;
  SIZE_T size = 0;
};

bool MapWhole(const char* path, MappedFile* out) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  HANDLE mapping = GetFileSizeEx(file, &size) && size.QuadPart > 0
                       ? CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                       : nullptr;
  CloseHandle(file);
  if (!mapping) return false;
  out->data = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  CloseHandle(mapping);  // the view keeps the mapping
  out->size = static_cast<SIZE_T>(size.QuadPart);
  return out->data != nullptr;
}

struct HandleCloser {
  void operator()(void* h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct Buffer {
  explicit Buffer(SIZE_T n)
      : size(n),
        data(static_cast<char*>(
            VirtualAlloc(nullptr, n ? n : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
  ~Buffer() {
    if (data) VirtualFree(data, 0, MEM_RELEASE);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  SIZE_T size;
  char* data;
};

bool ReadWhole(const char* path, std::unique_ptr<Buffer>* out) {
  UniqueHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return false;
  auto buffer = std::make_unique<Buffer>(static_cast<SIZE_T>(size.QuadPart));
  if (!buffer->data) return false;
  SIZE_T done = 0;
  while (done < buffer->size) {
    DWORD got = 0;
    const DWORD want =
        static_cast<DWORD>(buffer->size - done < (1u << 24) ? buffer->size - done : (1u << 24));
    if (!ReadFile(file.get(), buffer->data + done, want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  *out = std::move(buffer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(
        stderr, "usage: copy_timer copyfile[-flush] SRC DST... | "
                "writefile|writemapped[-flush] CHUNK SRC DST...\n");
    return 2;
  }
  const char* mode = argv[1];
  const bool flush = std::strcmp(mode, "copyfile-flush") == 0 ||
                     std::strcmp(mode, "writemapped-flush") == 0;
  const bool copy = std::strcmp(mode, "copyfile") == 0 || std::strcmp(mode, "copyfile-flush") == 0;
  const bool mapped =
      std::strcmp(mode, "writemapped") == 0 || std::strcmp(mode, "writemapped-flush") == 0;
  if (!copy && !mapped && std::strcmp(mode, "writefile") != 0) return 2;
  const int first = copy ? 2 : 3;
  const DWORD chunk = copy ? 0 : static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  if ((argc - first) % 2 != 0 || (!copy && chunk == 0)) return 2;

  std::vector<std::unique_ptr<Buffer>> sources;
  std::vector<std::unique_ptr<MappedFile>> views;
  for (int i = first; i < argc; i += 2) {
    DeleteFileA(argv[i + 1]);
    if (mapped) {
      views.push_back(std::make_unique<MappedFile>());
      if (!MapWhole(argv[i], views.back().get())) return Fail("cannot map", argv[i]);
    } else if (!copy) {
      sources.emplace_back();
      if (!ReadWhole(argv[i], &sources.back())) return Fail("cannot read", argv[i]);
    }
  }

  double flushing = 0;
  const double start = Now();
  for (int i = first, n = 0; i < argc; i += 2, ++n) {
    if (copy) {
      if (!CopyFileA(argv[i], argv[i + 1], FALSE)) return Fail("CopyFileA", argv[i + 1]);
      if (!flush) continue;
      // CopyFileA has closed the target: a handle opened for writing reaches its data.
      UniqueHandle target(CreateFileA(argv[i + 1], GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
      if (target.get() == INVALID_HANDLE_VALUE) return Fail("CreateFileA", argv[i + 1]);
      if (!FlushFileBuffers(target.get())) return Fail("FlushFileBuffers", argv[i + 1]);
      continue;
    }
    UniqueHandle target(CreateFileA(argv[i + 1], GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (target.get() == INVALID_HANDLE_VALUE) return Fail("CreateFileA", argv[i + 1]);
    const char* data = mapped ? views[n]->data : sources[n]->data;
    const SIZE_T size = mapped ? views[n]->size : sources[n]->size;
    for (SIZE_T done = 0; done < size;) {
      const DWORD piece = static_cast<DWORD>(size - done < chunk ? size - done : chunk);
      DWORD written = 0;
      if (!WriteFile(target.get(), data + done, piece, &written, nullptr) || written != piece)
        return Fail("WriteFile", argv[i + 1]);
      done += piece;
    }
    if (flush) {
      const double before = Now();
      if (!FlushFileBuffers(target.get())) return Fail("FlushFileBuffers", argv[i + 1]);
      flushing += Now() - before;
    }
  }
  const double elapsed = Now() - start;
  std::printf("%s_ms %.3f\n", mode, elapsed);
  if (flush && !copy) std::printf("flush_ms %.3f\n", flushing);
  return 0;
}
