// A canvas with a fixed width per byte that records what is drawn.
#pragma once
#include <array>
#include <ostream>
#include <vector>

#include "runtime/forms.h"

struct DrawnText {
  int x;
  int y;
  String text;
  bool operator==(const DrawnText& o) const { return x == o.x && y == o.y && text == o.text; }
};

inline void PrintTo(const DrawnText& d, std::ostream* os) {
  *os << "(" << d.x << ", " << d.y << ", \"";
  for (unsigned char c : d.text) {
    if (c < 32 || c >= 127) {
      *os << "\\x" << std::hex << int(c) << std::dec;
    } else {
      *os << c;
    }
  }
  *os << "\")";
}

class RecordingCanvas : public TCanvas {
 public:
  // Every byte `letterWidth` wide, a space `spaceWidth`; every text `height` high.
  explicit RecordingCanvas(int letterWidth = 6, int spaceWidth = 3, int height = 13)
      : height_(height) {
    widths_.fill(letterWidth);
    widths_[' '] = spaceWidth;
  }

  void SetWidth(unsigned char c, int width) { widths_[c] = width; }
  int WidthOf(const String& text) const {
    int sum = 0;
    for (unsigned char c : text) sum += widths_[c];
    return sum;
  }

  int TextWidth(const String& text) override { return WidthOf(text); }
  int TextHeight(const String&) override { return height_; }
  // An empty text draws nothing, whether or not the painter asks for it.
  void TextOut(int x, int y, const String& text) override {
    if (!text.empty()) drawn.push_back({x, y, text});
  }

  std::vector<DrawnText> drawn;

 private:
  std::array<int, 256> widths_{};
  int height_;
};
