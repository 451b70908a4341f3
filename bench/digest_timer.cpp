// What the payload check costs: the setup's own digest over files held in memory, the
// fastest of several rounds (the pages are already in; the copy would bring them in anyway).
//   digest_timer FILE...
// Prints "digest_ms <milliseconds>" for all the files together.
#include "runtime/win32/win.h"

#include "clock.h"
#include "copy/payload_digest.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: digest_timer FILE...\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    HANDLE h = CreateFileA(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) {
      std::fprintf(stderr, "digest_timer: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      const DWORD want =
          static_cast<DWORD>(bytes.size() - done < (1u << 24) ? bytes.size() - done : (1u << 24));
      if (!ReadFile(h, &bytes[done], want, &got, nullptr) || got == 0) break;
      done += got;
    }
    CloseHandle(h);
    if (done != bytes.size()) {
      std::fprintf(stderr, "digest_timer: cannot read %s\n", argv[i]);
      return 1;
    }
    files.push_back(std::move(bytes));
  }
  double best = 1e30;
  volatile std::uint32_t sink = 0;
  for (int round = 0; round < 7; ++round) {
    const double start = Now();
    for (const std::string& f : files)
      sink = sink + PayloadDigest(f.data(), static_cast<std::uint32_t>(f.size()));
    const double elapsed = Now() - start;
    if (elapsed < best) best = elapsed;
  }
  std::printf("digest_ms %.3f\n", best);
  return 0;
}
