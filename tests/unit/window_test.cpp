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
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_window.h"
#include "fakes/scripted_backend.h"
#include "package/description.h"
#include "runtime/forms.h"
#include "shared/expected_layout.h"
#include "wizard/frm_install.h"

namespace {

constexpr Handle kAppWindow = 0x5150;

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : binding_(Os{&kernel, nullptr, nullptr, nullptr, &shell, nullptr}) {
    kernel.messages[ERROR_ACCESS_DENIED] = "Access is denied.\r\n";
    kernel.messages[ERROR_DISK_FULL] = "There is not enough space on the disk.\r\n";
  }

  // Windows for the form's controls, counting only what reaches them from here on.
  void AttachWindows(TfrmInstall& f) {
    screen.Attach(f);
    screen.ResetCounts();
  }

  FakeKernel kernel;
  FakeShell shell;
  OsBinding binding_;
  ScriptedBackend backend{kAppWindow};
  TApplication app{backend};
  FakeScreen& screen = backend.screen;
  TfrmInstall form;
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

TEST(WindowLayout, FormSettings) {
  TfrmInstall form;
  const expected::Form& e = expected::kForm;
  EXPECT_EQ(form.Name(), e.name);
  EXPECT_EQ(form.Caption(), e.caption);
  // A form's size is its client area's.
  EXPECT_EQ(form.Width(), e.clientWidth);
  EXPECT_EQ(form.Height(), e.clientHeight);
  EXPECT_EQ(form.Font().Name, e.font.name);
  EXPECT_EQ(form.Font().Height, e.font.height);
  EXPECT_EQ(form.Font().Bold, e.font.bold);
  EXPECT_EQ(form.Font().Italic, e.font.italic);
  EXPECT_EQ(form.Font().Color, e.font.color);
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
  EXPECT_EQ(all.size(), std::size(expected::kControls)) << "controls beyond the declared ones";

  for (const expected::Control& e : expected::kControls) {
    SCOPED_TRACE(e.name);
    TControl* c = fields.at(e.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), e.name);
    EXPECT_TRUE(c->Kind() == e.kind);
    ASSERT_NE(c->Parent(), nullptr);
    EXPECT_EQ(c->Parent()->Name(), e.parent);
    EXPECT_EQ(c->Left(), e.left);
    EXPECT_EQ(c->Top(), e.top);
    EXPECT_EQ(c->Width(), e.width);
    EXPECT_EQ(c->Height(), e.height);
    EXPECT_EQ(c->Visible(), e.visible);
    EXPECT_TRUE(c->Enabled());
    EXPECT_EQ(c->Caption(), e.caption);
    EXPECT_EQ(c->Font().Name, e.font.name);
    EXPECT_EQ(c->Font().Height, e.font.height);
    EXPECT_EQ(c->Font().Bold, e.font.bold);
    EXPECT_EQ(c->Font().Italic, e.font.italic);
    EXPECT_EQ(c->Font().Color, e.font.color);
    if (e.tabOrder != expected::kNoTab) {
      EXPECT_EQ(c->TabOrder(), e.tabOrder);
    }
  }
}

TEST(WindowLayout, ClassesAndSettingsOfTheirOwn) {
  TfrmInstall form;
  EXPECT_EQ(form.pb->Tag(), 22);
  // Both are laid out as top-aligned ones sit: at the top, across their parent's client
  // area (a panel's border takes a pixel each side).
  EXPECT_EQ(form.pnlMain->Left(), 0);
  EXPECT_EQ(form.pnlMain->Top(), 0);
  EXPECT_EQ(form.pnlMain->Width(), form.Width());
  EXPECT_EQ(form.pb->Left(), 1);
  EXPECT_EQ(form.pb->Top(), 1);
  EXPECT_EQ(form.pb->Width(), form.pnlProgress->Width() - 2);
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

// The form's windows are made, and so stacked, in the order StackingOrder gives; the
// dialog manager's Tab goes through them in that order, into each panel where it stands.
TEST(WindowLayout, TabVisitsTheButtonsInTheDeclaredOrder) {
  TfrmInstall form;
  std::vector<String> buttons;
  std::function<void(const TControl&)> walk = [&](const TControl& parent) {
    for (const TControl* c : parent.StackingOrder()) {
      if (c->Kind() == TControlKind::Button) buttons.push_back(c->Name());
      walk(*c);
    }
  };
  walk(form);
  EXPECT_EQ(buttons, std::vector<String>(std::begin(expected::kTabSequence),
                                         std::end(expected::kTabSequence)));
  // The drawn ones come last, the last declared on top: the warning labels over the paint
  // box's top strip.
  std::vector<String> progress;
  for (const TControl* c : form.pnlProgress->StackingOrder()) progress.push_back(c->Name());
  EXPECT_EQ(progress, (std::vector<String>{"gbxProgress", "btnDownLoad", "btnHomePage", "Label3",
                                           "Label2", "pb"}));
}

// A row the form cannot honour is a defect of the resource: the form is not made, rather
// than left with a dead button or a control astray. A misspelt or mistyped handler or
// parent does not even compile (the LayoutTypo tests).
TEST(WindowLayout, ARowTheFormCannotHonourFailsItsCreation) {
  using Rows = std::vector<ControlSpec>;
  auto row = [](Rows& rows, const String& name) -> ControlSpec& {
    for (ControlSpec& r : rows) {
      if (r.name == name) return r;
    }
    throw std::logic_error("no row " + name);
  };
  const struct {
    const char* what;
    std::function<void(Rows&)> spoil;
    const char* message;
  } cases[] = {
      {"a click on a label, which has no such event",
       [&](Rows& rows) { row(rows, "Label2").onClick = &TfrmInstall::btnNextClick; },
       "frmInstall: Label2.OnClick is no event of its class."},
      {"a paint handler on a button, which has no such event",
       [&](Rows& rows) { row(rows, "btnNext").onPaint = &TfrmInstall::pbPaint; },
       "frmInstall: btnNext.OnPaint is no event of its class."},
      {"a parent declared after its child",
       [&](Rows& rows) {
         row(rows, "pnlProgress").parent = &ControlField<&TfrmInstall::gbxProgress>;
       },
       "frmInstall: pnlProgress.Parent is not made before it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormSpec resource = kFrmInstallResource;
    Rows rows(resource.controls, resource.controls + resource.controlCount);
    c.spoil(rows);
    resource.controls = rows.data();
    try {
      TfrmInstall form(resource);
      ADD_FAILURE() << "the form was made";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// The handlers are bound to the form's methods the resource gives.
TEST_F(WindowTest, HandlersBoundAsDeclared) {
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
    String measured;
    TFont measuredFont;
    screen.measure = [&](const String& text, const TFont& font) {
      measured = text;
      measuredFont = font;
      return c.labelWidth;
    };
    AttachWindows(fresh);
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
    EXPECT_EQ(screen.windows.at("lblCaption")->width, c.labelWidth) << "the window follows";
    EXPECT_EQ(screen.windows.at("imgLabel")->left, c.imgLeft);
  }
}

// On a screen of more dots per inch the form is scaled before it is shown: the picture,
// the panel, the fonts and the gap between picture and text grow alike, and the pair stays
// centred.
TEST_F(WindowTest, FormShowCentresTheScaledHeaderWithAScaledGap) {
  struct Case {
    int dpi;
    int labelWidth;     // as the scaled font measures the header
    int fontHeight;     // the header's font, scaled
    int panelWidth;     // pnlMain
    int imgWidth, gap;  // the picture and the room between it and the text
    int imgLeft;
    int imgTop, labelTop;
  };
  const Case cases[] = {
      // FreeWidth = panel - picture - label - gap, halved.
      {96, 224, -19, 492, 32, 8, 114, 16, 20},    // (492 - 32 - 224 - 8) / 2
      {120, 280, -24, 615, 40, 10, 142, 20, 25},  // (615 - 40 - 280 - 10) / 2 = 142.5
      {144, 336, -29, 738, 48, 12, 171, 24, 30},  // (738 - 48 - 336 - 12) / 2
      {192, 448, -38, 984, 64, 16, 228, 32, 40},  // (984 - 64 - 448 - 16) / 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
    TfrmInstall fresh;
    ScaleControls(fresh, c.dpi);
    ASSERT_EQ(fresh.PixelsPerInch(), c.dpi);
    TFont measuredFont;
    screen.measure = [&](const String&, const TFont& font) {
      measuredFont = font;
      return c.labelWidth;
    };
    AttachWindows(fresh);
    fresh.FormShow(&fresh);
    EXPECT_EQ(measuredFont.Height, c.fontHeight);
    EXPECT_EQ(fresh.pnlMain->Width(), c.panelWidth);
    EXPECT_EQ(fresh.imgLabel->Width(), c.imgWidth);
    EXPECT_EQ(fresh.lblCaption->Width(), c.labelWidth);
    EXPECT_EQ(fresh.imgLabel->Left(), c.imgLeft);
    const int imgRight = fresh.imgLabel->Left() + fresh.imgLabel->Width();
    EXPECT_EQ(fresh.lblCaption->Left() - imgRight, c.gap);
    // Centred as one group: the room either side differs by the halving's odd pixel at most.
    const int roomRight = c.panelWidth - (fresh.lblCaption->Left() + fresh.lblCaption->Width());
    const int odd = roomRight - fresh.imgLabel->Left();
    EXPECT_TRUE(odd == 0 || odd == 1)
        << "room left " << fresh.imgLabel->Left() << ", right " << roomRight;
    EXPECT_EQ(fresh.imgLabel->Top(), c.imgTop) << "the tops do not move on show";
    EXPECT_EQ(fresh.lblCaption->Top(), c.labelTop);
    EXPECT_EQ(screen.windows.at("imgLabel")->left, c.imgLeft) << "the windows follow";
    EXPECT_EQ(screen.windows.at("lblCaption")->left, fresh.lblCaption->Left());
  }
}

// The trailing space is part of the measured text, so it moves the header.
TEST_F(WindowTest, FormShowMeasuresTheTrailingSpace) {
  AttachWindows(form);
  form.FormShow(&form);  // 7 px a character: 32 characters, 224 px
  EXPECT_EQ(form.lblCaption->Width(), 224);
  EXPECT_EQ(form.imgLabel->Left(), (492 - 32 - 224 - 8) / 2);
  EXPECT_EQ(form.lblCaption->Left(), form.imgLabel->Left() + 40);
}

// ---------------------------------------------------------------------------------------
// Gauge

TEST_F(WindowTest, OperationsProgressClampsAndTouchesNothingElse) {
  AttachWindows(form);
  struct Case {
    std::int32_t percent;
    int shown;
  };
  const Case cases[] = {{0, 0},     {42, 42}, {50, 50},       {100, 100},
                        {101, 100}, {-1, 0},  {INT_MAX, 100}, {INT_MIN, 0}};
  for (const Case& c : cases) {
    form.OperationsProgress(nullptr, c.percent);
    EXPECT_EQ(form.gProgress->Progress(), c.shown) << "percent " << c.percent;
    EXPECT_EQ(screen.windows.at("gProgress")->text, std::to_string(c.shown) + "%");
  }
  EXPECT_EQ(screen.CallsExcept({"gProgress"}), 0);
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(WindowTest, GaugeRedrawsOnlyWhenTheShownValueChanges) {
  AttachWindows(form);
  const FakeWindow& gauge = *screen.windows.at("gProgress");
  const std::int32_t sequence[] = {0, 42, 84, 97, 97, 100, 150};  // 0 is already shown
  for (std::int32_t p : sequence) form.OperationsProgress(nullptr, p);
  EXPECT_EQ(gauge.calls, 4);  // 42, 84, 97, 100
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
  AttachWindows(form);
  form.OperationsError(nullptr, ERROR_ACCESS_DENIED, "CREATE FILE: Error ");
  form.OperationsError(nullptr, ERROR_DISK_FULL, "WRITE TO FILE: Error ");
  ASSERT_EQ(backend.boxes.size(), 2u);
  EXPECT_EQ(backend.boxes[0].text, "Access is denied.\r\n");  // no leading line break
  EXPECT_EQ(backend.boxes[0].caption, "CREATE FILE: Error ");
  EXPECT_EQ(backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
  EXPECT_EQ(backend.boxes[1].text, "There is not enough space on the disk.\r\n");
  EXPECT_EQ(backend.boxes[1].caption, "WRITE TO FILE: Error ");
  EXPECT_EQ(screen.CallsExcept({}), 0);
}

// ---------------------------------------------------------------------------------------
// Link buttons

TEST_F(WindowTest, LinkButtonsOpenTheirAddressesAndChangeNothingElse) {
  AttachWindows(form);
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
  EXPECT_EQ(screen.CallsExcept({}), 0);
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
