// The real setup on screens of more dots per inch than the design's, read off the screen as
// a user sees it: the warning page's text lies below its two labels, and the welcome page's
// first line sits at the paint box's line top scaled like the rest of the window. Every
// setup is a process of its own, started after this program has set the prefix's
// resolution, which a process reads when it starts.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/description.h"
#include "runtime/dpi.h"
#include "runtime/win32/gdi.h"
#include "shared/expected_layout.h"
#include "shared/page_texts.h"
#include "support/driver.h"

using namespace driver;

namespace {

// The paint box's first line top (welcome page) and left margin, in design pixels.
constexpr int kLineTop = 22;
constexpr int kLeftMargin = 12;

// The resolution every process of this prefix started from now on works at.
void SetPrefixDpi(DWORD dpi) {
  const struct {
    HKEY root;
    const char* path;
  } keys[] = {{HKEY_CURRENT_USER, "Control Panel\\Desktop"},
              {HKEY_CURRENT_CONFIG, "Software\\Fonts"}};
  for (const auto& k : keys) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(k.root, k.path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << k.path;
    const LONG set = RegSetValueExA(key, "LogPixels", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    RegCloseKey(key);
    ASSERT_EQ(set, ERROR_SUCCESS) << k.path;
  }
}

// Pixels as 0x00RRGGBB, row by row.
class Pixels {
 public:
  Pixels(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  DWORD At(int x, int y) const { return rgb_[static_cast<std::size_t>(y) * width_ + x]; }

  // Draws with `draw` into a fresh bitmap of this size and keeps what it drew.
  template <class Draw>
  bool Take(Draw draw) {
    rgb_.assign(static_cast<std::size_t>(width_) * height_, 0xFFFFFF);  // white, should it fail
    win32ui::ScreenDC screen(GetDC(nullptr));
    if (!screen) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    win32ui::UniqueBitmap bitmap(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    win32ui::UniqueDC dc(CreateCompatibleDC(screen.get()));
    if (!bitmap || !dc || !bits) return false;
    const HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
    const bool drawn = draw(dc.get(), screen.get());
    GdiFlush();
    SelectObject(dc.get(), old);
    const auto* p = static_cast<const DWORD*>(bits);
    rgb_.assign(p, p + static_cast<std::size_t>(width_) * height_);
    for (DWORD& v : rgb_) v &= 0xFFFFFF;
    return drawn;
  }

 private:
  int width_, height_;
  std::vector<DWORD> rgb_;
};

// What the screen shows over `window`.
Pixels Screenshot(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  Pixels shot(r.right - r.left, r.bottom - r.top);
  const bool taken = shot.Take([&r, &shot](HDC dc, HDC screen) {
    return BitBlt(dc, 0, 0, shot.Width(), shot.Height(), screen, r.left, r.top, SRCCOPY) != 0;
  });
  EXPECT_TRUE(taken) << "no screenshot";
  return shot;
}

int Red(DWORD v) { return static_cast<int>((v >> 16) & 0xFF); }
int Green(DWORD v) { return static_cast<int>((v >> 8) & 0xFF); }
int Blue(DWORD v) { return static_cast<int>(v & 0xFF); }

// Ink of the warning page's text colour (blue), also where it is blended into the
// background; the labels' red and black and the grey of the panels are not.
bool BlueInk(DWORD v) { return Blue(v) - std::max(Red(v), Green(v)) > 48; }
// Ink of the welcome page's text (the window text colour, black here) on the grey face.
bool DarkInk(DWORD v) { return std::max({Red(v), Green(v), Blue(v)}) < 96; }

struct Box {
  int left, top, right, bottom;  // right and bottom not included
};

// The first row (top) and the first column (left) inside `box` that hold ink; -1 for none.
template <class Ink>
POINT FirstInk(const Pixels& p, Box box, Ink ink) {
  box = {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, p.Width()),
         std::min(box.bottom, p.Height())};
  POINT first{-1, -1};
  for (int y = box.top; y < box.bottom && first.y < 0; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (ink(p.At(x, y))) {
        first.y = y;
        break;
      }
  for (int x = box.left; x < box.right && first.x < 0; ++x)
    for (int y = box.top; y < box.bottom; ++y)
      if (ink(p.At(x, y))) {
        first.x = x;
        break;
      }
  return first;
}

// Where the ink of `text` starts when it is drawn at (0, 0) in the paint box's font at
// `dpi`, black on white; and how wide and high the text is.
struct Reference {
  POINT inkStart;
  SIZE size;
};
Reference DrawnAlone(const char* text, int dpi) {
  const expected::Font& f = expected::kBoldFont;
  const win32ui::UniqueFont font =
      win32ui::CreateControlFont(TFont{f.name, ScaleToDpi(f.height, dpi), f.bold, f.italic});
  Reference ref{{-1, -1}, win32ui::MeasureText(font.get(), text)};
  Pixels p(ref.size.cx, ref.size.cy);
  p.Take([&](HDC dc, HDC) {
    const RECT all{0, 0, ref.size.cx, ref.size.cy};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    return TextOutA(dc, 0, 0, text, static_cast<int>(std::strlen(text))) != 0;
  });
  ref.inkStart = FirstInk(p, {0, 0, p.Width(), p.Height()}, DarkInk);
  return ref;
}

// `inner`'s place inside `outer`'s window, in pixels.
Box BoxIn(HWND outer, HWND inner) {
  RECT o{}, i{};
  GetWindowRect(outer, &o);
  GetWindowRect(inner, &i);
  return {i.left - o.left, i.top - o.top, i.right - o.left, i.bottom - o.top};
}

HWND Showing(HWND window, const std::string& text) {
  HWND w = FindChild(window, text);
  return w && IsWindowVisible(w) ? w : nullptr;
}

class HighDpi : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The test program itself sees the screen's real pixels, whatever it was started at.
    SetProcessDPIAware();
    // No host, as the setup under test looks for it: Next leads to the warning page.
    DeleteTree(TESSELIN_HOST_UNINSTALL_KEY);
    ASSERT_NO_FATAL_FAILURE(SetPrefixDpi(static_cast<DWORD>(Dpi())));
    setup_ = std::make_unique<Process>(SetupExePath());
    window_ = WaitForWindow("Install", "TForm");
    ASSERT_TRUE(window_) << "no \"Install\" window";
    const std::vector<HWND> boxes = Children(window_, "TPaintBox");
    ASSERT_EQ(boxes.size(), 1u);
    paintBox_ = boxes.front();
    ASSERT_TRUE(WaitUntil([&] { return Showing(window_, expected::kWelcomeText); }));
    RECT client{};
    GetClientRect(window_, &client);
    ASSERT_EQ(client.right, ScaleToDpi(expected::kForm.clientWidth, Dpi()))
        << "the setup did not start at " << Dpi() << " dots per inch";
  }
  void TearDown() override {
    if (window_ && setup_) {
      // Finish on the warning page; the close question on the welcome page.
      if (HWND next = FindChild(window_, "Finish", "Button"))
        Click(next);
      else
        Close(window_);
      WaitUntil([&] {
        if (HWND box = FindWindowA("#32770", "Confirmation")) Answer(box, IDYES);
        return setup_->WaitExit(100);
      });
    }
    setup_.reset();  // ends it if it still runs
    SetPrefixDpi(kDesignDpi);
  }

  static int Dpi() { return GetParam(); }

  // Waits until the screen shows ink of that kind in the paint box: the page is painted.
  template <class Ink>
  Pixels PaintedPage(HWND over, Ink ink) {
    Pixels shot(0, 0);
    const Box box = BoxIn(over, paintBox_);
    const bool painted = WaitUntil([&] {
      shot = Screenshot(over);
      return FirstInk(shot, box, ink).y >= 0;
    });
    EXPECT_TRUE(painted) << "the page text never showed";
    return shot;
  }

  std::unique_ptr<Process> setup_;
  HWND window_ = nullptr;
  HWND paintBox_ = nullptr;
};

TEST_P(HighDpi, WelcomePagesFirstLineStartsAtTheScaledLineTopAndMargin) {
  const Pixels shot = PaintedPage(paintBox_, DarkInk);
  // The first word of the page is drawn with its top-left corner at the left margin and the
  // line top: its ink starts where it starts when the word is drawn alone at (0, 0). Looked
  // for above the line's foot in the word's columns, and left of them on the first line.
  const std::string text = expected::kWelcomeText;
  const Reference word = DrawnAlone(text.substr(0, text.find(' ')).c_str(), Dpi());
  ASSERT_GE(word.inkStart.y, 0);
  const int top = ScaleToDpi(kLineTop, Dpi());
  const int left = ScaleToDpi(kLeftMargin, Dpi());
  const int foot = std::min(shot.Height(), top + static_cast<int>(word.size.cy));
  const POINT inWord =
      FirstInk(shot, {left, 0, std::min(shot.Width(), left + static_cast<int>(word.size.cx)), foot},
               DarkInk);
  const POINT onLine = FirstInk(shot, {0, 0, shot.Width(), foot}, DarkInk);
  EXPECT_EQ(inWord.y, top + word.inkStart.y) << "the first line's top, at " << Dpi() << " dpi";
  EXPECT_EQ(onLine.x, left + word.inkStart.x) << "the left margin, at " << Dpi() << " dpi";
}

TEST_P(HighDpi, WarningPageTextLiesBelowBothLabels) {
  HWND next = FindChild(window_, "&Next", "Button");
  ASSERT_TRUE(next);
  Click(next);
  HWND warning = nullptr, aborted = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    warning = Showing(window_, "Warning!");
    aborted = Showing(window_, "Installation aborted!!!");
    return warning && aborted && Showing(window_, expected::kWarningText);
  })) << "no warning page";
  HWND panel = GetParent(paintBox_);
  const Pixels shot = PaintedPage(panel, BlueInk);

  const Box box = BoxIn(panel, paintBox_);
  const int labelsEnd = std::max(BoxIn(panel, warning).bottom, BoxIn(panel, aborted).bottom);
  ASSERT_GT(labelsEnd, box.top);
  const POINT aboveLabelsEnd = FirstInk(shot, {box.left, box.top, box.right, labelsEnd}, BlueInk);
  EXPECT_EQ(aboveLabelsEnd.y, -1) << "text ink at row " << aboveLabelsEnd.y
                                  << " of the panel; the labels end at row " << labelsEnd;
}

TEST_P(HighDpi, HeaderKeepsItsScaledGapAndStaysCentred) {
  // The header is the main panel's one label of its own, beside the picture.
  const std::vector<HWND> pictures = Children(window_, "TImage");
  ASSERT_EQ(pictures.size(), 1u);
  HWND panel = GetParent(pictures.front());
  HWND header = nullptr;
  for (HWND label : Children(panel, "Static"))
    if (GetParent(label) == panel) header = label;
  ASSERT_TRUE(header);
  const Box picture = BoxIn(panel, pictures.front()), text = BoxIn(panel, header);
  RECT room{};
  GetClientRect(panel, &room);
  EXPECT_EQ(text.left - picture.right, ScaleToDpi(8, Dpi())) << "the gap, at " << Dpi() << " dpi";
  const int odd = (room.right - text.right) - picture.left;
  EXPECT_TRUE(odd == 0 || odd == 1)
      << "left " << picture.left << ", right " << room.right - text.right;
}

INSTANTIATE_TEST_SUITE_P(Screens, HighDpi, ::testing::Values(120, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "dpi";
                         });

}  // namespace
