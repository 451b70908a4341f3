// Owners of the handles the windows use, and the few drawing helpers they share: colours,
// fonts of our controls, and the screen's resolution.
#pragma once
#include "runtime/win32/win.h"

#include "runtime/forms.h"
#include "runtime/unique.h"

namespace win32ui {

inline void ReleaseScreenDC(HDC dc) { ReleaseDC(nullptr, dc); }

using UniqueFont = Unique<HFONT, DeleteObject>;
using UniqueBrush = Unique<HBRUSH, DeleteObject>;
using UniqueBitmap = Unique<HBITMAP, DeleteObject>;
using UniqueIcon = Unique<HICON, DestroyIcon>;  // an icon of our own, not a shared one
using UniqueDC = Unique<HDC, DeleteDC>;         // a memory device context
using ScreenDC = Unique<HDC, ReleaseScreenDC>;  // the screen's, from GetDC(nullptr)
using UniqueWindow = Unique<HWND, DestroyWindow>;

// The system colour behind a TColor's system-colour value, or the colour itself.
COLORREF ColorRef(TColor color);

// A font as the control asks for it: the height in pixels as given (already scaled to the
// screen), the default character set.
UniqueFont CreateControlFont(const TFont& font);

// Width and height of `text` in `font`, as the system draws it on the screen.
SIZE MeasureText(HFONT font, const String& text);

// Logical pixels per inch of the screen; the windows were designed at kDesignDpi.
int ScreenDpi();

}  // namespace win32ui
