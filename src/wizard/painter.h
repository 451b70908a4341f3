// The message panel's painter: lays a stage text out in lines that fit the paint box and
// draws it word by word, full lines justified to both margins.
#pragma once

#include "runtime/forms.h"

// Lays out and draws `text` (NUL-terminated 8-bit text; null or empty draws nothing) on
// `canvas` for a paint box `boxWidth` pixels wide, the first line's top at `top`. The
// margins and the spacing between lines are design pixels, scaled to `dpi` like the rest
// of the window. Keeps no state between calls: every call lays the whole text out again
// from its first line.
void PaintJustifiedText(TCanvas& canvas, const char* text, int boxWidth, int top,
                        int dpi = kDesignDpi);
