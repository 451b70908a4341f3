#include "wizard/painter.h"

#include <cstdint>
#include <cstring>

#include "wizard/frm_install.h"

namespace {

// In design pixels. The paint box's left margin; the right one is the rest of kMarginsWidth.
constexpr std::int32_t kLeftMargin = 12;
constexpr std::int32_t kMarginsWidth = 28;
constexpr std::int32_t kLineSpacing = 5;

// Pixel sums wrap at 32 bits instead of being undefined: the canvas's measures are used
// unchecked, so a freak font must not turn into undefined behaviour.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

class JustifiedLayout {
 public:
  JustifiedLayout(TCanvas& canvas, int boxWidth, int top, int dpi)
      : canvas_(canvas),
        leftMargin_(ScaleToDpi(kLeftMargin, dpi)),
        maxWidth_(Sub(boxWidth, ScaleToDpi(kMarginsWidth, dpi))),
        spaceWidth_(canvas.TextWidth(" ")),
        lineHeight_(Add(canvas.TextHeight("Tg"), ScaleToDpi(kLineSpacing, dpi))),
        lineWidth_(Sub(0, spaceWidth_)),
        y_(top) {}

  void Run(const char* text) {
    // Words are separated by single spaces; a space after a space (or at the start) ends an
    // empty word that still counts and takes its gap.
    const std::int32_t lastIndex = static_cast<std::int32_t>(std::strlen(text)) - 1;
    for (std::int32_t i = 0; i <= lastIndex; ++i) {
      const char ch = text[i];
      if (ch != ' ') pendingWord_ += ch;
      if (ch == ' ' || i == lastIndex) {
        pendingWidth_ = canvas_.TextWidth(pendingWord_);
        // During the scan a word still fits when the line with it is exactly maxWidth_ wide.
        if (i == lastIndex || Add(Add(lineWidth_, pendingWidth_), spaceWidth_) > maxWidth_) {
          FlushLine();
        } else {
          lineText_ += pendingWord_;
          lineText_ += ' ';
          lineWidth_ = Add(Add(lineWidth_, spaceWidth_), pendingWidth_);
          ++wordCount_;
        }
        pendingWord_.clear();
      }
    }
    // The last FlushLine carried the text's last word over: it gets a line of its own.
    if (!lineText_.empty()) FlushLine();
  }

 private:
  // Draws the current line, either taking the pending word with single spaces or justified
  // without it, and starts the next line (with the pending word when it was left out).
  void FlushLine() {
    std::int32_t gap;
    // Unlike the scan's test, an exact fit does not take the pending word here; a line of
    // fewer than two words always takes it, however wide that makes the line.
    if (Add(Add(lineWidth_, pendingWidth_), spaceWidth_) < maxWidth_ || wordCount_ < 2) {
      lineText_ += pendingWord_;
      pendingWord_.clear();
      gap = spaceWidth_;
    } else {
      // The division's remainder is left at the right margin, not spread over the gaps.
      gap = Add(Sub(maxWidth_, lineWidth_), Mul(wordCount_ - 1, spaceWidth_)) / (wordCount_ - 1);
    }

    std::int32_t x = leftMargin_;
    String token;
    for (std::size_t j = 0; j < lineText_.size(); ++j) {
      const char ch = lineText_[j];
      if (ch != ' ') token += ch;
      if (ch == ' ' || j + 1 == lineText_.size()) {
        // An empty word draws nothing but still moves the pen by its gap.
        if (!token.empty()) canvas_.TextOut(x, y_, token);
        x = Add(Add(x, canvas_.TextWidth(token)), gap);
        token.clear();
      }
    }

    y_ = Add(y_, lineHeight_);

    if (!pendingWord_.empty()) {
      lineText_ = pendingWord_ + ' ';
      lineWidth_ = canvas_.TextWidth(pendingWord_);
      wordCount_ = 1;
    } else {
      // An empty word that did not fit is dropped: the next line starts with the word after.
      lineText_.clear();
      lineWidth_ = Sub(0, spaceWidth_);
      wordCount_ = 0;
    }
  }

  TCanvas& canvas_;
  const std::int32_t leftMargin_;
  const std::int32_t maxWidth_;
  const std::int32_t spaceWidth_;
  const std::int32_t lineHeight_;
  String pendingWord_;
  std::int32_t pendingWidth_ = 0;
  String lineText_;
  std::int32_t wordCount_ = 0;
  std::int32_t lineWidth_;
  std::int32_t y_;
};

}  // namespace

void PaintJustifiedText(TCanvas& canvas, const char* text, int boxWidth, int top, int dpi) {
  if (text == nullptr) return;
  JustifiedLayout(canvas, boxWidth, top, dpi).Run(text);
}

void TfrmInstall::pbPaint(TObject* /*Sender*/) {
  TCanvas* canvas = pb->Canvas();
  if (FMessageText == nullptr || canvas == nullptr) return;
  // Tag stays in design pixels: the form's scaling cannot know that a free integer is a place.
  const int dpi = PixelsPerInch();
  PaintJustifiedText(*canvas, FMessageText, pb->Width(), ScaleToDpi(pb->Tag(), dpi), dpi);
}
