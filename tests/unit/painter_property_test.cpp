// Random texts, fonts and box widths: whatever the layout, the drawn words obey the rules of
// word wrapping and justification, checked from the drawn positions alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "layout_rules.h"
#include "recording_canvas.h"
#include "wizard/painter.h"

namespace {

// Random setups are painted on a recording canvas, and a separate rule checker judges the recorded
// positions, so no expected layout is computed here. One generator feeds every round in turn,
// which makes a setup depend on all the draws before it: adding, removing or reordering a draw
// changes the later rounds. Each setup is painted twice to show that painting keeps no state.
struct PaintSetup {
  PaintedText painted;
  std::vector<int> widths;  // per byte
};

class Random {
 public:
  explicit Random(std::uint32_t salt) : engine_(salt) {}
  // The engine's sequence is fixed by the standard, whereas the library's distributions may differ
  // between implementations; the plain remainder gives the same texts everywhere. n must be above
  // zero.
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  std::mt19937 engine_;
};

// Never yields a space or a NUL, so a word is not split and the text does not end early.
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
  PaintedText& p = s.painted;
  s.widths.resize(256);
  for (int& w : s.widths) w = rnd.Chance(5) ? 0 : rnd.Between(1, 12);
  p.spaceWidth = rnd.Between(1, 6);
  p.height = rnd.Between(5, 20);
  p.top = rnd.Between(0, 60);
  const int kind = rnd.Below(10);
  // Margins take 28 pixels, as a 93 pixel box leaves 65, so the narrowest boxes leave no room at
  // all and force over-wide words.
  p.boxWidth = kind < 3 ? rnd.Between(0, 60) : kind < 8 ? rnd.Between(61, 300) : 474;

  if (rnd.Chance(20)) p.text += Spaces(rnd);
  const int words = rnd.Between(0, 30);
  for (int i = 0; i < words; ++i) {
    if (i > 0) p.text += Spaces(rnd);
    const int length = rnd.Chance(90) ? rnd.Between(1, 8) : rnd.Between(9, 30);
    for (int k = 0; k < length; ++k) p.text += RandomByte(rnd);
  }
  if (rnd.Chance(20)) p.text += Spaces(rnd);
  return s;
}

TEST(PainterProperty, RandomTextsObeyTheLayoutRules) {
  Random rnd(20240611);
  for (int round = 0; round < 5000; ++round) {
    const PaintSetup s = RandomPaintSetup(rnd);
    const PaintedText& p = s.painted;
    RecordingCanvas canvas(0, p.spaceWidth, p.height);
    for (int c = 0; c < 256; ++c) {
      if (c != ' ') canvas.SetWidth(static_cast<unsigned char>(c), s.widths[c]);
    }
    PaintJustifiedText(canvas, p.text.c_str(), p.boxWidth, p.top);
    const std::vector<DrawnText> first = canvas.drawn;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + DescribeLayout(p, canvas, first));
    const std::optional<BrokenRule> broken = BrokenLayoutRule(p, canvas, first);
    // The optional is read only when the expectation fails, which is just when it holds a rule.
    EXPECT_FALSE(broken) << "rule broken at drawn word " << broken->at << ": " << broken->rule;

    canvas.drawn.clear();
    PaintJustifiedText(canvas, p.text.c_str(), p.boxWidth, p.top);
    EXPECT_EQ(canvas.drawn, first) << "a repaint draws the same";

    if (HasFailure()) break;
  }
}

}  // namespace
