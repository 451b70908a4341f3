// The wizard window's own handlers: the centred header, the copy worker's progress and
// failure events, and the two link buttons of the warning page.
#include <cstdint>
#include <string>

#include "package/description.h"
#include "runtime/os.h"
#include "wizard/frm_install.h"

namespace {

const char kHeaderText[] =
    TESSELIN_PLUGIN_DISPLAY_NAME " Install ";  // the trailing space is wanted
constexpr int kHeaderGap = 8;                  // picture to header text, in design pixels
const char kSetupDamagedText[] =
    "The setup program is damaged: the plugin files it carries are not the ones it was built "
    "with. Nothing was installed. Please download the setup program again.";

void OpenAddress(const char* address) {
  // Whether a browser opened it is not reported to the user.
  os().shell->ShellExecuteA(Application->WindowHandle(), "open", address, "", "", SW_SHOWNORMAL);
}

}  // namespace

void TfrmInstall::FormShow(TObject*) {
  // The label sizes itself to the text at once, so its width below is the new one.
  lblCaption->SetCaption(kHeaderText);
  // The widths read here were scaled with the form; the gap must be too, or the pair
  // closes up on a screen of more dots per inch.
  const std::int32_t gap = ScaleToDpi(kHeaderGap, PixelsPerInch());
  const std::int32_t FreeWidth = pnlMain->Width() - imgLabel->Width() - lblCaption->Width() - gap;
  // A plain signed halving: a header wider than the panel sits left of centre instead of
  // wrapping round to the far right.
  const std::int32_t HeaderLeft = FreeWidth / 2;
  imgLabel->SetLeft(HeaderLeft);
  lblCaption->SetLeft(HeaderLeft + imgLabel->Width() + gap);
}

void TfrmInstall::OperationsProgress(TObject*, std::int32_t Percent) {
  gProgress->SetProgress(Percent);
}

void TfrmInstall::OperationsError(TObject*, std::uint32_t Code, const String& Caption) {
  String Text;
  ShowSystemError(true, Code, Caption, "", Text);
}

void TfrmInstall::ShowSystemError(bool Show, std::uint32_t Code, String Caption, String Prefix,
                                  String& Text) {
  Text.clear();
  if (Code == kErrorSetupDamaged) {
    Text = kSetupDamagedText;  // our own code: the system has no text for it
  } else {
    Text = SystemErrorText(Code);
  }
  if (!Show) return;
  const String Message = Prefix.empty() ? Text : Prefix + "\r\n" + Text;
  Application->MessageBox(Message, Caption, MB_ICONWARNING | MB_OK);
}

void TfrmInstall::btnDownLoadClick(TObject*) { OpenAddress(TESSELIN_DOWNLOAD_URL); }

void TfrmInstall::btnHomePageClick(TObject*) { OpenAddress(TESSELIN_HOMEPAGE_URL); }
