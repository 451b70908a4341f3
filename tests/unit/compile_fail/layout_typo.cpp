// Rows of the form's layout table that must not compile: each mistake, chosen by a macro,
// is a compile error rather than a form that fails when it is made, or binds nothing.
// Without a macro the rows compile, so that a failure names the mistake and not a broken
// file.
#include "wizard/frm_install.h"

using F = TfrmInstall;

#if defined(TYPO_misspelt_handler)
#define ON_CLICK &F::btnNextClik
#else
#define ON_CLICK &F::btnNextClick
#endif

#if defined(TYPO_mistyped_handler)
#define ON_PAINT &F::FormCloseQuery
#else
#define ON_PAINT &F::pbPaint
#endif

#if defined(TYPO_misspelt_parent)
#define PARENT &ControlField<&F::pnlProgres>
#else
#define PARENT &ControlField<&F::pnlProgress>
#endif

#if defined(TYPO_misspelt_form_event)
#define ON_SHOW &F::FormShown
#else
#define ON_SHOW &F::FormShow
#endif

#if defined(TYPO_mistyped_close_query)
#define ON_CLOSE_QUERY &F::FormCreate
#else
#define ON_CLOSE_QUERY &F::FormCloseQuery
#endif

extern const ControlSpec kRows[];
const ControlSpec kRows[] = {
    {"btnNext", nullptr, nullptr, 0, 0, 0, 0, "", nullptr, true, 0, 0, ON_CLICK, nullptr, ""},
    {"pb", nullptr, PARENT, 0, 0, 0, 0, "", nullptr, true, 0, 0, nullptr, ON_PAINT, ""},
};

extern const FormSpec kForm;
const FormSpec kForm{"frm",          "",    0, 0, {"", 0, false, false, 0}, nullptr, ON_SHOW,
                     ON_CLOSE_QUERY, kRows, 2};
