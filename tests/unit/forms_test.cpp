// The portable part of the form and control classes: property state and what of it reaches
// the control's window, the close query, the default exception report, and forms that
// cannot be made.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_window.h"
#include "fakes/scripted_backend.h"
#include "runtime/forms.h"

namespace {

// Drives forms and controls without a real window system, in two kinds of set-up. The property
// tests build a form directly and attach a FakeScreen, which gives the controls fake windows found
// by control name; they then set properties and compare the control's state with what its window
// received. The application tests put a TApplication over a ScriptedBackend, which records message
// boxes and closed forms, and let CreateForm build the form. Each test makes its own objects, so
// no state passes between tests, but within a test the steps build on one another.
class TwoButtonForm : public TForm {
 public:
  // The TForm base is complete before the members are built, so each button receives a form that
  // already exists.
  TwoButtonForm() : TForm("frm"), a(this, "a"), b(this, "b") {}
  TButton a, b;
};

// The control names given here are the keys under which the tests look up windows in FakeScreen.
class LabelForm : public TForm {
 public:
  LabelForm() : TForm("frm"), label(this, "label"), gauge(this, "gauge"), button(this, "button") {}
  TLabel label;
  TGauge gauge;
  TButton button;
};

TEST(Forms, GaugeClampsIntoItsRangeAndPrintsItsPercentage) {
  // Built with no form and no window: progress and caption have to work from the gauge's own
  // state.
  TGauge g(nullptr, "g");
  EXPECT_EQ(g.Caption(), "0%");
  // Each pair is the value set and the value expected back: 101 comes back as 100 and -5 as 0, and
  // the caption is made from the clamped number.
  const int cases[][2] = {{0, 0}, {50, 50}, {100, 100}, {101, 100}, {-5, 0}, {1000, 100}};
  for (auto& c : cases) {
    g.SetProgress(c[0]);
    EXPECT_EQ(g.Progress(), c[1]) << "set " << c[0];
    EXPECT_EQ(g.Caption(), std::to_string(c[1]) + "%") << "set " << c[0];
  }
}

// Every setter passes its change on to the window at once, and a value that does not change
// does not reach it.
TEST(Forms, SettersReachTheWindowAtOnce) {
  LabelForm form;
  FakeScreen screen;
  screen.Attach(form);
  FakeWindow& button = *screen.windows.at("button");
  // The rows run in order on one form, and each starts from what the earlier rows left. "the same
  // bounds" expects no call only because the row before set those bounds, and "left" still finds
  // the width 30 from there, so rows cannot be moved freely.
  const struct {
    const char* what;
    std::function<void()> set;
    int calls;                    // that reach the button's window
    std::function<bool()> shown;  // what the window shows after it; none when nothing reached it
  } cases[] = {
      {"bounds", [&] { form.button.SetBounds(1, 2, 30, 40); }, 1,
       [&] {
         return button.left == 1 && button.top == 2 && button.width == 30 && button.height == 40;
       }},
      {"the same bounds", [&] { form.button.SetBounds(1, 2, 30, 40); }, 0, nullptr},
      {"left", [&] { form.button.SetLeft(5); }, 1,
       [&] { return button.left == 5 && button.width == 30; }},
      {"width", [&] { form.button.SetWidth(50); }, 1,
       [&] { return button.left == 5 && button.width == 50; }},
      {"hidden", [&] { form.button.Hide(); }, 1, [&] { return !button.visible; }},
      {"hidden again", [&] { form.button.Hide(); }, 0, nullptr},
      {"shown", [&] { form.button.Show(); }, 1, [&] { return button.visible; }},
      {"disabled", [&] { form.button.SetEnabled(false); }, 1, [&] { return !button.enabled; }},
      {"caption", [&] { form.button.SetCaption("Finish"); }, 1,
       [&] { return button.text == "Finish"; }},
      {"the same caption", [&] { form.button.SetCaption("Finish"); }, 0, nullptr},
      {"font",
       [&] {
         // All five font fields travel in one call. The colour row after it checks that changing
         // the colour alone keeps the name "Tahoma".
         form.button.SetFont(TFont{"Tahoma", -19, true, true, clRed});
       },
       1,
       [&] {
         return button.font.Name == "Tahoma" && button.font.Height == -19 && button.font.Bold;
       }},
      {"font colour", [&] { form.button.SetFontColor(clBlue); }, 1,
       [&] { return button.font.Color == clBlue && button.font.Name == "Tahoma"; }},
      {"the same colour", [&] { form.button.SetFontColor(clBlue); }, 0, nullptr},
      {"repaint", [&] { form.button.Repaint(); }, 1, [&] { return button.repaints == 1; }},
      {"tag, which no window shows", [&] { form.button.SetTag(38); }, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls are counted per row; without the reset, earlier rows and the attaching itself would
    // add to the count.
    screen.ResetCounts();
    c.set();
    EXPECT_EQ(button.calls, c.calls);
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (c.shown) {
      EXPECT_TRUE(c.shown());
    }
    // The label and the gauge on the same form must hear nothing of a change to the button.
    EXPECT_EQ(screen.CallsExcept({"button"}), 0);
  }
}

TEST(Forms, FocusIsTheWindowsToTell) {
  TwoButtonForm form;
  EXPECT_FALSE(form.a.Focused()) << "no window, no focus";
  form.a.SetFocus();  // natively, without windows, nothing to do
  FakeScreen screen;
  screen.Attach(form);
  form.b.SetFocus();
  EXPECT_TRUE(form.b.Focused());
  EXPECT_FALSE(form.a.Focused());
  form.a.SetFocus();
  EXPECT_TRUE(form.a.Focused());
  EXPECT_FALSE(form.b.Focused());
}

// A label sizes itself to its text in the font its window got: when the window comes, and
// whenever the text or the font changes; the gauge's text follows its percentage.
TEST(Forms, LabelSizesItselfInItsWindowsFont) {
  LabelForm form;
  form.label.SetCaption("Warning!");
  form.label.SetWidth(85);
  EXPECT_EQ(form.label.Width(), 85) << "no window: nothing to measure with";

  FakeScreen screen;
  // Set before Attach, because attaching already measures the label. Bold and plain characters
  // differ in width, so a change of font alone shows up: 32 characters give 192 plain and 320
  // bold.
  screen.measure = [](const String& text, const TFont& font) {
    return static_cast<int>(text.size()) * (font.Bold ? 10 : 6);
  };
  screen.Attach(form);
  // "Warning!" has 8 characters, so 8 * 6 = 48 replaces the 85 set by hand.
  EXPECT_EQ(form.label.Width(), 48) << "measured when the window comes";
  form.label.SetCaption("Tesselin converter V2.0 Install ");
  EXPECT_EQ(form.label.Width(), 32 * 6) << "the trailing space counts";
  EXPECT_EQ(screen.windows.at("label")->width, 32 * 6);
  TFont bold = form.label.Font();
  bold.Bold = true;
  form.label.SetFont(bold);
  EXPECT_EQ(form.label.Width(), 32 * 10);
  // With automatic sizing still on, "x" in bold would shrink the label to 10.
  form.label.SetAutoSize(false);
  form.label.SetCaption("x");
  EXPECT_EQ(form.label.Width(), 32 * 10) << "without AutoSize the width stays";

  form.gauge.SetProgress(42);
  EXPECT_EQ(screen.windows.at("gauge")->text, "42%");
  form.button.SetCaption("Finish");
  EXPECT_EQ(form.button.Width(), 0) << "only a label sizes itself";
}

TEST(Forms, CloseQueryCanRefuseAndGrant) {
  ScriptedBackend backend;
  TApplication app(backend);
  TwoButtonForm* form = nullptr;
  app.CreateForm(form);
  ASSERT_NE(form, nullptr);
  bool answer = false;
  int asked = 0;
  // The handler captures answer by reference, so the test changes its reply later without binding
  // a new one.
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    ++asked;
    canClose = answer;
  };
  form->Close();
  EXPECT_FALSE(form->Closed());
  EXPECT_TRUE(backend.closed.empty());
  answer = true;
  form->Close();
  EXPECT_TRUE(form->Closed());
  // Each Close asks afresh; an earlier refusal is not remembered.
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(backend.closed.size(), 1u);
  EXPECT_EQ(backend.closed[0], "frm");
}

TEST(Forms, ExceptionLeavingAHandlerGetsTheDefaultReport) {
  ScriptedBackend backend;
  TApplication app(backend);
  app.SetTitle("Install");
  bool after = false;
  // Dispatch must swallow the exception after reporting it: if it escaped, the next line would not
  // run and the test would fail.
  app.Dispatch([] { throw ERegistryException("Failed to set data for 'SourceFile1'"); });
  after = true;
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].text, "Failed to set data for 'SourceFile1'");
  EXPECT_EQ(backend.boxes[0].caption, "Install");
  EXPECT_EQ(backend.boxes[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_TRUE(after);
}

TEST(Forms, AnExceptionOfTheRunTimeGetsTheSameReportWithItsText) {
  ScriptedBackend backend;
  TApplication app(backend);
  app.SetTitle("Install");
  app.Dispatch([] { throw std::bad_alloc(); });
  app.Dispatch([] { throw std::runtime_error("disk gone"); });
  ASSERT_EQ(backend.boxes.size(), 2u);
  // The text of std::bad_alloc differs between standard libraries, so it is compared with a fresh
  // object's what().
  EXPECT_EQ(backend.boxes[0].text, std::bad_alloc().what());
  EXPECT_EQ(backend.boxes[1].text, "disk gone");
  for (const auto& box : backend.boxes) {
    EXPECT_EQ(box.caption, "Install");
    EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
  }
}

// The events of a form's windows run through the application that made it.
TEST(Forms, AFormsEventsGetItsApplicationsReport) {
  ScriptedBackend backend;
  TApplication app(backend);
  app.SetTitle("Install");
  TwoButtonForm* form = nullptr;
  app.CreateForm(form);
  form->a.OnClick = [](TObject*) { throw Exception("no"); };
  // Goes through the form's own Dispatch, not the application's; the box in this backend shows
  // that the form passes the failure on to the application that created it.
  form->Dispatch([form] { form->a.Click(); });
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].text, "no");
}

// Throws once the TForm base is built, so the base is destroyed again and no finished object ever
// exists.
class UnbuildableForm : public TForm {
 public:
  UnbuildableForm() : TForm("frm") { throw Exception("frm: b.OnClick cannot be bound to \"x\"."); }
};

// Fails one stage later than UnbuildableForm: the form is already constructed when its windows are
// asked for.
class WindowlessBackend : public ScriptedBackend {
 public:
  void CreateWindows(TForm&) override { throw Exception("Cannot create the window (error 8)."); }
};

// A form that cannot be built, or whose windows cannot be made, is reported once, with the
// application's title; the program then has nothing to show.
TEST(Forms, AFormThatCannotBeMadeIsReported) {
  {
    ScriptedBackend backend;
    TApplication app(backend);
    app.SetTitle("Install");
    UnbuildableForm* form = nullptr;
    app.CreateForm(form);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(app.MainForm(), nullptr);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "frm: b.OnClick cannot be bound to \"x\".");
    EXPECT_EQ(backend.boxes[0].caption, "Install");
    // With no main form, Run has to return by itself; otherwise the test would hang here.
    app.Run();
  }
  {
    WindowlessBackend backend;
    TApplication app(backend);
    app.SetTitle("Install");
    TwoButtonForm* form = nullptr;
    app.CreateForm(form);
    // Unlike a failed constructor, failed windows leave the caller a valid form pointer, whose
    // Window() is null.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Window(), nullptr);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "Cannot create the window (error 8).");
    EXPECT_EQ(backend.boxes[0].caption, "Install");
    EXPECT_EQ(backend.boxes[0].flags, MB_OK | MB_ICONERROR);
  }
}

}  // namespace
