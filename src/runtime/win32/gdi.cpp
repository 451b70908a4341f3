/*
 * Turns the controls' colours and fonts into GDI ones, and measures text and resolution on the
 * screen's DC, which is borrowed for the call and given back through ScreenDC.
 */
#include "runtime/win32/win.h"

#include "runtime/win32/gdi.h"

namespace win32ui {

COLORREF ColorRef(TColor color) {
  // Any bit in the top byte marks a system colour, whose index is the low byte: 0x8000000F asks
  // for index 15, COLOR_BTNFACE.
  if (color & 0xFF000000u) return GetSysColor(static_cast<int>(color & 0xFFu));
  return static_cast<COLORREF>(color);
}

UniqueFont CreateControlFont(const TFont& font) {
  LOGFONTA lf{};
  lf.lfHeight = font.Height;
  lf.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = font.Italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH;
  // Cuts a longer name to 31 characters and ends it with a null.
  lstrcpynA(lf.lfFaceName, font.Name.c_str(), LF_FACESIZE);
  return UniqueFont(CreateFontIndirectA(&lf));
}

SIZE MeasureText(HFONT font, const String& text) {
  SIZE size{0, 0};
  ScreenDC screen(GetDC(nullptr));
  if (!screen) return size;
  // The screen's DC is shared: it goes back with the font it came with.
  const HGDIOBJ old = font ? SelectObject(screen.get(), font) : nullptr;
  GetTextExtentPoint32A(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(screen.get(), old);
  return size;
}

int ScreenDpi() {
  ScreenDC screen(GetDC(nullptr));
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace win32ui
