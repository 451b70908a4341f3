// The wizard window as its design declares it, written out once for the native and the
// Wine tests (independently of the program's own table, so that a slip there is caught).
#pragma once
#include "runtime/forms.h"

namespace expected {

struct Font {
  const char* name;
  int height;
  bool bold, italic;
  TColor color;
};

struct Form {
  const char* name;
  const char* caption;
  int clientWidth, clientHeight;
  Font font;
};

struct Control {
  const char* name;
  TControlKind kind;
  const char* parent;
  int left, top, width, height;  // in the parent's client area, at 96 dots per inch
  bool visible;
  const char* caption;  // a gauge's is the percentage it prints
  Font font;
  int tabOrder;  // kNoTab: a control drawn on its parent, in no tab order
};
inline constexpr int kNoTab = -1;

inline constexpr Font kFormFont{"MS Sans Serif", -11, false, false, clWindowText};
inline constexpr Font kBoldFont{"MS Sans Serif", -11, true, false, clWindowText};

inline constexpr Form kForm{"frmInstall", "Install", 492, 325, kFormFont};

inline constexpr Control kControls[] = {
    {"pnlMain", TControlKind::Panel, "frmInstall", 0, 0, 492, 290, true, "", kFormFont, 0},
    {"btnNext", TControlKind::Button, "frmInstall", 320, 297, 75, 25, true, "&Next", kFormFont, 1},
    {"btnCancel", TControlKind::Button, "frmInstall", 408, 297, 75, 25, true, "Cancel", kFormFont,
     2},
    {"lblCaption",
     TControlKind::Label,
     "pnlMain",
     104,
     20,
     241,
     23,
     true,
     "",
     {"Tahoma", -19, true, true, clWindowText},
     kNoTab},
    {"imgLabel", TControlKind::Image, "pnlMain", 64, 16, 32, 32, true, "", kFormFont, kNoTab},
    {"pnlProgress", TControlKind::Panel, "pnlMain", 8, 56, 476, 224, true, "", kFormFont, 0},
    {"gbxProgress", TControlKind::GroupBox, "pnlProgress", 9, 160, 457, 49, false,
     "Copy files progress", kBoldFont, 0},
    {"gProgress", TControlKind::Gauge, "gbxProgress", 8, 20, 441, 20, true, "0%", kBoldFont,
     kNoTab},
    {"pb", TControlKind::PaintBox, "pnlProgress", 1, 1, 474, 160, true, "", kBoldFont, kNoTab},
    {"btnDownLoad", TControlKind::Button, "pnlProgress", 40, 184, 185, 25, false,
     "Download \"Fennick\"", kFormFont, 1},
    {"btnHomePage", TControlKind::Button, "pnlProgress", 248, 184, 185, 25, false,
     "Torvane homepage", kFormFont, 2},
    {"Label2",
     TControlKind::Label,
     "pnlProgress",
     128,
     4,
     85,
     24,
     false,
     "Warning!",
     {"MS Sans Serif", -19, true, false, clRed},
     kNoTab},
    {"Label3",
     TControlKind::Label,
     "pnlProgress",
     226,
     14,
     122,
     13,
     false,
     "Installation aborted!!!",
     {"MS Sans Serif", -12, true, false, clBlack},
     kNoTab},
};

// The buttons in the order Tab visits them when all are shown and enabled: the panels'
// before the form's own, each parent's in its tab order.
inline constexpr const char* kTabSequence[] = {"btnDownLoad", "btnHomePage", "btnNext",
                                               "btnCancel"};

}  // namespace expected
