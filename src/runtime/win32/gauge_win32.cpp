// The progress gauge: a bar filled from the left, with its percentage in the middle,
// readable over both the filled and the empty part.
#include "runtime/win32/win.h"

#include <algorithm>
#include <string>

#include "runtime/win32/controls_win32.h"

namespace win32ui {
namespace {

// Draws the text centred in `area`, only where it falls inside `clip`.
void DrawClippedText(HDC dc, const RECT& clip, COLORREF color, const String& text, RECT area) {
  if (IsRectEmpty(&clip)) return;
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  SetTextColor(dc, color);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(dc, saved);
}

}  // namespace

void PaintGauge(HDC dc, const RECT& rect, int percent, COLORREF fore, COLORREF back, HFONT font) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  // Drawn off screen and copied in one go, so the moving bar does not flicker. The memory
  // DC goes first, and with it the selections of the bitmap and the font.
  UniqueBitmap bitmap(CreateCompatibleBitmap(dc, width, height));
  UniqueDC memory(CreateCompatibleDC(dc));
  HDC m = memory.get();
  if (!m || !bitmap) return;
  SelectObject(m, bitmap.get());

  UniqueBrush foreBrush(CreateSolidBrush(fore));
  UniqueBrush backBrush(CreateSolidBrush(back));
  RECT frame{0, 0, width, height};
  FrameRect(m, &frame, foreBrush.get());  // a single border
  RECT inside = frame;
  InflateRect(&inside, -1, -1);

  percent = std::clamp(percent, 0, 100);
  RECT filled = inside;
  filled.right = inside.left + (inside.right - inside.left) * percent / 100;
  RECT empty = inside;
  empty.left = filled.right;
  FillRect(m, &filled, foreBrush.get());
  FillRect(m, &empty, backBrush.get());

  // The same text twice: in the background colour where it lies on the bar, in the bar's
  // colour where it lies on the background.
  const String text = std::to_string(percent) + "%";
  if (font) SelectObject(m, font);
  SetBkMode(m, TRANSPARENT);
  DrawClippedText(m, filled, back, text, inside);
  DrawClippedText(m, empty, fore, text, inside);

  BitBlt(dc, rect.left, rect.top, width, height, m, 0, 0, SRCCOPY);
}

LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_SETTEXT:
      // The text is the percentage the gauge prints.
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (!dc) return 0;
      RECT rect;
      GetClientRect(window, &rect);
      if (Win32Window* own = Win32Window::Of(window)) {
        const auto& gauge = static_cast<const TGauge&>(own->Control());
        PaintGauge(dc, rect, gauge.Progress(), ColorRef(gauge.ForeColor), ColorRef(gauge.BackColor),
                   own->Font());
      } else {
        FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
      }
      EndPaint(window, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace win32ui
