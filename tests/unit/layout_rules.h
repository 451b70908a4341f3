// The rules of the justified painter's layout, judged from the drawn words and their
// positions alone: what the painter's property test and its fuzz target both check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recording_canvas.h"
#include "runtime/forms.h"

// The non-empty words of a stage text, as the painter must draw them, each with the empty
// words (extra spaces) around it.
struct Word {
  String text;
  int emptiesBefore;  // since the previous non-empty word or the start of the text
  int emptiesAfter;   // up to the next non-empty word or the end of the text
  bool lastOfText;    // its end is the text's end: nothing but one space follows it
};

inline std::vector<Word> NonEmptyWords(const String& text) {
  std::vector<Word> words;
  if (text.empty()) return words;
  std::vector<String> pieces(1);
  for (char c : text) {
    if (c == ' ') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  // A space that ends the text only ends the last word: it opens no empty word.
  if (text.back() == ' ') pieces.pop_back();
  int empties = 0;
  for (const String& p : pieces) {
    if (p.empty()) {
      ++empties;
    } else {
      words.push_back({p, empties, 0, false});
      empties = 0;
    }
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    words[i].emptiesAfter = words[i + 1].emptiesBefore;
  if (!words.empty()) {
    words.back().emptiesAfter = empties;
    words.back().lastOfText = empties == 0;
  }
  return words;
}

// What was painted: the text (up to its first NUL) into a box of this width from this
// top, on a canvas whose space is `spaceWidth` wide and whose texts are `height` high.
struct PaintedText {
  String text;
  int boxWidth;
  int top;
  int spaceWidth;
  int height;
};

// The first rule the drawing breaks, and the index of the drawn word where it shows.
struct BrokenRule {
  const char* rule;
  std::size_t at;
};

namespace layout_rules {

constexpr std::int64_t kLeftMargin = 12;

struct Broken {
  BrokenRule what;
};

inline void Require(bool ok, const char* rule, std::size_t at) {
  if (!ok) throw Broken{{rule, at}};
}

inline void Check(const PaintedText& s, const RecordingCanvas& canvas,
                  const std::vector<DrawnText>& drawn, bool wholeLayout) {
  const std::vector<Word> words = NonEmptyWords(s.text);
  const std::int64_t maxWidth = static_cast<std::int64_t>(s.boxWidth) - 28;
  const std::int64_t right = kLeftMargin + maxWidth;
  const std::int64_t sw = s.spaceWidth;
  const std::int64_t lineHeight = static_cast<std::int64_t>(s.height) + 5;

  // Every non-empty word exactly once, whole and in the text's order; nothing else.
  Require(drawn.size() == words.size(), "one drawing per non-empty word", drawn.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    Require(drawn[i].text == words[i].text, "the words in the text's order", i);
  if (words.empty() || !wholeLayout) return;

  auto x = [&](std::size_t i) { return static_cast<std::int64_t>(drawn[i].x); };
  auto y = [&](std::size_t i) { return static_cast<std::int64_t>(drawn[i].y); };
  auto width = [&](std::size_t i) {
    return static_cast<std::int64_t>(canvas.WidthOf(drawn[i].text));
  };

  // Lines go down from the top by whole line heights. Every line break is paid for by a
  // word that ended, so the empty words between two drawn words bound the lines between.
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    Require(y(i) >= s.top && (y(i) - s.top) % lineHeight == 0, "y = top + k * line height", i);
  }
  Require(y(0) - s.top <= words[0].emptiesBefore * lineHeight, "the first word's line", 0);
  for (std::size_t i = 1; i < drawn.size(); ++i) {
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
  for (std::size_t i = 0; i < drawn.size(); ++i) {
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
  for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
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

}  // namespace layout_rules

// The first layout rule `drawn` breaks, if any. Without `wholeLayout`, only that the words
// are drawn, each once and in order (where the pixel sums may wrap, nothing more holds).
inline std::optional<BrokenRule> BrokenLayoutRule(const PaintedText& s,
                                                  const RecordingCanvas& canvas,
                                                  const std::vector<DrawnText>& drawn,
                                                  bool wholeLayout = true) {
  try {
    layout_rules::Check(s, canvas, drawn, wholeLayout);
  } catch (const layout_rules::Broken& broken) {
    return broken.what;
  }
  return std::nullopt;
}

// The painting and its drawing, for a report: each byte of the text with its width.
inline std::string DescribeLayout(const PaintedText& s, const RecordingCanvas& canvas,
                                  const std::vector<DrawnText>& drawn) {
  std::ostringstream os;
  os << "box " << s.boxWidth << ", top " << s.top << ", space " << s.spaceWidth << ", height "
     << s.height << "\ntext (" << s.text.size() << " bytes): \"";
  for (unsigned char c : s.text) {
    if (c < 32 || c >= 127 || c == '"' || c == '\\') {
      os << "\\x" << std::hex << int(c) << std::dec;
    } else {
      os << c;
    }
    if (c != ' ') os << "(" << canvas.WidthOf(String(1, static_cast<char>(c))) << ")";
  }
  os << "\"\ndrawn:\n";
  for (const DrawnText& d : drawn) os << "  (" << d.x << ", " << d.y << ") " << d.text << "\n";
  return os.str();
}
