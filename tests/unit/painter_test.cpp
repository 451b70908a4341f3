// The justified message painter against a canvas where every byte is 6 pixels wide and a
// space 3 (unless a case says otherwise); a 93 pixel box leaves lines 65 pixels, and a text
// height of 13 makes lines 18 pixels apart.
#include <gtest/gtest.h>

#include <vector>

#include "recording_canvas.h"
#include "wizard/frm_install.h"
#include "wizard/painter.h"

namespace {

std::vector<DrawnText> Paint(const char* text, int boxWidth, int top, int spaceWidth = 3,
                             int height = 13) {
  RecordingCanvas canvas(6, spaceWidth, height);
  PaintJustifiedText(canvas, text, boxWidth, top);
  return canvas.drawn;
}

struct LayoutCase {
  const char* name;
  const char* text;
  int boxWidth;
  std::vector<DrawnText> expected;
  int spaceWidth = 3;
  int height = 13;
};

const LayoutCase kCases[] = {
    {"worked example",
     "aa bbb cccc dd eeeeeeee f",
     93,
     {{12, 22, "aa"},
      {29, 22, "bbb"},
      {52, 22, "cccc"},  // 65 - 60 + 2*3 = 11: gap 5
      {12, 40, "dd"},
      {29, 40, "eeeeeeee"},  // f does not fit: gap 5
      {12, 58, "f"}}},
    {"worked example without its last word: the last line keeps single spaces",
     "aa bbb cccc dd eeeeeeee",
     93,
     {{12, 22, "aa"}, {29, 22, "bbb"}, {52, 22, "cccc"}, {12, 40, "dd"}, {27, 40, "eeeeeeee"}}},
    {"a single space at the end changes nothing",
     "aa bbb cccc dd eeeeeeee f ",
     93,
     {{12, 22, "aa"},
      {29, 22, "bbb"},
      {52, 22, "cccc"},
      {12, 40, "dd"},
      {29, 40, "eeeeeeee"},
      {12, 58, "f"}}},
    {"empty text", "", 93, {}},
    {"only spaces", "   ", 93, {}},
    {"one word", "abc", 93, {{12, 22, "abc"}}},
    {"one word and a space", "abc ", 93, {{12, 22, "abc"}}},
    {"the text ends at its first NUL", "ab cd\0ef gh", 93, {{12, 22, "ab"}, {27, 22, "cd"}}},
    {"only spaces separate words; control and high bytes belong to them",
     "ab\tcd ef\x01\xe9",
     93,
     {{12, 22, "ab\tcd"}, {45, 22, "ef\x01\xe9"}}},
    {"two leading spaces on a single-spaced line: two space widths in",
     "  ab cd",
     93,
     {{18, 22, "ab"}, {33, 22, "cd"}}},
    {"two leading spaces on a justified line: two gaps in",
     "  ab cd eeeeeeee",
     93,
     {{38, 22, "ab"},
      {63, 22, "cd"},  // (65 - 33 + 3*3) div 3 = 13, 2 left over
      {12, 40, "eeeeeeee"}}},
    {"double space inside a single-spaced line", "ab  cd", 93, {{12, 22, "ab"}, {30, 22, "cd"}}},
    {"double space inside a single-spaced line, wider space",
     "ab  cd",
     93,
     {{12, 22, "ab"}, {32, 22, "cd"}},
     4},
    {"double space inside a justified line: two gaps",
     "ab  cd eeeeeeeeee",
     93,
     {{12, 22, "ab"},
      {64, 22, "cd"},  // (65 - 30 + 2*3) div 2 = 20
      {12, 40, "eeeeeeeeee"}}},
    {"double space at a line break: the empty word vanishes",
     "aa eeeeeeee  cc dd",
     93,
     {{12, 22, "aa"}, {29, 22, "eeeeeeee"}, {12, 40, "cc"}, {27, 40, "dd"}}},
    {"an empty word ends a justified line and takes its gap",
     "aa bbb  eeeeeeeeee",
     93,
     {{12, 22, "aa"},
      {41, 22, "bbb"},  // (65 - 36 + 2*3) div 2 = 17; bbb ends 17 + 1 short
      {12, 40, "eeeeeeeeee"}}},
    {"exact fit in mid-text stays on the line",
     "aaa bbb cccc dd",
     94,
     {{12, 22, "aaa"}, {33, 22, "bbb"}, {54, 22, "cccc"}, {12, 40, "dd"}}},
    {"one pixel too wide in mid-text goes to the next line",
     "aaa bbb cccc dd",
     93,
     {{12, 22, "aaa"}, {59, 22, "bbb"}, {12, 40, "cccc"}, {39, 40, "dd"}}},
    {"exact fit of the last word moves it to a line of its own",
     "aaa bbb cccc",
     94,
     {{12, 22, "aaa"}, {60, 22, "bbb"}, {12, 40, "cccc"}}},
    {"one pixel to spare keeps the last word on the line",
     "aaa bbb cccc",
     95,
     {{12, 22, "aaa"}, {33, 22, "bbb"}, {54, 22, "cccc"}}},
    {"a last word that does not fit behind two words",
     "aa bb cccccccccc",
     93,
     {{12, 22, "aa"}, {65, 22, "bb"}, {12, 40, "cccccccccc"}}},
    {"over-wide word after two words: carried, and the next word joins it",
     "aa bb wwwwwwwwwwww cc dd",
     93,
     {{12, 22, "aa"}, {65, 22, "bb"}, {12, 40, "wwwwwwwwwwww"}, {87, 40, "cc"}, {12, 58, "dd"}}},
    {"over-wide word at the start: drawn alone",
     "wwwwwwwwwwww aa bb",
     93,
     {{12, 22, "wwwwwwwwwwww"}, {12, 40, "aa"}, {27, 40, "bb"}}},
    {"over-wide word behind one word: drawn on that line",
     "aa wwwwwwwwwwww bb",
     93,
     {{12, 22, "aa"}, {27, 22, "wwwwwwwwwwww"}, {12, 40, "bb"}}},
    {"over-wide word right after a line that took its pending word: drawn alone",
     "aa wwwwwwwwwwww vvvvvvvvvvvv dd",
     93,
     {{12, 22, "aa"}, {27, 22, "wwwwwwwwwwww"}, {12, 40, "vvvvvvvvvvvv"}, {12, 58, "dd"}}},
    {"line height follows the font: 20 + 5",
     "aa bbb cccc dd eeeeeeee f",
     93,
     {{12, 22, "aa"},
      {29, 22, "bbb"},
      {52, 22, "cccc"},
      {12, 47, "dd"},
      {29, 47, "eeeeeeee"},
      {12, 72, "f"}},
     3,
     20},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PainterLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PainterLayout, DrawsWordsWhereTheRulesPutThem) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(Paint(c.text, c.boxWidth, 22, c.spaceWidth, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PainterLayout, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(Painter, NoTextDrawsNothing) {
  EXPECT_TRUE(Paint(nullptr, 93, 22).empty());
  EXPECT_TRUE(Paint(nullptr, 474, 38).empty());
}

TEST(Painter, LinesGoOnBelowThePaintBox) {
  // 24 words of 30 pixels: two per line, the third never fits (63 + 33 > 65), so each line
  // is justified with gap (65 - 60) div 1 = 5, except the last one, which ends the text.
  std::string text;
  std::vector<DrawnText> expected;
  for (int i = 0; i < 24; ++i) {
    const String word = {'w', char('0' + i / 10), char('0' + i % 10), 'x', 'x'};
    if (i > 0) text += ' ';
    text += word;
    const int line = i / 2;
    const int x = (i % 2 == 0) ? 12 : (line == 11 ? 45 : 47);
    expected.push_back({x, 22 + 18 * line, word});
  }
  const auto drawn = Paint(text.c_str(), 93, 22);
  EXPECT_EQ(drawn, expected);
  ASSERT_FALSE(drawn.empty());
  EXPECT_GT(drawn.back().y, 160);
}

TEST(Painter, TagMovesTheWholeTextAndRepaintsAreIdentical) {
  const char* text = "  Warning text: the host is missing  or too old, so nothing was installed.";
  RecordingCanvas canvas;
  PaintJustifiedText(canvas, text, 93, 22);
  const auto at22 = canvas.drawn;
  ASSERT_GT(at22.size(), 3u);
  ASSERT_GT(at22.back().y, at22.front().y);  // several lines

  PaintJustifiedText(canvas, text, 93, 22);
  const std::vector<DrawnText> again(canvas.drawn.begin() + at22.size(), canvas.drawn.end());
  EXPECT_EQ(again, at22);

  const auto at38 = Paint(text, 93, 38);
  ASSERT_EQ(at38.size(), at22.size());
  for (std::size_t i = 0; i < at22.size(); ++i) {
    EXPECT_EQ(at38[i].x, at22[i].x) << i;
    EXPECT_EQ(at38[i].y, at22[i].y + 16) << i;
    EXPECT_EQ(at38[i].text, at22[i].text) << i;
  }
}

TEST(Painter, WindowWidthLaysOutLongTextWithinTheMargins) {
  // The window's paint box is 474 wide: lines of at most 446 pixels from x 12.
  const char* text =
      "This program installs Tesselin converter into the directory of Fennick and registers "
      "it, so that the host finds the plugin when it starts the next time. Close Fennick "
      "before you go on.";
  const auto drawn = Paint(text, 474, 22);
  ASSERT_FALSE(drawn.empty());
  int lines = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (i == 0 || drawn[i].y != drawn[i - 1].y) {
      ++lines;
      EXPECT_EQ(drawn[i].x, 12) << i;
      EXPECT_EQ(drawn[i].y, 22 + 18 * (lines - 1)) << i;
    }
    EXPECT_LE(drawn[i].x + 6 * static_cast<int>(drawn[i].text.size()), 12 + 446) << i;
  }
  EXPECT_GE(lines, 3);
}

TEST(Painter, MarginsAndLineSpacingScaleWithTheResolution) {
  // The worked example on a screen of twice and one and a half times the design's
  // resolution, with the font's measures grown alike: margins 24 and 56 - 24, lines 26 + 10
  // apart at 192; 18, 42 - 18 and 20 + 8 at 144.
  struct Case {
    int dpi;
    int letterWidth, spaceWidth, height;
    int boxWidth, top;
    std::vector<DrawnText> expected;
  };
  const char* text = "aa bbb cccc dd eeeeeeee f";
  const Case cases[] = {
      {192,
       12,
       6,
       26,
       186,
       44,
       // line 1: (130 - 120 + 2 * 6) div 2 = 11; line 2: (130 - 126 + 6) div 1 = 10
       {{24, 44, "aa"},
        {59, 44, "bbb"},
        {106, 44, "cccc"},
        {24, 80, "dd"},
        {58, 80, "eeeeeeee"},
        {24, 116, "f"}}},
      {144,
       9,
       5,
       20,
       140,
       33,
       // max width 98; line 1: 18 + 27 + 36 + 2 * 5 = 91, with dd 114: gap
       // (98 - 91 + 10) div 2 = 8; line 2: 18 + 72 + 5 = 95, with f 109: gap 8
       {{18, 33, "aa"},
        {44, 33, "bbb"},
        {79, 33, "cccc"},
        {18, 61, "dd"},
        {44, 61, "eeeeeeee"},
        {18, 89, "f"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    RecordingCanvas canvas(c.letterWidth, c.spaceWidth, c.height);
    PaintJustifiedText(canvas, text, c.boxWidth, c.top, c.dpi);
    EXPECT_EQ(canvas.drawn, c.expected);
  }
}

// The form's paint handler draws the stage text in its paint box.
TEST(PainterForm, PaintsNothingWithoutAStageText) {
  TfrmInstall form;
  form.FMessageText = nullptr;
  RecordingCanvas canvas;
  form.pb->Paint(canvas);
  EXPECT_TRUE(canvas.drawn.empty());
  form.pbPaint(form.pb.get());  // outside a paint there is no canvas to draw on
  EXPECT_TRUE(canvas.drawn.empty());
}

TEST(PainterForm, PaintsTheStageTextAtThePaintBoxWidthAndTag) {
  TfrmInstall form;
  static const char kText[] = "aa bbb cccc dd eeeeeeee f";
  form.FMessageText = kText;
  form.pb->SetBounds(1, 1, 93, 160);
  const std::vector<DrawnText> at22 = {{12, 22, "aa"}, {29, 22, "bbb"},      {52, 22, "cccc"},
                                       {12, 40, "dd"}, {29, 40, "eeeeeeee"}, {12, 58, "f"}};
  RecordingCanvas canvas;
  form.pb->Paint(canvas);
  EXPECT_EQ(canvas.drawn, at22);

  form.pb->SetTag(38);
  canvas.drawn.clear();
  form.pb->Paint(canvas);
  std::vector<DrawnText> at38 = at22;
  for (DrawnText& d : at38) d.y += 16;
  EXPECT_EQ(canvas.drawn, at38);

  // The paint changes nothing it reads.
  EXPECT_EQ(form.FMessageText, kText);
  EXPECT_EQ(form.pb->Tag(), 38);
  EXPECT_EQ(form.pb->Width(), 93);
}

TEST(PainterForm, TagAndMarginsFollowTheFormsResolution) {
  // Tag stays the design value; the first line lands where the scaled labels leave room.
  struct Case {
    int dpi;
    int left, welcomeTop, warningTop;
  };
  const Case cases[] = {{96, 12, 22, 38}, {120, 15, 28, 48}, {144, 18, 33, 57}, {192, 24, 44, 76}};
  static const char kText[] = "aa bbb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    TfrmInstall form;
    form.SetPixelsPerInch(c.dpi);
    form.FMessageText = kText;
    RecordingCanvas canvas;
    form.pb->Paint(canvas);
    ASSERT_FALSE(canvas.drawn.empty());
    EXPECT_EQ(canvas.drawn.front(), (DrawnText{c.left, c.welcomeTop, "aa"}));

    form.pb->SetTag(38);
    canvas.drawn.clear();
    form.pb->Paint(canvas);
    ASSERT_FALSE(canvas.drawn.empty());
    EXPECT_EQ(canvas.drawn.front(), (DrawnText{c.left, c.warningTop, "aa"}));
    EXPECT_EQ(form.pb->Tag(), 38) << "the paint scales what it reads, not the stored Tag";
  }
}

// Scaled as the exe scales it: the bounds are device pixels from then on, the Tag is not,
// and the paint scales it once. A scaling that took the Tag too would land the line lower.
TEST(PainterForm, AScaledFormsFirstLineLiesAtTheTagScaledOnce) {
  struct Case {
    int dpi;
    int left, welcomeTop, warningTop;
  };
  const Case cases[] = {{144, 18, 33, 57}, {192, 24, 44, 76}};
  static const char kText[] = "aa bbb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    TfrmInstall form;
    ScaleControls(form, c.dpi);
    ASSERT_EQ(form.pb->Width(), ScaleToDpi(474, c.dpi));
    EXPECT_EQ(form.pb->Tag(), 22);
    form.FMessageText = kText;
    RecordingCanvas canvas;
    form.pb->Paint(canvas);
    ASSERT_FALSE(canvas.drawn.empty());
    EXPECT_EQ(canvas.drawn.front(), (DrawnText{c.left, c.welcomeTop, "aa"}));

    form.pb->SetTag(38);  // as the stage engine sets it for the warning page
    canvas.drawn.clear();
    form.pb->Paint(canvas);
    ASSERT_FALSE(canvas.drawn.empty());
    EXPECT_EQ(canvas.drawn.front(), (DrawnText{c.left, c.warningTop, "aa"}));
  }
}

TEST(PainterForm, TheWindowsPaintBoxLeaves446PixelLines) {
  TfrmInstall form;
  ASSERT_EQ(form.pb->Width(), 474);
  ASSERT_EQ(form.pb->Tag(), 22);
  RecordingCanvas canvas;

  // Ten words of 36 pixels and one of 54, single spaces: 444 wide, so it ends the text on
  // one line.
  static const char kNarrower[] =
      "aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa bbbbbbbbb";
  form.FMessageText = kNarrower;
  form.pb->Paint(canvas);
  ASSERT_EQ(canvas.drawn.size(), 11u);
  EXPECT_EQ(canvas.drawn.back().x, 12 + 10 * 39);
  EXPECT_EQ(canvas.drawn.back().y, 22);

  // Eleven words of 36 and one of 18: 447 wide. The line is justified without the last
  // word, gap (446 - 396) div 10 = 5, and ends exactly at the right margin.
  static const char kWider[] =
      "aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa aaaaaa bbb";
  form.FMessageText = kWider;
  canvas.drawn.clear();
  form.pb->Paint(canvas);
  ASSERT_EQ(canvas.drawn.size(), 12u);
  EXPECT_EQ(canvas.drawn[10], (DrawnText{12 + 10 * 41, 22, "aaaaaa"}));
  EXPECT_EQ(canvas.drawn[11], (DrawnText{12, 40, "bbb"}));
}

}  // namespace
