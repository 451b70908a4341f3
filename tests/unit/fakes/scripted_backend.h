// A window backend for native tests: in-memory windows; message boxes are recorded and
// answered from a script (each answer may first let time pass on the main thread, as a user
// who is slow to answer does), or by default with No for a question and OK otherwise.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "fakes/fake_window.h"
#include "runtime/forms.h"

class ScriptedBackend : public WindowBackend {
 public:
  explicit ScriptedBackend(Handle appWindow = 0x77) : appWindow_(appWindow) {}

  void Initialize() override {}
  void Finalize() override {}
  void CreateWindows(TForm& form) override { screen.Attach(form); }
  void Run(TForm&, const String&) override {}
  void FormClosed(TForm& form) override {
    ++closes;
    closed.push_back(form.Name());
  }
  int MessageBox(const String& text, const String& caption, std::uint32_t flags) override {
    boxes.push_back({text, caption, flags});
    if (answers.empty()) return (flags & MB_YESNO) ? IDNO : IDOK;
    auto answer = answers.front();
    answers.pop_front();
    return answer();
  }
  Handle WindowHandle() override { return appWindow_; }

  void Answer(int id) {
    answers.push_back([id] { return id; });
  }

  struct Box {
    String text, caption;
    std::uint32_t flags;
  };
  std::deque<std::function<int()>> answers;
  std::vector<Box> boxes;
  std::vector<String> closed;  // names of the forms closed, in order
  int closes = 0;
  FakeScreen screen;

 private:
  Handle appWindow_;
};
