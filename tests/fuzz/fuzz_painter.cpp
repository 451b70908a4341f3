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

#include "recording_canvas.h"
#include "text_words.h"
#include "wizard/painter.h"

namespace {

constexpr std::int64_t kLeftMargin = 12;
constexpr std::size_t kHeaderSize = 22;

struct Layout {
  bool extreme;
  int boxWidth;
  int top;
  int spaceWidth;
  int height;
  int letterWidths[16];
  String text;  // up to its first NUL
};

void PrintLayout(const Layout& s, const std::vector<DrawnText>& drawn) {
  std::fprintf(stderr, "box %d, top %d, space %d, height %d, letters", s.boxWidth, s.top,
               s.spaceWidth, s.height);
  for (int w : s.letterWidths) std::fprintf(stderr, " %d", w);
  std::fprintf(stderr, "\ntext (%zu bytes): \"", s.text.size());
  for (unsigned char c : s.text) {
    if (c < 32 || c >= 127 || c == '"' || c == '\\') {
      std::fprintf(stderr, "\\x%02x", c);
    } else {
      std::fputc(c, stderr);
    }
  }
  std::fprintf(stderr, "\"\ndrawn:\n");
  for (const DrawnText& d : drawn)
    std::fprintf(stderr, "  (%d, %d) %s\n", d.x, d.y, d.text.c_str());
}

class Checker {
 public:
  Checker(const Layout& s, const RecordingCanvas& canvas, const std::vector<DrawnText>& drawn)
      : s_(s), canvas_(canvas), drawn_(drawn) {}

  void Require(bool ok, const char* rule, std::size_t at) const {
    if (ok) return;
    std::fprintf(stderr, "layout rule broken at drawn word %zu: %s\n", at, rule);
    PrintLayout(s_, drawn_);
    std::abort();
  }

  void Run(bool layoutRules) {
    const std::vector<Word> words = NonEmptyWords(s_.text);
    const std::int64_t maxWidth = static_cast<std::int64_t>(s_.boxWidth) - 28;
    const std::int64_t right = kLeftMargin + maxWidth;
    const std::int64_t sw = s_.spaceWidth;
    const std::int64_t lineHeight = static_cast<std::int64_t>(s_.height) + 5;

    // Every non-empty word exactly once, whole and in the text's order; nothing else.
    Require(drawn_.size() == words.size(), "one drawing per non-empty word", drawn_.size());
    for (std::size_t i = 0; i < words.size(); ++i)
      Require(drawn_[i].text == words[i].text, "the words in the text's order", i);
    if (words.empty() || !layoutRules) return;

    auto x = [&](std::size_t i) { return static_cast<std::int64_t>(drawn_[i].x); };
    auto y = [&](std::size_t i) { return static_cast<std::int64_t>(drawn_[i].y); };
    auto width = [&](std::size_t i) {
      return static_cast<std::int64_t>(canvas_.WidthOf(drawn_[i].text));
    };

    // Lines go down from the top by whole line heights. Every line break is paid for by a
    // word that ended, so the empty words between two drawn words bound the lines between.
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
      Require(y(i) >= s_.top && (y(i) - s_.top) % lineHeight == 0, "y = top + k * line height", i);
    }
    Require(y(0) - s_.top <= words[0].emptiesBefore * lineHeight, "the first word's line", 0);
    for (std::size_t i = 1; i < drawn_.size(); ++i) {
      const std::int64_t down = y(i) - y(i - 1);
      Require(down >= 0, "lines go downwards", i);
      Require(down <= (words[i].emptiesBefore + 1) * lineHeight, "no line without a word", i);
      if (down > 0 && words[i].emptiesBefore == 0) {
        Require(down == lineHeight, "a single space breaks to the very next line", i);
        Require(x(i) == kLeftMargin, "a line starts at the left margin", i);
      }
    }

    struct Line {
      std::size_t first, last;
      std::int64_t gap = -1;                        // -1: not seen (a line with one drawn word)
      std::int64_t interior = 0;                    // empty words between its drawn words
      std::int64_t leadingMin = 0, leadingMax = 0;  // empty words before its first drawn word
      std::int64_t end = 0;                         // right end of its last drawn word
    };
    std::vector<Line> lines;
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
      if (i == 0 || y(i) != y(i - 1)) {
        lines.push_back({i, i});
      } else {
        lines.back().last = i;
      }
    }

    for (std::size_t li = 0; li < lines.size(); ++li) {
      Line& line = lines[li];
      const std::size_t f = line.first;
      const std::int64_t n = static_cast<std::int64_t>(line.last - line.first + 1);
      const bool lastLine = li + 1 == lines.size();
      line.end = x(line.last) + width(line.last);

      // One gap per line, taken once for every word, empty words included.
      for (std::size_t j = f + 1; j <= line.last; ++j) {
        const std::int64_t steps = words[j].emptiesBefore + 1;
        const std::int64_t advance = x(j) - x(j - 1) - width(j - 1);
        line.interior += words[j].emptiesBefore;
        Require(advance >= 0 && advance % steps == 0, "whole gaps between words", j);
        if (line.gap < 0) line.gap = advance / steps;
        Require(advance / steps == line.gap, "one gap for the whole line", j);
      }
      if (line.gap >= 0) Require(line.gap >= sw, "a gap is never narrower than a space", f);

      // Only empty words stand before a line's first word, each taking a gap.
      Require(x(f) >= kLeftMargin, "nothing left of the left margin", f);
      const std::int64_t before = words[f].emptiesBefore;
      if (before == 0) Require(x(f) == kLeftMargin, "words start at the left margin", f);
      if (line.gap > 0) {
        Require((x(f) - kLeftMargin) % line.gap == 0, "leading empty words take whole gaps", f);
        line.leadingMin = line.leadingMax = (x(f) - kLeftMargin) / line.gap;
        Require(line.leadingMax <= before, "no more leading gaps than empty words", f);
      } else if (x(f) == kLeftMargin && (line.gap == 0 || sw > 0)) {
        // A gap of zero hides how many empty words lead; one of at least a space does not.
        line.leadingMin = 0;
        line.leadingMax = line.gap == 0 ? before : 0;
      } else {
        line.leadingMin = x(f) > kLeftMargin ? 1 : 0;
        line.leadingMax = before;
      }
      if (line.gap == 0) Require(x(f) == kLeftMargin, "a zero gap leaves no room", f);

      // A justified line reaches the right margin, short by at most the division's
      // remainder, if some of the empty words after its last drawn word are counted in.
      auto justifiedFits = [&](std::int64_t leading) {
        for (std::int64_t t = 0; t <= words[line.last].emptiesAfter; ++t) {
          const std::int64_t count = leading + line.interior + n + t;
          const std::int64_t end = line.end + t * line.gap;
          if (end <= right && end >= right - (count - 2)) return true;
        }
        return false;
      };
      auto anyLeading = [&](auto test) {
        for (std::int64_t l = line.leadingMin; l <= line.leadingMax; ++l)
          if (test(l)) return true;
        return false;
      };
      const std::int64_t fewestWords = line.leadingMin + line.interior + n;
      if (n >= 2 && line.gap > sw) {
        Require(line.end <= right, "a justified line never overruns", f);
        Require(anyLeading(justifiedFits), "a widened line runs to the right margin", f);
      } else if (n >= 2) {
        // Single spaces: a line that had fewer than two words when it took one more, the
        // line that ends the text (then narrower than the room), or an exact justified fit.
        const bool explained =
            fewestWords <= 2 || (lastLine && line.end < right) || anyLeading(justifiedFits);
        Require(explained, "a line with single spaces", f);
      }

      // Only a line of fewer than two words before its last one is never broken.
      if (line.end > right) {
        if (n >= 2) {
          Require(fewestWords <= 2 && line.gap == sw, "only two words may overrun", f);
        } else {
          Require(x(f) == kLeftMargin || x(f) == kLeftMargin + sw, "a lone word overruns", f);
        }
      }

      // The text's last word joins a line of two or more words only when the line with it
      // stays strictly narrower than the room.
      if (lastLine && words[line.last].lastOfText && fewestWords >= 3)
        Require(line.end < right, "the last word needs room to spare", line.last);
    }

    // A break at a single space: unless the line before overran (it took a word that did
    // not fit, and the next line started afresh), that line held two or more words and the
    // word after the break did not fit behind them.
    std::size_t li = 0;
    for (std::size_t i = 0; i + 1 < drawn_.size(); ++i) {
      while (lines[li].last < i) ++li;
      if (words[i + 1].emptiesBefore != 0 || y(i + 1) == y(i)) continue;
      const Line& line = lines[li];
      if (line.end > right) continue;
      const std::int64_t n = static_cast<std::int64_t>(line.last - line.first + 1);
      Require(n >= 2 || line.leadingMin >= 1 || (sw == 0 && words[line.first].emptiesBefore > 0),
              "a lone word takes the next one", i + 1);
      if (line.leadingMax == 0 && line.interior == 0) {
        std::int64_t natural = (n - 1) * sw;
        for (std::size_t j = line.first; j <= line.last; ++j) natural += width(j);
        const std::int64_t withNext = natural + sw + width(i + 1);
        if (words[i + 1].lastOfText) {
          Require(withNext >= maxWidth, "the last word stays only when strictly narrower", i + 1);
        } else {
          Require(withNext > maxWidth, "a word that fits exactly stays in mid-text", i + 1);
        }
      }
    }
  }

 private:
  const Layout& s_;
  const RecordingCanvas& canvas_;
  const std::vector<DrawnText>& drawn_;
};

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
  Layout s;
  s.extreme = (data[5] & 0x80) != 0;
  s.boxWidth = s.extreme ? Spread(Int16(data)) : Int16(data);
  s.top = s.extreme ? Spread(Int16(data + 2)) : Int16(data + 2);
  s.spaceWidth = data[4] & 63;
  s.height = data[5] & 63;
  for (int k = 0; k < 16; ++k) s.letterWidths[k] = data[6 + k] & 63;
  const String bytes(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
  s.text = bytes.substr(0, bytes.find('\0'));

  RecordingCanvas canvas(0, s.spaceWidth, s.height);
  for (int c = 0; c < 256; ++c) {
    if (c != ' ') canvas.SetWidth(static_cast<unsigned char>(c), s.letterWidths[c % 16]);
  }
  // Handed the bytes with whatever follows a NUL still in place.
  PaintJustifiedText(canvas, bytes.c_str(), s.boxWidth, s.top);
  const std::vector<DrawnText> first = canvas.drawn;
  Checker(s, canvas, first).Run(!s.extreme);

  canvas.drawn.clear();
  PaintJustifiedText(canvas, bytes.c_str(), s.boxWidth, s.top);
  if (canvas.drawn != first) {
    std::fprintf(stderr, "a repaint drew something else\n");
    PrintLayout(s, first);
    std::abort();
  }
  return 0;
}
