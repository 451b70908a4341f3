// The floor of the copy inside Wine: how long the system's own copy takes for the same
// files, and how long plain chunked WriteFile calls from memory take.
//   copy_timer copyfile SRC DST [SRC DST]...         CopyFileA of each pair, in turn
//   copy_timer writefile CHUNK SRC DST [SRC DST]...  each SRC read into memory first (not
//                                                    timed), then written in CHUNK pieces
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
    std::fprintf(stderr, "usage: copy_timer copyfile SRC DST... | writefile CHUNK SRC DST...\n");
    return 2;
  }
  const bool copy = std::strcmp(argv[1], "copyfile") == 0;
  const int first = copy ? 2 : 3;
  const DWORD chunk = copy ? 0 : static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  if ((argc - first) % 2 != 0 || (!copy && chunk == 0)) return 2;

  std::vector<std::unique_ptr<Buffer>> sources;
  for (int i = first; i < argc; i += 2) {
    DeleteFileA(argv[i + 1]);
    if (!copy) {
      sources.emplace_back();
      if (!ReadWhole(argv[i], &sources.back())) return Fail("cannot read", argv[i]);
    }
  }

  const double start = Now();
  for (int i = first, n = 0; i < argc; i += 2, ++n) {
    if (copy) {
      if (!CopyFileA(argv[i], argv[i + 1], FALSE)) return Fail("CopyFileA", argv[i + 1]);
      continue;
    }
    UniqueHandle target(CreateFileA(argv[i + 1], GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (target.get() == INVALID_HANDLE_VALUE) return Fail("CreateFileA", argv[i + 1]);
    const Buffer& source = *sources[n];
    for (SIZE_T done = 0; done < source.size;) {
      const DWORD piece =
          static_cast<DWORD>(source.size - done < chunk ? source.size - done : chunk);
      DWORD written = 0;
      if (!WriteFile(target.get(), source.data + done, piece, &written, nullptr) ||
          written != piece)
        return Fail("WriteFile", argv[i + 1]);
      done += piece;
    }
  }
  const double elapsed = Now() - start;
  std::printf("%s_ms %.3f\n", copy ? "copyfile" : "writefile", elapsed);
  return 0;
}
