// The portable part of the form and control classes: property state, close query, the
// default exception report.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "fakes/scripted_backend.h"
#include "runtime/forms.h"

namespace {

class TwoButtonForm : public TForm {
 public:
  TwoButtonForm() : TForm("frm"), a(this, "a"), b(this, "b") {}
  TButton a, b;
};

TEST(Forms, GaugeClampsIntoItsRange) {
  TGauge g(nullptr, "g");
  const int cases[][2] = {{0, 0}, {50, 50}, {100, 100}, {101, 100}, {-5, 0}, {1000, 100}};
  for (auto& c : cases) {
    g.SetProgress(c[0]);
    EXPECT_EQ(g.Progress(), c[1]) << "set " << c[0];
  }
}

TEST(Forms, CloseQueryCanRefuseAndGrant) {
  ScriptedBackend backend;
  TApplication app(backend);
  TwoButtonForm form;
  bool answer = false;
  int asked = 0;
  form.OnCloseQuery = [&](TObject*, bool& canClose) {
    ++asked;
    canClose = answer;
  };
  form.Close();
  EXPECT_FALSE(form.Closed());
  EXPECT_TRUE(backend.closed.empty());
  answer = true;
  form.Close();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(backend.closed.size(), 1u);
}

TEST(Forms, ExceptionLeavingAHandlerGetsTheDefaultReport) {
  ScriptedBackend backend;
  TApplication app(backend);
  app.SetTitle("Install");
  bool after = false;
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
  EXPECT_EQ(backend.boxes[0].text, std::bad_alloc().what());
  EXPECT_EQ(backend.boxes[1].text, "disk gone");
  for (const auto& box : backend.boxes) {
    EXPECT_EQ(box.caption, "Install");
    EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
  }
}

TEST(Forms, FocusIsTheFormsActiveControl) {
  TwoButtonForm form;
  form.b.SetFocus();
  EXPECT_TRUE(form.b.Focused());
  EXPECT_FALSE(form.a.Focused());
  EXPECT_EQ(form.ActiveControl(), &form.b);
}

}  // namespace
