// Random texts, fonts and box widths: whatever the layout, the drawn words obey the rules of
// word wrapping and justification, checked from the drawn positions alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "recording_canvas.h"
#include "text_words.h"
#include "wizard/painter.h"

namespace {

constexpr int kLeftMargin = 12;

struct PaintSetup {
  String text;
  int boxWidth;
  int top;
  int spaceWidth;
  int height;
  std::vector<int> widths;  // per byte
};

class Random {
 public:
  explicit Random(std::uint32_t salt) : engine_(salt) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  std::mt19937 engine_;
};

char RandomByte(Random& rnd) {
  if (rnd.Chance(80)) return static_cast<char>('a' + rnd.Below(26));
  static const unsigned char kOthers[] = {1, 9, 10, 13, 31, 127, 128, 160, 233, 255};
  return static_cast<char>(kOthers[rnd.Below(sizeof kOthers)]);
}

String Spaces(Random& rnd) {
  const int p = rnd.Below(100);
  return String(p < 75 ? 1 : p < 95 ? 2 : 3, ' ');
}

PaintSetup RandomPaintSetup(Random& rnd) {
  PaintSetup s;
  s.widths.resize(256);
  for (int& w : s.widths) w = rnd.Chance(5) ? 0 : rnd.Between(1, 12);
  s.spaceWidth = rnd.Between(1, 6);
  s.height = rnd.Between(5, 20);
  s.top = rnd.Between(0, 60);
  const int kind = rnd.Below(10);
  s.boxWidth = kind < 3 ? rnd.Between(0, 60) : kind < 8 ? rnd.Between(61, 300) : 474;

  if (rnd.Chance(20)) s.text += Spaces(rnd);
  const int words = rnd.Between(0, 30);
  for (int i = 0; i < words; ++i) {
    if (i > 0) s.text += Spaces(rnd);
    const int length = rnd.Chance(90) ? rnd.Between(1, 8) : rnd.Between(9, 30);
    for (int k = 0; k < length; ++k) s.text += RandomByte(rnd);
  }
  if (rnd.Chance(20)) s.text += Spaces(rnd);
  return s;
}

String Describe(const PaintSetup& s) {
  std::ostringstream os;
  os << "box " << s.boxWidth << ", top " << s.top << ", space " << s.spaceWidth << ", height "
     << s.height << ", text \"";
  for (unsigned char c : s.text) {
    if (c < 32 || c >= 127) {
      os << "\\x" << std::hex << int(c) << std::dec << "(" << s.widths[c] << ")";
    } else {
      os << c << "(" << (c == ' ' ? s.spaceWidth : s.widths[c]) << ")";
    }
  }
  os << "\"";
  return os.str();
}

void CheckLayout(const PaintSetup& s, const RecordingCanvas& canvas,
                 const std::vector<DrawnText>& drawn) {
  const int maxWidth = s.boxWidth - 28;
  const int rightMargin = kLeftMargin + maxWidth;
  const int sw = s.spaceWidth;
  const int lineHeight = s.height + 5;
  const std::vector<Word> words = NonEmptyWords(s.text);

  // Every non-empty word exactly once, whole, in the text's order.
  ASSERT_EQ(drawn.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(drawn[i].text, words[i].text) << i;
  if (words.empty()) return;

  // Lines step down from the top by whole line heights.
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_GE(drawn[i].y, s.top) << i;
    EXPECT_EQ((drawn[i].y - s.top) % lineHeight, 0) << i;
    if (i > 0) {
      EXPECT_GE(drawn[i].y, drawn[i - 1].y) << i;
    }
  }
  if (words[0].emptiesBefore == 0) {
    EXPECT_EQ(drawn[0].y, s.top);
  }

  struct Line {
    std::size_t first, last;
    int gap = 0;       // 0 when it cannot be told (one non-empty word)
    int leading = -1;  // empty words before the first non-empty one; -1 when unknown
    int interior = 0;  // empty words between its non-empty words
  };
  std::vector<Line> lines;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (i == 0 || drawn[i].y != drawn[i - 1].y) {
      lines.push_back({i, i});
    } else {
      lines.back().last = i;
    }
  }

  auto width = [&](std::size_t i) { return canvas.WidthOf(drawn[i].text); };

  for (std::size_t li = 0; li < lines.size(); ++li) {
    Line& line = lines[li];
    SCOPED_TRACE("line at y " + std::to_string(drawn[line.first].y));
    const int firstX = drawn[line.first].x;
    const int n = static_cast<int>(line.last - line.first + 1);

    // Only empty words can stand before a line's first word.
    EXPECT_GE(firstX, kLeftMargin);
    if (words[line.first].emptiesBefore == 0) {
      EXPECT_EQ(firstX, kLeftMargin);
      line.leading = 0;
    }

    // One gap per line, taken once per word, empty words included.
    for (std::size_t j = line.first + 1; j <= line.last; ++j) {
      const int advance = drawn[j].x - drawn[j - 1].x - width(j - 1);
      const int steps = words[j].emptiesBefore + 1;
      line.interior += words[j].emptiesBefore;
      ASSERT_EQ(advance % steps, 0) << "word " << j;
      if (line.gap == 0) line.gap = advance / steps;
      ASSERT_EQ(advance / steps, line.gap) << "word " << j;
    }
    if (line.gap != 0) {
      EXPECT_GE(line.gap, sw) << "gaps never shrink below a space";
      ASSERT_EQ((firstX - kLeftMargin) % line.gap, 0);
      line.leading = (firstX - kLeftMargin) / line.gap;
      EXPECT_LE(line.leading, words[line.first].emptiesBefore);
    }

    const int end = drawn[line.last].x + width(line.last);
    const int trailingMax = words[line.last].emptiesAfter;
    const bool lastLine = li + 1 == lines.size();
    if (n >= 2) {
      // Some count t of the empty words that follow may also belong to the line.
      bool explained = false;
      for (int t = 0; t <= trailingMax && !explained; ++t) {
        const int wordCount = line.leading + line.interior + n + t;
        const int lineEnd = end + t * line.gap;
        // Justified: ends at the right margin, short by at most the division's remainder.
        const bool justified = lineEnd <= rightMargin && lineEnd >= rightMargin - (wordCount - 2);
        if (line.gap > sw) {
          explained = justified;
        } else {
          // Single spaces: the line ending the text (narrower than the line), a line that
          // had fewer than two words before it took one more, or a justified exact fit.
          explained = justified || wordCount <= 2 || (lastLine && lineEnd < rightMargin);
        }
      }
      EXPECT_TRUE(explained) << "gap " << line.gap << ", end " << end << ", right margin "
                             << rightMargin;
      if (line.gap > sw) {
        EXPECT_LE(end, rightMargin) << "a justified line never overruns";
      }
    }

    // The text's last word joins a line of two or more words only when the line with it stays
    // strictly narrower than the room: an exact fit sends it to a line of its own.
    if (lastLine && words[line.last].lastOfText && line.leading >= 0 &&
        line.leading + line.interior + n >= 3) {
      EXPECT_LT(end, rightMargin);
    }

    // Only a line of fewer than two words is never broken, and so may overrun.
    if (end > rightMargin) {
      if (n >= 2) {
        EXPECT_LE(line.leading + line.interior + n, 2);
        EXPECT_EQ(line.gap, sw);
      } else {
        EXPECT_TRUE(firstX == kLeftMargin || firstX == kLeftMargin + sw) << firstX;
      }
    }
  }

  // Where a line breaks between two words with a single space, the second starts the next
  // line at the left margin. Unless the line overran (it took the word that made it too wide,
  // and the next line starts afresh), the second word did not fit behind at least two words.
  std::size_t li = 0;
  for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
    while (lines[li].last < i) ++li;
    if (words[i + 1].emptiesBefore != 0 || drawn[i + 1].y == drawn[i].y) continue;
    const Line& line = lines[li];
    SCOPED_TRACE("break before word " + std::to_string(i + 1));
    EXPECT_EQ(drawn[i + 1].y, drawn[i].y + lineHeight);
    EXPECT_EQ(drawn[i + 1].x, kLeftMargin);
    if (drawn[line.last].x + width(line.last) > rightMargin) continue;
    const int n = static_cast<int>(line.last - line.first + 1);
    EXPECT_TRUE(n >= 2 || drawn[line.first].x > kLeftMargin) << "a lone word takes the next";
    if (line.leading == 0 && line.interior == 0) {
      int natural = (n - 1) * sw;
      for (std::size_t j = line.first; j <= line.last; ++j) natural += width(j);
      const int withNext = natural + sw + width(i + 1);
      if (words[i + 1].lastOfText) {
        EXPECT_GE(withNext, maxWidth) << "the last word stays only when strictly narrower";
      } else {
        EXPECT_GT(withNext, maxWidth) << "a word that fits exactly stays in mid-text";
      }
    }
  }
}

TEST(PainterProperty, RandomTextsObeyTheLayoutRules) {
  Random rnd(20240611);
  for (int round = 0; round < 5000; ++round) {
    const PaintSetup s = RandomPaintSetup(rnd);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Describe(s));

    RecordingCanvas canvas(0, s.spaceWidth, s.height);
    for (int c = 0; c < 256; ++c) {
      if (c != ' ') canvas.SetWidth(static_cast<unsigned char>(c), s.widths[c]);
    }
    PaintJustifiedText(canvas, s.text.c_str(), s.boxWidth, s.top);
    const std::vector<DrawnText> first = canvas.drawn;
    CheckLayout(s, canvas, first);

    canvas.drawn.clear();
    PaintJustifiedText(canvas, s.text.c_str(), s.boxWidth, s.top);
    EXPECT_EQ(canvas.drawn, first) << "a repaint draws the same";

    if (HasFailure()) break;
  }
}

}  // namespace
