// The wizard window: the form's layout as its resource declares it, the centred header,
// the gauge fed by the copy worker, the warning box with the system's text, and the two
// link buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "fakes/fake_shell.h"
#include "fakes/scripted_backend.h"
#include "runtime/forms.h"
#include "wizard/frm_install.h"

namespace {

constexpr Handle kAppWindow = 0x5150;

using Measure = std::function<int(const String& text, const TFont& font)>;

// Stands for a control's window: counts what reaches it and, for a label that sizes
// itself, measures the text and sets the width as the real backend does.
class RecordingPeer : public ControlPeer {
 public:
  explicit RecordingPeer(const Measure* measure) : measure_(measure) {}
  void Changed(TControl& control) override {
    ++changes;
    auto* label = dynamic_cast<TLabel*>(&control);
    if (!label || !label->AutoSize() || inChange_) return;
    inChange_ = true;
    label->SetWidth((*measure_)(label->Caption(), label->Font()));
    inChange_ = false;
  }
  void SetFocus() override { ++focusCalls; }
  void Repaint() override { ++repaints; }

  int changes = 0;
  int focusCalls = 0;
  int repaints = 0;

 private:
  const Measure* measure_;
  bool inChange_ = false;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : binding_(Os{&kernel, nullptr, nullptr, nullptr, &shell, nullptr}) {
    kernel.messages[ERROR_ACCESS_DENIED] = "Access is denied.\r\n";
    kernel.messages[ERROR_DISK_FULL] = "There is not enough space on the disk.\r\n";
  }

  void AttachPeers(TControl& control) {
    auto peer = std::make_unique<RecordingPeer>(&measure);
    peers[control.Name()] = peer.get();
    control.AttachPeer(std::move(peer));
    for (TControl* child : control.Children()) AttachPeers(*child);
  }

  // Changes that reached every control but the named ones.
  int ChangesExcept(const std::vector<String>& names) {
    int total = 0;
    for (auto& [name, peer] : peers) {
      bool skip = false;
      for (const String& n : names) skip = skip || n == name;
      if (!skip) total += peer->changes + peer->repaints + peer->focusCalls;
    }
    return total;
  }

  void ResetCounts() {
    for (auto& entry : peers) {
      entry.second->changes = entry.second->repaints = entry.second->focusCalls = 0;
    }
  }

  FakeKernel kernel;
  FakeShell shell;
  OsBinding binding_;
  ScriptedBackend backend{kAppWindow};
  TApplication app{backend};
  Measure measure = [](const String& text, const TFont&) {
    return static_cast<int>(text.size()) * 7;
  };
  TfrmInstall form;
  std::map<String, RecordingPeer*> peers;
};

std::vector<const TControl*> AllControls(const TControl& root) {
  std::vector<const TControl*> all;
  for (const TControl* child : root.Children()) {
    all.push_back(child);
    auto below = AllControls(*child);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

// ---------------------------------------------------------------------------------------
// Layout

struct ExpectedControl {
  const char* name;
  const char* parent;
  int left, top, width, height;
  bool visible;
  const char* caption;
  const char* fontName;
  int fontHeight;
  bool bold, italic;
  TColor color;
  int tabOrder;  // -1: takes no focus, so no place to check
};

// Read off the window's design, not off the code that builds it.
const ExpectedControl kExpectedLayout[] = {
    {"pnlMain", "frmInstall", 0, 0, 492, 290, true, "", "MS Sans Serif", -11, false, false,
     clWindowText, 0},
    {"btnNext", "frmInstall", 320, 297, 75, 25, true, "&Next", "MS Sans Serif", -11, false, false,
     clWindowText, 1},
    {"btnCancel", "frmInstall", 408, 297, 75, 25, true, "Cancel", "MS Sans Serif", -11, false,
     false, clWindowText, 2},
    {"lblCaption", "pnlMain", 104, 20, 241, 23, true, "", "Tahoma", -19, true, true, clWindowText,
     -1},
    {"imgLabel", "pnlMain", 64, 16, 32, 32, true, "", "MS Sans Serif", -11, false, false,
     clWindowText, -1},
    {"pnlProgress", "pnlMain", 8, 56, 476, 224, true, "", "MS Sans Serif", -11, false, false,
     clWindowText, 0},
    {"gbxProgress", "pnlProgress", 9, 160, 457, 49, false, "Copy files progress", "MS Sans Serif",
     -11, true, false, clWindowText, 0},
    {"gProgress", "gbxProgress", 8, 20, 441, 20, true, "", "MS Sans Serif", -11, true, false,
     clWindowText, -1},
    {"pb", "pnlProgress", 1, 1, 474, 160, true, "", "MS Sans Serif", -11, true, false, clWindowText,
     -1},
    {"btnDownLoad", "pnlProgress", 40, 184, 185, 25, false, "Download \"Fennick\"", "MS Sans Serif",
     -11, false, false, clWindowText, 1},
    {"btnHomePage", "pnlProgress", 248, 184, 185, 25, false, "Torvane homepage", "MS Sans Serif",
     -11, false, false, clWindowText, 2},
    {"Label2", "pnlProgress", 128, 4, 85, 24, false, "Warning!", "MS Sans Serif", -19, true, false,
     clRed, -1},
    {"Label3", "pnlProgress", 226, 14, 122, 13, false, "Installation aborted!!!", "MS Sans Serif",
     -12, true, false, clBlack, -1},
};

TEST(WindowLayout, FormSettings) {
  TfrmInstall form;
  EXPECT_EQ(form.Name(), "frmInstall");
  EXPECT_EQ(form.Caption(), "Install");
  EXPECT_EQ(form.ClientWidth(), 492);
  EXPECT_EQ(form.ClientHeight(), 325);
  EXPECT_EQ(form.Font().Name, "MS Sans Serif");
  EXPECT_EQ(form.Font().Height, -11);
  EXPECT_FALSE(form.Font().Bold);
  EXPECT_FALSE(form.Font().Italic);
  EXPECT_EQ(form.Font().Color, clWindowText);
  EXPECT_TRUE(form.OnCreate);
  EXPECT_TRUE(form.OnShow);
  EXPECT_TRUE(form.OnCloseQuery);
}

TEST(WindowLayout, EveryControlAsDeclared) {
  TfrmInstall form;
  const std::map<String, TControl*> fields = {
      {"pnlMain", form.pnlMain.get()},
      {"btnNext", form.btnNext.get()},
      {"btnCancel", form.btnCancel.get()},
      {"lblCaption", form.lblCaption.get()},
      {"imgLabel", form.imgLabel.get()},
      {"pnlProgress", form.pnlProgress.get()},
      {"gbxProgress", form.gbxProgress.get()},
      {"gProgress", form.gProgress.get()},
      {"pb", form.pb.get()},
      {"btnDownLoad", form.btnDownLoad.get()},
      {"btnHomePage", form.btnHomePage.get()},
      {"Label2", form.Label2.get()},
      {"Label3", form.Label3.get()},
  };
  const auto all = AllControls(form);
  EXPECT_EQ(all.size(), std::size(kExpectedLayout)) << "controls beyond the declared ones";

  for (const ExpectedControl& e : kExpectedLayout) {
    SCOPED_TRACE(e.name);
    TControl* c = fields.at(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), e.name);
    ASSERT_NE(c->Parent(), nullptr);
    EXPECT_EQ(c->Parent()->Name(), e.parent);
    EXPECT_EQ(c->Left(), e.left);
    EXPECT_EQ(c->Top(), e.top);
    EXPECT_EQ(c->Width(), e.width);
    EXPECT_EQ(c->Height(), e.height);
    EXPECT_EQ(c->Visible(), e.visible);
    EXPECT_TRUE(c->Enabled());
    EXPECT_EQ(c->Caption(), e.caption);
    EXPECT_EQ(c->Font().Name, e.fontName);
    EXPECT_EQ(c->Font().Height, e.fontHeight);
    EXPECT_EQ(c->Font().Bold, e.bold);
    EXPECT_EQ(c->Font().Italic, e.italic);
    EXPECT_EQ(c->Font().Color, e.color);
    if (e.tabOrder >= 0) {
      EXPECT_EQ(c->TabOrder(), e.tabOrder);
    }
  }
}

TEST(WindowLayout, ClassesAndSettingsOfTheirOwn) {
  TfrmInstall form;
  EXPECT_EQ(form.pb->Tag(), 22);
  EXPECT_EQ(form.pb->Align(), TAlign::alTop);
  EXPECT_EQ(form.pnlMain->Align(), TAlign::alTop);
  EXPECT_EQ(form.gProgress->Progress(), 0);
  EXPECT_EQ(form.gProgress->ForeColor, clBlack);
  EXPECT_EQ(form.gProgress->BackColor, clWhite);
  EXPECT_EQ(form.imgLabel->Picture, "IMGLABEL");
  EXPECT_TRUE(form.lblCaption->AutoSize());
  EXPECT_TRUE(form.pb->OnPaint);
  for (TButton* b :
       {form.btnNext.get(), form.btnCancel.get(), form.btnDownLoad.get(), form.btnHomePage.get()}) {
    EXPECT_TRUE(b->OnClick) << b->Name();
  }
}

TEST(WindowLayout, ChildrenInDeclarationOrder) {
  TfrmInstall form;
  auto names = [](const TControl& parent) {
    std::vector<String> out;
    for (const TControl* c : parent.Children()) out.push_back(c->Name());
    return out;
  };
  EXPECT_EQ(names(form), (std::vector<String>{"pnlMain", "btnNext", "btnCancel"}));
  EXPECT_EQ(names(*form.pnlMain), (std::vector<String>{"lblCaption", "imgLabel", "pnlProgress"}));
  EXPECT_EQ(names(*form.pnlProgress), (std::vector<String>{"gbxProgress", "pb", "btnDownLoad",
                                                           "btnHomePage", "Label2", "Label3"}));
  EXPECT_EQ(names(*form.gbxProgress), (std::vector<String>{"gProgress"}));
}

// On first show the focus goes to the first visible control in tab order that takes it.
TEST(WindowLayout, FirstFocusableInTabOrderIsNext) {
  TfrmInstall form;
  std::function<TControl*(TControl&)> first = [&](TControl& parent) -> TControl* {
    std::vector<TControl*> kids(parent.Children().begin(), parent.Children().end());
    std::stable_sort(kids.begin(), kids.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : kids) {
      if (!c->Visible() || !c->Enabled()) continue;
      if (c->CanFocus()) return c;
      if (TControl* inner = first(*c)) return inner;
    }
    return nullptr;
  };
  EXPECT_EQ(first(form), form.btnNext.get());
}

// The handlers are bound to the form's methods of those names.
TEST_F(WindowTest, HandlersBoundByName) {
  form.OnShow(&form);
  EXPECT_EQ(form.lblCaption->Caption(), "Tesselin converter V2.0 Install ");

  bool canClose = true;
  form.OnCloseQuery(&form, canClose);  // the welcome page asks first
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].caption, "Confirmation");
  EXPECT_FALSE(canClose);

  form.btnCancel->Click();  // a close request: asks again, refused again
  EXPECT_EQ(backend.boxes.size(), 2u);
  EXPECT_FALSE(form.Closed());

  form.btnDownLoad->Click();
  form.btnHomePage->Click();
  ASSERT_EQ(shell.executeCalls.size(), 2u);
  EXPECT_EQ(shell.executeCalls[0].file, TESSELIN_DOWNLOAD_URL);
  EXPECT_EQ(shell.executeCalls[1].file, TESSELIN_HOMEPAGE_URL);
}

// ---------------------------------------------------------------------------------------
// Header

TEST_F(WindowTest, FormShowCentresPictureAndHeader) {
  struct Case {
    int labelWidth;
    int imgLeft;
  };
  // FreeWidth = 492 - 32 - width - 8. The last rows are headers wider than the panel:
  // a signed halving, truncated towards zero, keeps them near the left edge.
  const Case cases[] = {{241, 105}, {224, 114}, {0, 226}, {452, 0}, {700, -124}, {701, -124}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.labelWidth);
    TfrmInstall fresh;
    AttachPeers(fresh);
    String measured;
    TFont measuredFont;
    measure = [&](const String& text, const TFont& font) {
      measured = text;
      measuredFont = font;
      return c.labelWidth;
    };
    fresh.FormShow(&fresh);
    EXPECT_EQ(measured, "Tesselin converter V2.0 Install ");
    EXPECT_EQ(measuredFont.Name, "Tahoma");
    EXPECT_EQ(measuredFont.Height, -19);
    EXPECT_EQ(fresh.lblCaption->Caption(), "Tesselin converter V2.0 Install ");
    EXPECT_EQ(fresh.lblCaption->Width(), c.labelWidth);
    EXPECT_EQ(fresh.imgLabel->Left(), c.imgLeft);
    EXPECT_EQ(fresh.lblCaption->Left(), c.imgLeft + 32 + 8);
    EXPECT_EQ(fresh.imgLabel->Top(), 16);
    EXPECT_EQ(fresh.lblCaption->Top(), 20);
    EXPECT_EQ(fresh.imgLabel->Width(), 32);
    peers.clear();
  }
}

// The trailing space is part of the measured text, so it moves the header.
TEST_F(WindowTest, FormShowMeasuresTheTrailingSpace) {
  AttachPeers(form);
  form.FormShow(&form);  // 7 px a character: 32 characters, 224 px
  EXPECT_EQ(form.lblCaption->Width(), 224);
  EXPECT_EQ(form.imgLabel->Left(), (492 - 32 - 224 - 8) / 2);
  EXPECT_EQ(form.lblCaption->Left(), form.imgLabel->Left() + 40);
}

// ---------------------------------------------------------------------------------------
// Gauge

TEST_F(WindowTest, OperationsProgressClampsAndTouchesNothingElse) {
  AttachPeers(form);
  struct Case {
    std::int32_t percent;
    int shown;
  };
  const Case cases[] = {{0, 0},     {42, 42}, {50, 50},       {100, 100},
                        {101, 100}, {-1, 0},  {INT_MAX, 100}, {INT_MIN, 0}};
  for (const Case& c : cases) {
    form.OperationsProgress(nullptr, c.percent);
    EXPECT_EQ(form.gProgress->Progress(), c.shown) << "percent " << c.percent;
  }
  EXPECT_EQ(ChangesExcept({"gProgress"}), 0);
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(WindowTest, GaugeRedrawsOnlyWhenTheShownValueChanges) {
  AttachPeers(form);
  RecordingPeer& gauge = *peers.at("gProgress");
  const std::int32_t sequence[] = {0, 42, 84, 97, 97, 100, 150};  // 0 is already shown
  for (std::int32_t p : sequence) form.OperationsProgress(nullptr, p);
  EXPECT_EQ(gauge.changes, 4);  // 42, 84, 97, 100
}

// ---------------------------------------------------------------------------------------
// Warning box

// A system that scribbles into the buffer and still says it has no text.
class ScribblingKernel : public FakeKernel {
 public:
  bool FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) override {
    sizes.push_back(size);
    if (code == fill) {
      std::memset(buffer, 'x', size);  // no NUL at all
      return true;
    }
    std::strcpy(buffer, "stale");
    return false;
  }
  std::uint32_t fill = 0xFFFF;
  std::vector<std::uint32_t> sizes;
};

TEST_F(WindowTest, ShowSystemErrorBoxTexts) {
  struct Case {
    const char* what;
    std::uint32_t code;
    const char* prefix;
    const char* text;     // what Text receives
    const char* message;  // the box's text
  };
  const Case cases[] = {
      {"no prefix: the system text alone", ERROR_ACCESS_DENIED, "", "Access is denied.\r\n",
       "Access is denied.\r\n"},
      {"prefix on its own line", ERROR_ACCESS_DENIED, "Copy failed", "Access is denied.\r\n",
       "Copy failed\r\nAccess is denied.\r\n"},
      {"a code without text is named", 1234, "", "Unknown error (code 1234).",
       "Unknown error (code 1234)."},
      {"named under a prefix too", 0xE0000001u, "P", "Unknown error (code 3758096385).",
       "P\r\nUnknown error (code 3758096385)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend.boxes.clear();
    String text = "left over";
    form.ShowSystemError(true, c.code, "WRITE TO FILE: Error ", c.prefix, text);
    EXPECT_EQ(text, c.text);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, c.message);
    EXPECT_EQ(backend.boxes[0].caption, "WRITE TO FILE: Error ");
    EXPECT_EQ(backend.boxes[0].flags, 48u);
    EXPECT_EQ(backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
  }
}

TEST_F(WindowTest, ShowSystemErrorWithoutShowOnlyFillsText) {
  String text;
  form.ShowSystemError(false, ERROR_DISK_FULL, "c", "p", text);
  EXPECT_EQ(text, "There is not enough space on the disk.\r\n");
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(WindowTest, ShowSystemErrorNeverShowsStaleOrUnterminatedBytes) {
  ScribblingKernel scribbler;
  scribbler.fill = 77;
  OsBinding local(Os{&scribbler, nullptr, nullptr, nullptr, &shell, nullptr});

  String text;
  form.ShowSystemError(true, 1234, "c", "", text);
  EXPECT_EQ(text, "Unknown error (code 1234).");

  form.ShowSystemError(true, 77, "c", "", text);  // a full buffer: cut at its size
  EXPECT_EQ(text, String(1024, 'x'));
  ASSERT_EQ(scribbler.sizes.size(), 2u);
  EXPECT_EQ(scribbler.sizes[0], 1024u);
}

TEST_F(WindowTest, OperationsErrorShowsOneWarningBoxPerEvent) {
  AttachPeers(form);
  form.OperationsError(nullptr, ERROR_ACCESS_DENIED, "CREATE FILE: Error ");
  form.OperationsError(nullptr, ERROR_DISK_FULL, "WRITE TO FILE: Error ");
  ASSERT_EQ(backend.boxes.size(), 2u);
  EXPECT_EQ(backend.boxes[0].text, "Access is denied.\r\n");  // no leading line break
  EXPECT_EQ(backend.boxes[0].caption, "CREATE FILE: Error ");
  EXPECT_EQ(backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
  EXPECT_EQ(backend.boxes[1].text, "There is not enough space on the disk.\r\n");
  EXPECT_EQ(backend.boxes[1].caption, "WRITE TO FILE: Error ");
  EXPECT_EQ(ChangesExcept({}), 0);
}

// ---------------------------------------------------------------------------------------
// Link buttons

TEST_F(WindowTest, LinkButtonsOpenTheirAddressesAndChangeNothingElse) {
  AttachPeers(form);
  form.FStage = stFinal;
  struct Case {
    TButton* button;
    const char* address;
  };
  const Case cases[] = {{form.btnDownLoad.get(), TESSELIN_DOWNLOAD_URL},
                        {form.btnHomePage.get(), TESSELIN_HOMEPAGE_URL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    shell.executeCalls.clear();
    c.button->Click();
    c.button->Click();  // twice opens it twice
    ASSERT_EQ(shell.executeCalls.size(), 2u);
    for (const auto& call : shell.executeCalls) {
      EXPECT_EQ(call.owner, kAppWindow);
      EXPECT_EQ(call.verb, "open");
      EXPECT_EQ(call.file, c.address);
      EXPECT_EQ(call.parameters, "");
      EXPECT_EQ(call.directory, "");
      EXPECT_EQ(call.show, SW_SHOWNORMAL);
    }
  }
  EXPECT_EQ(form.FStage, stFinal);
  EXPECT_EQ(ChangesExcept({}), 0);
  EXPECT_TRUE(backend.boxes.empty());
  EXPECT_TRUE(backend.closed.empty());
}

TEST_F(WindowTest, LinkButtonFailureIsNotReported) {
  shell.executeResult = 2;  // ERROR_FILE_NOT_FOUND-style failure: no browser
  form.btnDownLoad->Click();
  EXPECT_EQ(shell.executeCalls.size(), 1u);
  EXPECT_TRUE(backend.boxes.empty());
}

TEST(WindowSettings, AddressesOfTheBuild) {
  const String download = TESSELIN_DOWNLOAD_URL;
  const String home = TESSELIN_HOMEPAGE_URL;
  const String path = "/fenkitlight.zip";
  ASSERT_GT(download.size(), path.size());
  EXPECT_EQ(download.substr(download.size() - path.size()), path);
  // The home page is the site's root: scheme, host, at most a closing slash.
  const auto host = home.find("://");
  ASSERT_NE(host, String::npos);
  const auto slash = home.find('/', host + 3);
  EXPECT_TRUE(slash == String::npos || slash == home.size() - 1) << home;
  EXPECT_EQ(download.substr(0, download.size() - path.size()),
            home.back() == '/' ? home.substr(0, home.size() - 1) : home)
      << "the archive lies on the maker's site";
}

}  // namespace
