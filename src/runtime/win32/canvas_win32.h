// A paint box's canvas on the device context of its paint message.
#pragma once
#include "runtime/win32/win.h"

#include "runtime/forms.h"

namespace win32ui {

// Draws text in one font and colour, on a transparent background. The DC's state is put
// back when the canvas goes.
class Win32Canvas : public TCanvas {
 public:
  Win32Canvas(HDC dc, HFONT font, COLORREF color);
  ~Win32Canvas() override;
  Win32Canvas(const Win32Canvas&) = delete;
  Win32Canvas& operator=(const Win32Canvas&) = delete;

  int TextWidth(const String& text) override;
  int TextHeight(const String& text) override;
  void TextOut(int x, int y, const String& text) override;

 private:
  SIZE Extent(const String& text);

  HDC dc_;
  int savedState_;
};

}  // namespace win32ui
