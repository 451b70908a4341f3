/*
 * Backs a one-shot wait between threads with a manual-reset event: once Notify sets it, it stays
 * set, so earlier and later waits both return.
 */
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

namespace testing {
namespace internal {

Notification::Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  GTEST_CHECK_(event_ != nullptr) << "CreateEvent failed with error " << GetLastError();
}

Notification::~Notification() { CloseHandle(event_); }

void Notification::Notify() { SetEvent(event_); }

void Notification::WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

}  // namespace internal
}  // namespace testing
