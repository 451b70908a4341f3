// googletest's place for a build's own configuration, found before its empty default.
// The Windows builds' compilers (the win32 thread model) have no std::mutex, which
// googletest's Notification is built on; this one waits on a Win32 event instead.
// googletest uses it only to start threads of its own tests.
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification();
  ~Notification();
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify();               // lets every waiting thread go, and any that comes later
  void WaitForNotification();  // until Notify

 private:
  void* event_;  // a manual-reset event
};

}  // namespace internal
}  // namespace testing
