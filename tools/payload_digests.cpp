// Records the digest of each payload file for the setup to check before it installs.
//   payload_digests OUT PAYLOAD...
// OUT gets the plain XXH32 of each payload (what xxhsum -H0 prints), 32-bit little-endian,
// in the order given: the file list's order. Written under a temporary name and renamed,
// so that an interrupted build never leaves a table that a later build takes for done.
// Any file it cannot read or write ends it with a message and status 1, never an abort:
// the build then says which file, and leaves no table.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The payload's digest, read in pieces (a payload may be 1 GiB); false, with the reason in
// `error`, when the file cannot be opened or a read fails (a directory, an I/O error).
bool DigestOf(const char* path, std::uint32_t* digest, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  XXH32_state_t state;
  XXH32_reset(&state, 0);
  static char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) XXH32_update(&state, buffer, got);
  const bool failed = std::ferror(file) != 0;
  if (failed) *error = std::strerror(errno);
  std::fclose(file);
  *digest = XXH32_digest(&state);
  return !failed;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!ok) *error = std::strerror(errno);
  if (std::fclose(file) != 0 && ok) {
    *error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: payload_digests OUT PAYLOAD...\n");
    return 2;
  }
  std::string table;
  std::string error;
  for (int i = 2; i < argc; ++i) {
    std::uint32_t digest = 0;
    if (!DigestOf(argv[i], &digest, &error)) {
      std::fprintf(stderr, "payload_digests: cannot read %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    for (int b = 0; b < 4; ++b) table += static_cast<char>(digest >> (8 * b) & 0xFF);
  }
  const std::string out = argv[1];
  const std::string temporary = out + ".tmp";
  if (!WriteWhole(temporary, table, &error)) {
    std::fprintf(stderr, "payload_digests: cannot write %s: %s\n", temporary.c_str(),
                 error.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  if (std::rename(temporary.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "payload_digests: cannot write %s: %s\n", out.c_str(),
                 std::strerror(errno));
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
