// The message painter under libFuzzer: any bytes as text, any box width and top, and a
// canvas whose font metrics come from the input too. Beyond running clean under ASan and
// UBSan, what is drawn must obey the layout rules, judged from the drawn words and their
// positions alone; a broken rule aborts with the layout printed.
//
// Input: box width (int16, little-endian), top (int16), space width, text height, sixteen
// letter widths (byte c is as wide as entry c % 16; each byte masked to 0..63), then the
// text. The painter reads the text up to its first NUL, like any C string. With the text
// height's top bit set, box width and top reach the ends of the 32-bit range: the pixel
// sums then wrap, so only the words drawn and the repaint are judged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout_rules.h"
#include "recording_canvas.h"
#include "wizard/painter.h"

namespace {

constexpr std::size_t kHeaderSize = 22;

[[noreturn]] void Broken(const char* what, const PaintedText& painted,
                         const RecordingCanvas& canvas, const std::vector<DrawnText>& drawn) {
  std::fprintf(stderr, "%s\n%s", what, DescribeLayout(painted, canvas, drawn).c_str());
  std::abort();
}

std::int16_t Int16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// The value in the upper half, pushed away from zero: 0x7fff gives the largest int32,
// 0x8000 the smallest.
std::int32_t Spread(std::int16_t v) {
  const auto half = static_cast<std::uint32_t>(static_cast<std::uint16_t>(v));
  return static_cast<std::int32_t>((half << 16) | (v < 0 ? 0u : 0xFFFFu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  const bool extreme = (data[5] & 0x80) != 0;
  PaintedText s;
  s.boxWidth = extreme ? Spread(Int16(data)) : Int16(data);
  s.top = extreme ? Spread(Int16(data + 2)) : Int16(data + 2);
  s.spaceWidth = data[4] & 63;
  s.height = data[5] & 63;
  const String bytes(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
  s.text = bytes.substr(0, bytes.find('\0'));

  RecordingCanvas canvas(0, s.spaceWidth, s.height);
  for (int c = 0; c < 256; ++c) {
    if (c != ' ') canvas.SetWidth(static_cast<unsigned char>(c), data[6 + c % 16] & 63);
  }
  // Handed the bytes with whatever follows a NUL still in place.
  PaintJustifiedText(canvas, bytes.c_str(), s.boxWidth, s.top);
  const std::vector<DrawnText> first = canvas.drawn;
  if (const auto broken = BrokenLayoutRule(s, canvas, first, !extreme)) {
    const std::string what =
        "layout rule broken at drawn word " + std::to_string(broken->at) + ": " + broken->rule;
    Broken(what.c_str(), s, canvas, first);
  }

  canvas.drawn.clear();
  PaintJustifiedText(canvas, bytes.c_str(), s.boxWidth, s.top);
  if (canvas.drawn != first) Broken("a repaint drew something else", s, canvas, first);
  return 0;
}
