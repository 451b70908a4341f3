// Records the digest of each payload file for the setup to check before it installs.
//   payload_digests OUT PAYLOAD...
// OUT gets the plain XXH32 of each payload (what xxhsum -H0 prints), 32-bit little-endian,
// in the order given: the file list's order. Written under a temporary name and renamed, so that an interrupted
// build never leaves a table that a later build takes for done.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: payload_digests OUT PAYLOAD...\n");
    return 2;
  }
  std::string table;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "payload_digests: cannot read %s\n", argv[i]);
      return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const std::uint32_t digest = XXH32(bytes.data(), bytes.size(), 0);
    for (int b = 0; b < 4; ++b) table += static_cast<char>(digest >> (8 * b) & 0xFF);
  }
  const std::string out = argv[1];
  const std::string temporary = out + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(table.data(), static_cast<std::streamsize>(table.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "payload_digests: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "payload_digests: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
