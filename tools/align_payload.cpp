// Moves a linked exe's resource section (the payloads) to a page boundary in the file.
//   align_payload EXE
// Wine maps an image section straight from the file only when the section starts on a
// page boundary there; any other section it reads into private memory when the program
// loads, so a setup with a large payload would start slowly and hold all of it in memory.
// The linker places sections on 512-byte boundaries, so the resource section lands on a
// page by chance or not at all; aligning every section instead (--file-alignment=4096)
// pads each of them. This inserts zeros in front of the resource section alone and moves
// the file offsets of it and of the sections after it. Addresses in memory do not change,
// so nothing inside the sections does either. Run it before the exe is signed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 4096;

std::uint32_t Get32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t Get16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void Put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The image checksum: 16-bit words summed with end-around carry, the checksum's own four
// bytes left out, plus the file's length.
std::uint32_t Checksum(const std::vector<unsigned char>& b, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    sum += i + 1 < b.size() ? Get16(b, i) : b[i];
    sum = (sum & 0xffff) + (sum >> 16);
  }
  return ((sum & 0xffff) + (sum >> 16)) + static_cast<std::uint32_t>(b.size());
}

int Fail(const std::string& path, const char* why) {
  std::fprintf(stderr, "align_payload: %s: %s\n", path.c_str(), why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: align_payload EXE\n");
    return 2;
  }
  const std::string path = argv[1];
  std::vector<unsigned char> image;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path, "cannot read");
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return Fail(path, "not an exe");
  const std::size_t pe = Get32(image, 0x3c);
  if (pe + 24 > image.size() || std::memcmp(&image[pe], "PE\0\0", 4) != 0) {
    return Fail(path, "no PE header");
  }
  const std::size_t coff = pe + 4;
  const unsigned sections = Get16(image, coff + 2);
  const std::size_t optional = coff + 20;
  const std::size_t table = optional + Get16(image, coff + 16);
  if (Get32(image, coff + 8) != 0) return Fail(path, "has a symbol table (not stripped)");
  const std::uint16_t magic = Get16(image, optional);
  if (magic != 0x10b && magic != 0x20b) return Fail(path, "unknown optional header");
  // The data directories begin after 96 (PE32) or 112 (PE32+) bytes.
  const std::size_t directories = optional + (magic == 0x10b ? 96 : 112);
  // The fifth is the certificate table and the seventh the debug directory: the two that
  // hold file offsets rather than addresses.
  if (Get32(image, directories + 4 * 8) != 0) return Fail(path, "already signed");
  if (Get32(image, directories + 6 * 8 + 4) != 0) return Fail(path, "has a debug directory");
  const std::size_t checksum = optional + 64;
  const bool checksummed = Get32(image, checksum) != 0;
  if (checksummed && Checksum(image, checksum) != Get32(image, checksum)) {
    return Fail(path, "its checksum does not add up");
  }
  if (table + 40 * sections > image.size()) return Fail(path, "section table cut short");

  std::size_t rsrc = 0;
  for (unsigned i = 0; i < sections; ++i) {
    if (std::memcmp(&image[table + 40 * i], ".rsrc\0\0\0", 8) == 0) rsrc = table + 40 * i;
  }
  if (!rsrc) return Fail(path, "no resource section");
  const std::uint32_t start = Get32(image, rsrc + 20);
  const std::uint32_t pad = (kPage - start % kPage) % kPage;
  if (pad == 0) return 0;
  if (start > image.size()) return Fail(path, "resource section beyond the end");

  for (unsigned i = 0; i < sections; ++i) {
    const std::size_t entry = table + 40 * i;
    const std::uint32_t offset = Get32(image, entry + 20);
    if (offset >= start) Put32(image, entry + 20, offset + pad);
  }
  image.insert(image.begin() + start, pad, 0);
  if (checksummed) Put32(image, checksum, Checksum(image, checksum));

  struct stat mode {};
  if (stat(path.c_str(), &mode) != 0) return Fail(path, "cannot read");
  const std::string temporary = path + ".aligning";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
      std::remove(temporary.c_str());
      return Fail(path, "cannot write");
    }
  }
  if (chmod(temporary.c_str(), mode.st_mode & 07777) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return Fail(path, "cannot replace");
  }
  return 0;
}
