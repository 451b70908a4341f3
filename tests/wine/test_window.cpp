// The wizard's window with the real Win32 backend, read the way a user's tools read it:
// window texts, classes, places, visibility, focus, the keyboard, and the boxes it shows.
// The application's loop runs on this (the main) thread; a second thread plays the user.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/package.h"
#include "runtime/forms.h"
#include "runtime/thread.h"
#include "runtime/win32/controls_win32.h"
#include "runtime/win32/gdi.h"
#include "runtime/win32/os_win32.h"
#include "runtime/win32/window_backend.h"
#include "shared/expected_layout.h"
#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "wizard/frm_install.h"

using namespace driver;

namespace {

const char kHeader[] = "Tesselin converter V2.0 Install ";
const char kWarningStart[] = "  \"Tesselin converter V2.0\" is a plugin";

int Dpi() { return win32ui::ScreenDpi(); }
int Scaled(int v) { return MulDiv(v, Dpi(), 96); }

RECT RectInParent(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HWND ChildStartingWith(HWND parent, const std::string& start, const std::string& cls = "") {
  for (HWND w : Children(parent, cls))
    if (Text(w).rfind(start, 0) == 0) return w;
  return nullptr;
}

// Runs `call` on the main thread the way the copy worker does, and waits (with a deadline)
// until it has run. False when the main thread did not serve it in time.
class Caller : public TThread {
 public:
  explicit Caller(std::function<void()> call) : TThread(true), call_(std::move(call)) {}

 protected:
  void Execute() override { Synchronize(call_); }

 private:
  std::function<void()> call_;
};

// Left running, never freed, when it misses its deadline: freeing it would wait forever.
Caller* StartOnMainThread(std::function<void()> call) {
  auto* caller = new Caller(std::move(call));
  caller->Resume();
  return caller;
}

bool Finish(Caller* caller, DWORD ms = kWindowDeadline) {
  if (!WaitUntil([&] { return caller->Finished(); }, ms)) return false;
  delete caller;
  return true;
}

bool CallOnMainThread(std::function<void()> call, DWORD ms = kWindowDeadline) {
  return Finish(StartOnMainThread(std::move(call)), ms);
}

void PostKey(HWND focus, WPARAM key) {
  PostMessageA(focus, WM_KEYDOWN, key, 1);
  PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : system_(Win32Os()) {
    if (!FileList) PackageInitialization();
    DeleteTree(expected::kUninstallKey);  // no host: Next leads to the warning page
    app_ = std::make_unique<TApplication>(Win32WindowBackend());
    app_->Initialize();
    app_->SetTitle("Install");
    app_->CreateForm(frmInstall);
  }
  ~WindowTest() override { app_.reset(); }

  // The loop runs here until the window has closed; `user` runs meanwhile on a thread of
  // its own and the window is closed after it, whatever happened.
  void RunWithUser(const std::function<void(HWND window)>& user) {
    driver::Thread person([&] {
      HWND window = WaitForWindow("Install", "TForm");
      if (window) {
        user(window);
      } else {
        ADD_FAILURE() << "no visible \"Install\" window";
      }
      CloseForGood(window);
    });
    Application->Run();
  }

  // Closes the window, answering Yes to the close question; a window that will not close
  // ends the test program rather than hang it.
  static void CloseForGood(HWND window) {
    const bool closed = WaitUntil([&] {
      if (HWND box = FindWindowA("#32770", "Confirmation")) {
        Answer(box, IDYES);
      } else if (window && IsWindowVisible(window)) {
        Close(window);
      }
      Sleep(100);
      return !window || !IsWindowVisible(window);
    });
    if (!closed) {
      std::fprintf(stderr, "the window did not close; giving up\n");
      std::exit(3);
    }
  }

  OsBinding system_;
  std::unique_ptr<TApplication> app_;
};

// The window class a user's tools see for each kind of control.
std::string ClassOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::Form:
      return "TForm";
    case TControlKind::Panel:
      return "TPanel";
    case TControlKind::Button:
    case TControlKind::GroupBox:
      return "Button";
    case TControlKind::Label:
      return "Static";
    case TControlKind::Image:
      return "TImage";
    case TControlKind::PaintBox:
      return "TPaintBox";
    case TControlKind::Gauge:
      return "TGauge";
  }
  return "";
}

// The windows of the form and its controls, by the controls' names.
std::map<std::string, HWND> WindowsByName(const TControl& root) {
  std::map<std::string, HWND> windows{{root.Name(), win32ui::WindowOf(root)}};
  for (const TControl* child : root.Children()) windows.merge(WindowsByName(*child));
  return windows;
}

int Width(const RECT& r) { return r.right - r.left; }

TEST_F(WindowTest, FirstShowAsDeclared) {
  const std::map<std::string, HWND> windows = WindowsByName(*frmInstall);
  RunWithUser([&windows](HWND window) {
    const expected::Form& form = expected::kForm;
    EXPECT_EQ(windows.at(form.name), window);
    EXPECT_EQ(Text(window), form.caption);
    EXPECT_EQ(ClassName(window), "TForm");
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, Scaled(form.clientWidth));
    EXPECT_EQ(client.bottom, Scaled(form.clientHeight));

    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX) << "no maximise box";
    EXPECT_FALSE(style & WS_THICKFRAME) << "a fixed size";

    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    // The header: its label sized to the whole text, trailing space included, and centred
    // with the picture across the main panel.
    win32ui::UniqueFont tahoma =
        win32ui::CreateControlFont(TFont{"Tahoma", Scaled(-19), true, true});
    const int headerWidth = win32ui::MeasureText(tahoma.get(), kHeader).cx;
    const int imgLeft = (Scaled(492) - Scaled(32) - headerWidth - Scaled(8)) / 2;

    EXPECT_EQ(windows.size(), std::size(expected::kControls) + 1);
    for (const expected::Control& e : expected::kControls) {
      SCOPED_TRACE(e.name);
      HWND c = windows.at(e.name);
      ASSERT_TRUE(c);
      EXPECT_EQ(ClassName(c), ClassOf(e.kind));
      EXPECT_EQ(GetParent(c), windows.at(e.parent));
      EXPECT_EQ((GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE) != 0, e.visible);
      EXPECT_TRUE(IsWindowEnabled(c));

      std::string text = e.caption;
      int left = Scaled(e.left), width = Scaled(e.width);
      const std::string name = e.name;
      if (name == "lblCaption") {
        text = kHeader;
        left = imgLeft + Scaled(32) + Scaled(8);
      } else if (name == "imgLabel") {
        left = imgLeft;
      } else if (name == "pb") {
        text = expected::kWelcomeText;
      }
      // Labels size themselves to their text in the font they got on this screen.
      const TFont font{e.font.name, Scaled(e.font.height), e.font.bold, e.font.italic,
                       e.font.color};
      if (e.kind == TControlKind::Label) {
        win32ui::UniqueFont made = win32ui::CreateControlFont(font);
        width = win32ui::MeasureText(made.get(), text).cx;
      }
      EXPECT_EQ(Text(c), text);
      const RECT r = RectInParent(c);
      EXPECT_EQ(r.left, left);
      EXPECT_EQ(r.top, Scaled(e.top));
      EXPECT_EQ(Width(r), width);
      EXPECT_EQ(r.bottom - r.top, Scaled(e.height));

      // The system's own controls draw with the font they were given.
      if (ClassOf(e.kind) == "Button" || ClassOf(e.kind) == "Static") {
        LOGFONTA given{};
        const auto hfont = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
        ASSERT_TRUE(GetObjectA(hfont, sizeof given, &given));
        EXPECT_STREQ(given.lfFaceName, font.Name.c_str());
        EXPECT_EQ(given.lfHeight, font.Height);
        EXPECT_EQ(given.lfWeight, font.Bold ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(given.lfItalic != 0, font.Italic);
      }
    }

    HWND next = FindChild(window, "&Next", "Button");
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == next; }, 5000))
        << "the focus starts on Next";
  });
  EXPECT_TRUE(frmInstall->Closed());
}

// The dialog manager's tab order over the real windows: on first show Next and Cancel, with
// every button shown the declared sequence, round and round.
TEST_F(WindowTest, TabOrderOfTheRealWindow) {
  const std::map<std::string, HWND> windows = WindowsByName(*frmInstall);
  RunWithUser([&windows](HWND window) {
    auto walk = [window] {
      std::vector<HWND> visited;
      HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
      for (HWND at = first; at && visited.size() < 10; at = GetNextDlgTabItem(window, at, FALSE)) {
        if (!visited.empty() && at == first) break;
        visited.push_back(at);
      }
      return visited;
    };
    EXPECT_EQ(walk(), (std::vector<HWND>{windows.at("btnNext"), windows.at("btnCancel")}));

    ASSERT_TRUE(CallOnMainThread([] {
      frmInstall->btnDownLoad->Show();
      frmInstall->btnHomePage->Show();
    }));
    std::vector<HWND> declared;
    for (const char* name : expected::kTabSequence) declared.push_back(windows.at(name));
    EXPECT_EQ(walk(), declared);
  });
}

TEST_F(WindowTest, KeyboardAndBoxesServeTheWorker) {
  RunWithUser([](HWND window) {
    HWND next = FindChild(window, "&Next", "Button");
    HWND cancel = FindChild(window, "Cancel", "Button");
    HWND gauge = FindChild(window, "0%", "TGauge");
    ASSERT_TRUE(next && cancel && gauge);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(window) == next; }, 5000));

    // Tab goes round the visible controls in tab order.
    PostKey(next, VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == cancel; }, 5000)) << "Tab to Cancel";
    PostKey(cancel, VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == next; }, 5000)) << "Tab wraps";
    PostKey(next, VK_TAB);
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(window) == cancel; }, 5000));
    for (HWND button : {next, cancel}) {
      EXPECT_EQ(GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON)
          << "Tab made " << Text(button) << " a default button, which looks different";
    }

    // Enter clicks the focused Cancel: the close question, modal over the window.
    PostKey(cancel, VK_RETURN);
    HWND box = WaitForMessageBox("Confirmation");
    ASSERT_TRUE(box);
    EXPECT_EQ(GetWindow(box, GW_OWNER), window);
    EXPECT_FALSE(IsWindowEnabled(window)) << "modal over the window";

    // The worker's calls are served while the box is open.
    EXPECT_TRUE(CallOnMainThread([] { frmInstall->OperationsProgress(nullptr, 42); }))
        << "a synchronized call waited for the box";
    EXPECT_EQ(Text(gauge), "42%");

    Answer(box, IDNO);
    ASSERT_TRUE(WaitGone(box));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == cancel; }, 5000))
        << "the focus comes back to Cancel";

    // The access key of Next, typed on Cancel. No host is registered: the warning page.
    PostMessageA(cancel, WM_CHAR, 'n', 1);
    ASSERT_TRUE(WaitUntil([&] { return ChildStartingWith(window, kWarningStart) != nullptr; }))
        << "the warning page did not come";
    HWND download = FindChild(window, "Download \"Fennick\"", "Button");
    HWND home = FindChild(window, "Torvane homepage", "Button");
    ASSERT_TRUE(download && home);
    EXPECT_EQ(Text(next), "Finish");
    EXPECT_FALSE(IsWindowEnabled(cancel));
    for (const char* shown : {"Warning!", "Installation aborted!!!"}) {
      HWND label = FindChild(window, shown, "Static");
      EXPECT_TRUE(label && IsWindowVisible(label)) << shown;
    }
    EXPECT_TRUE(IsWindowVisible(download));
    EXPECT_TRUE(IsWindowVisible(home));
    EXPECT_FALSE(IsWindowVisible(FindChild(window, "Copy files progress", "Button")));
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == download; }, 5000));

    // Tab order on the warning page; the disabled Cancel is skipped.
    PostKey(download, VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == home; }, 5000));
    PostKey(home, VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == next; }, 5000));
    PostKey(next, VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(window) == download; }, 5000));

    // The close box on the last page closes at once, without a question.
    Close(window);
    EXPECT_TRUE(WaitGone(window, 10000));
    EXPECT_FALSE(FindWindowA("#32770", "Confirmation"));
  });
  EXPECT_TRUE(frmInstall->Closed());
}

TEST_F(WindowTest, GaugeTextFollowsTheShownPercentage) {
  RunWithUser([](HWND window) {
    HWND gauge = FindChild(window, "0%", "TGauge");
    ASSERT_TRUE(gauge);
    const struct {
      int percent;
      const char* text;
    } cases[] = {{42, "42%"}, {0, "0%"}, {100, "100%"}, {150, "100%"}, {-3, "0%"}, {97, "97%"}};
    for (const auto& c : cases) {
      ASSERT_TRUE(
          CallOnMainThread([p = c.percent] { frmInstall->OperationsProgress(nullptr, p); }));
      EXPECT_EQ(Text(gauge), c.text) << c.percent;
    }
  });
}

// The next number of one count shared by the test's threads: taken as a thing happens, it
// tells which of two things came first, however fast or slow the machine.
int Tick() {
  static std::atomic<int> count{0};
  return ++count;
}

// While it lives, takes down (with Tick) when a message box of the thread that made it is
// destroyed.
class BoxEnd {
 public:
  BoxEnd() : hook_(SetWindowsHookExA(WH_CBT, See, nullptr, GetCurrentThreadId())) { at_ = 0; }
  ~BoxEnd() { UnhookWindowsHookEx(hook_); }
  BoxEnd(const BoxEnd&) = delete;
  BoxEnd& operator=(const BoxEnd&) = delete;
  // 0: none was destroyed.
  int At() const { return at_; }

 private:
  static LRESULT CALLBACK See(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND && ClassName(reinterpret_cast<HWND>(wParam)) == "#32770")
      at_ = Tick();
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline int at_ = 0;  // the hook's thread alone writes and reads it
  HHOOK hook_;
};

TEST_F(WindowTest, WorkerFailureShowsTheSystemsTextInAWarningBox) {
  RunWithUser([](HWND window) {
    const struct {
      DWORD code;
      const char* caption;
      std::string text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "CREATE FILE: Error ", SystemText(ERROR_ACCESS_DENIED)},
        {ERROR_DISK_FULL, "WRITE TO FILE: Error ", SystemText(ERROR_DISK_FULL)},
        {0x2FFFFFFF, "GET RESOURCE: Error ", "Unknown error (code 805306367)."},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.caption);
      ASSERT_FALSE(c.text.empty());
      // The call's box and its return, as the main thread sees them, in order.
      std::atomic<int> boxGoneAt{0}, returnedAt{0};
      Caller* worker = StartOnMainThread([&] {
        const BoxEnd boxEnd;
        frmInstall->OperationsError(nullptr, c.code, c.caption);
        boxGoneAt = boxEnd.At();
        returnedAt = Tick();
      });
      HWND box = WaitForMessageBox(c.caption);
      ASSERT_TRUE(box);
      EXPECT_EQ(GetWindow(box, GW_OWNER), window);
      const MessageBoxInfo info = ReadMessageBox(box);
      EXPECT_EQ(info.caption, c.caption);
      // The box's static text drops a trailing line end of the system's text.
      std::string expected = c.text;
      while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
      std::string shown = info.text;
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
      EXPECT_EQ(shown, expected);
      EXPECT_TRUE(info.hasOk);
      EXPECT_FALSE(info.hasYes || info.hasNo);
      bool icon = false;
      for (HWND s : Children(box, "Static"))
        icon = icon || (GetWindowLongA(s, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
      EXPECT_TRUE(icon) << "a warning icon";
      const int answeredAt = Tick();
      Answer(box, IDOK);
      EXPECT_TRUE(Finish(worker));
      // The worker waits until OK: its call returns only once its box is gone, which is
      // only once the box was answered. Counted, not timed: a call that returned while its
      // box was up fails here on a slow machine too. (That the worker waits for its call is
      // the thread class's own test.)
      EXPECT_GT(boxGoneAt, answeredAt) << "the box was gone before OK (0: not by this call)";
      EXPECT_GT(returnedAt, boxGoneAt) << "the call returned while its box was up";
    }
  });
}

// Refuses, on this thread, to make windows of one class, as a system short of resources
// would.
class RefusedWindows {
 public:
  explicit RefusedWindows(const char* cls)
      : hook_(SetWindowsHookExA(WH_CBT, Refuse, nullptr, GetCurrentThreadId())) {
    refused_ = cls;
  }
  ~RefusedWindows() { UnhookWindowsHookEx(hook_); }
  RefusedWindows(const RefusedWindows&) = delete;
  RefusedWindows& operator=(const RefusedWindows&) = delete;
  explicit operator bool() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Refuse(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && ClassName(reinterpret_cast<HWND>(wParam)) == refused_) return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline std::string refused_;
  HHOOK hook_;
};

// A class of one of our classes' names, registered before ours by some other part of the
// process.
class ForeignClass {
 public:
  explicit ForeignClass(const char* name) : name_(name) {
    UnregisterClassA(name, GetModuleHandleA(nullptr));  // ours, from an earlier test
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    registered_ = RegisterClassExA(&wc) != 0;
  }
  ~ForeignClass() { UnregisterClassA(name_, GetModuleHandleA(nullptr)); }
  ForeignClass(const ForeignClass&) = delete;
  ForeignClass& operator=(const ForeignClass&) = delete;
  explicit operator bool() const { return registered_; }

 private:
  const char* name_;
  bool registered_;
};

// By class alone: asking a window for its text waits for its thread, which may be blocked.
bool AnyFormWindowVisible() {
  for (HWND w = FindWindowExA(nullptr, nullptr, "TForm", nullptr); w;
       w = FindWindowExA(nullptr, w, "TForm", nullptr)) {
    if (IsWindowVisible(w)) return true;
  }
  return false;
}

// When a window the wizard needs cannot be made, the failure is reported in one error box
// and nothing else shows: no window half built, no wizard whose worker could never reach it.
TEST(WindowFaults, AWindowThatCannotBeMadeIsReportedAndNothingShows) {
  OsBinding system(Win32Os());
  if (!FileList) PackageInitialization();
  const struct {
    const char* what;
    const char* refused;  // windows of this class are not made
    const char* foreign;  // a class of this name is not ours
    const char* box;      // the start of the error box's text
  } cases[] = {
      {"a class of our name that is not ours", nullptr, "TPanel",
       "Cannot register the window class TPanel (error 1410)."},
      {"the application's window", "TApplication", nullptr,
       "Cannot create the application window (error "},
      {"the form's window", "TForm", nullptr, "Cannot create the window (error "},
      {"a control's window", "TGauge", nullptr, "Cannot create the window (error "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RefusedWindows> refused;
    std::unique_ptr<ForeignClass> foreign;
    if (c.refused) {
      refused = std::make_unique<RefusedWindows>(c.refused);
      ASSERT_TRUE(*refused);
    }
    if (c.foreign) {
      foreign = std::make_unique<ForeignClass>(c.foreign);
      ASSERT_TRUE(*foreign);
    }
    auto app = std::make_unique<TApplication>(Win32WindowBackend());
    std::atomic<bool> ran{false};
    driver::Thread person([&] {
      if (HWND box = WaitForMessageBox("Install", 10000)) {
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.text.rfind(c.box, 0), 0u) << info.text;
        EXPECT_TRUE(info.hasOk);
        EXPECT_FALSE(AnyFormWindowVisible()) << "a window behind the box";
        Answer(box, IDOK);
      } else {
        ADD_FAILURE() << "no error box";
      }
      // Run returns at once; a wizard that showed anyway is closed, so the test goes on.
      if (WaitUntil([&] { return ran.load() || AnyFormWindowVisible(); }) && !ran) {
        ADD_FAILURE() << "the window showed after the box";
        for (HWND w = FindWindowExA(nullptr, nullptr, "TForm", nullptr); w;
             w = FindWindowExA(nullptr, w, "TForm", nullptr)) {
          PostMessageA(w, WM_CLOSE, 0, 0);
        }
        if (HWND question = WaitForMessageBox("Confirmation", 5000)) Answer(question, IDYES);
      }
    });
    app->Initialize();
    app->SetTitle("Install");
    app->CreateForm(frmInstall);
    app->Run();
    ran = true;
    EXPECT_TRUE(person.Join(kWindowDeadline * 2)) << "the person at the box did not finish";
    ASSERT_TRUE(frmInstall);
    for (const auto& [name, window] : WindowsByName(*frmInstall)) {
      EXPECT_EQ(window, nullptr) << name << " kept a window";
    }
    EXPECT_FALSE(FindWindowExA(nullptr, nullptr, "TForm", nullptr)) << "a window left behind";
    app.reset();
  }
}

// The gauge's pixels: a black bar from the left on white, in a black frame, with its
// percentage readable over both parts.
TEST(GaugePaint, BarAndTextOverBothParts) {
  const int width = 441, height = 20;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(dc);
  win32ui::UniqueBitmap bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(bitmap && bits);
  HGDIOBJ old = SelectObject(dc, bitmap.get());
  win32ui::UniqueFont font =
      win32ui::CreateControlFont(TFont{"MS Sans Serif", -11, true, false, clWindowText});
  auto pixel = [&](int x, int y) {
    return static_cast<const DWORD*>(bits)[y * width + x] & 0xFFFFFF;
  };
  const DWORD black = 0x000000, white = 0xFFFFFF;
  const int middle = height / 2;

  struct Case {
    int percent;
    int filledTo;  // first x of the empty part
  };
  for (const Case& c : {Case{0, 1}, Case{50, 1 + 439 / 2}, Case{100, 440}, Case{150, 440}}) {
    SCOPED_TRACE(c.percent);
    RECT rect{0, 0, width, height};
    win32ui::PaintGauge(dc, rect, c.percent, RGB(0, 0, 0), RGB(255, 255, 255), font.get());
    GdiFlush();
    EXPECT_EQ(pixel(0, 0), black) << "frame";
    EXPECT_EQ(pixel(width - 1, height - 1), black) << "frame";
    if (c.filledTo > 1) {
      EXPECT_EQ(pixel(3, middle), black) << "filled from the left";
    }
    if (c.filledTo < width - 1) {
      EXPECT_EQ(pixel(width - 4, middle), white) << "empty on the right";
    }
    // The text sits in the middle third; count its pixels on each part.
    int textOnBar = 0, textOnBack = 0;
    for (int y = 2; y < height - 2; ++y) {
      for (int x = width / 3; x < 2 * width / 3; ++x) {
        if (x < c.filledTo && pixel(x, y) != black) ++textOnBar;
        if (x >= c.filledTo && pixel(x, y) != white) ++textOnBack;
      }
    }
    if (c.percent >= 100) {
      EXPECT_GT(textOnBar, 0) << "the text shows on a full bar";
      EXPECT_EQ(textOnBack, 0);
    } else if (c.percent == 0) {
      EXPECT_GT(textOnBack, 0) << "the text shows on an empty bar";
      EXPECT_EQ(textOnBar, 0);
    } else {
      EXPECT_GT(textOnBar, 0) << "the text shows where it crosses the bar";
      EXPECT_GT(textOnBack, 0) << "and where it lies on the background";
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
}

TEST(Scaling, FormControlsAndFontsFollowTheScreen) {
  TfrmInstall form;
  ScaleControls(form, 144);
  EXPECT_EQ(form.Width(), 738);
  EXPECT_EQ(form.Height(), 488);  // 487.5, rounded
  EXPECT_EQ(form.btnNext->Left(), 480);
  EXPECT_EQ(form.btnNext->Top(), 446);  // 445.5
  EXPECT_EQ(form.pb->Width(), 711);
  EXPECT_EQ(form.pb->Font().Height, -17);          // -16.5
  EXPECT_EQ(form.lblCaption->Font().Height, -29);  // -28.5
  EXPECT_EQ(form.PixelsPerInch(), 144) << "what the painter scales its line top and margins by";
  TfrmInstall same;
  ScaleControls(same, 96);
  EXPECT_EQ(same.btnNext->Left(), 320);
  EXPECT_EQ(same.pb->Font().Height, -11);
  EXPECT_EQ(same.PixelsPerInch(), 96);
}

TEST(Scaling, SharedRuleRoundsAsTheSystemsMulDiv) {
  for (int dpi : {72, 96, 120, 144, 168, 192, 240, 288}) {
    for (int v = -300; v <= 800; ++v) {
      ASSERT_EQ(ScaleToDpi(v, dpi), MulDiv(v, dpi, 96)) << v << " at " << dpi;
    }
  }
}

}  // namespace
