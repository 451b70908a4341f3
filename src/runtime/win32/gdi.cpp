#include "runtime/win32/win.h"

#include "runtime/win32/gdi.h"

namespace win32ui {

MemoryDC::MemoryDC(HDC dc, int width, int height)
    : dc_(CreateCompatibleDC(dc)), bitmap_(CreateCompatibleBitmap(dc, width, height)) {
  if (dc_ && bitmap_) oldBitmap_ = SelectObject(dc_, bitmap_.get());
}

MemoryDC::~MemoryDC() {
  if (oldBitmap_) SelectObject(dc_, oldBitmap_);
  if (dc_) DeleteDC(dc_);
}

COLORREF ColorRef(TColor color) {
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
  lstrcpynA(lf.lfFaceName, font.Name.c_str(), LF_FACESIZE);
  return UniqueFont(CreateFontIndirectA(&lf));
}

SIZE MeasureText(HFONT font, const String& text) {
  SIZE size{0, 0};
  ScreenDC screen;
  if (!screen.get()) return size;
  Selected selected(screen.get(), font);
  GetTextExtentPoint32A(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

int ScreenDpi() {
  ScreenDC screen;
  const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace win32ui
