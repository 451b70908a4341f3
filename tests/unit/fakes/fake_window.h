// In-memory windows for native tests, in place of the exe's Win32 ones: each keeps what its
// control last gave it and counts the calls that reached it. A screen measures text at a
// width per character unless a test says otherwise, and knows which window has the focus.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "runtime/forms.h"

class FakeScreen;

class FakeWindow : public ControlWindow {
 public:
  FakeWindow(FakeScreen& screen, const TControl& control);

  void SetBounds(int l, int t, int w, int h) override {
    ++calls;
    left = l;
    top = t;
    width = w;
    height = h;
  }
  void SetVisible(bool v) override {
    ++calls;
    visible = v;
  }
  void SetEnabled(bool v) override {
    ++calls;
    enabled = v;
  }
  void SetText(const String& t) override {
    ++calls;
    text = t;
  }
  void SetFont(const TFont& f) override {
    ++calls;
    font = f;
  }
  int TextWidth(const String& t) override;
  void SetFocus() override;
  bool Focused() override;
  void Repaint() override {
    ++calls;
    ++repaints;
  }

  int calls = 0;  // every call that changes something, repaints included
  int repaints = 0;
  int left, top, width, height;
  bool visible, enabled;
  String text;
  TFont font;

 private:
  FakeScreen& screen_;
};

class FakeScreen {
 public:
  // Gives `root` and every control below it a window of this screen.
  void Attach(TControl& root) {
    auto window = std::make_unique<FakeWindow>(*this, root);
    windows[root.Name()] = window.get();
    root.AttachWindow(std::move(window));
    for (TControl* child : root.Children()) Attach(*child);
  }

  void ResetCounts() {
    for (auto& entry : windows) entry.second->calls = entry.second->repaints = 0;
  }

  // Calls that reached every window but those of the named controls.
  int CallsExcept(const std::vector<String>& names) const {
    int total = 0;
    for (const auto& [name, window] : windows) {
      bool skip = false;
      for (const String& n : names) skip = skip || n == name;
      if (!skip) total += window->calls;
    }
    return total;
  }

  std::function<int(const String& text, const TFont& font)> measure =
      [](const String& text, const TFont&) { return static_cast<int>(text.size()) * 7; };
  std::map<String, FakeWindow*> windows;  // by control name; owned by the controls
  const FakeWindow* focused = nullptr;
};

inline FakeWindow::FakeWindow(FakeScreen& screen, const TControl& control)
    : left(control.Left()),
      top(control.Top()),
      width(control.Width()),
      height(control.Height()),
      visible(control.Visible()),
      enabled(control.Enabled()),
      text(control.Caption()),
      font(control.Font()),
      screen_(screen) {}

inline int FakeWindow::TextWidth(const String& t) { return screen_.measure(t, font); }

inline void FakeWindow::SetFocus() {
  ++calls;
  screen_.focused = this;
}

inline bool FakeWindow::Focused() { return screen_.focused == this; }
