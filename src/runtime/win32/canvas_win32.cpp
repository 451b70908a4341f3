/*
 * Measures and draws text on a borrowed device context, whose state is saved before the
 * constructor changes it and restored by the destructor.
 */
#include "runtime/win32/win.h"

#include "runtime/win32/canvas_win32.h"

namespace win32ui {

Win32Canvas::Win32Canvas(HDC dc, HFONT font, COLORREF color) : dc_(dc), savedState_(SaveDC(dc)) {
  if (font) SelectObject(dc_, font);
  SetTextColor(dc_, color);
  SetBkMode(dc_, TRANSPARENT);
  // The x and y given to TextOut are thus the text's top left corner.
  SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
}

Win32Canvas::~Win32Canvas() {
  // SaveDC gives 0 on failure. Restoring also deselects the font, so its owner can delete it
  // afterwards.
  if (savedState_) RestoreDC(dc_, savedState_);
}

SIZE Win32Canvas::Extent(const String& text) {
  SIZE size{0, 0};
  if (!text.empty()) {
    // If this fails, the size stays 0 by 0.
    GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size);
  }
  return size;
}

int Win32Canvas::TextWidth(const String& text) { return static_cast<int>(Extent(text).cx); }

int Win32Canvas::TextHeight(const String& text) {
  // A line has a height even without characters: the font's.
  if (text.empty()) {
    TEXTMETRICA metrics{};
    return GetTextMetricsA(dc_, &metrics) ? static_cast<int>(metrics.tmHeight) : 0;
  }
  return static_cast<int>(Extent(text).cy);
}

void Win32Canvas::TextOut(int x, int y, const String& text) {
  if (text.empty()) return;
  TextOutA(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace win32ui
