// The one owner of handles, in the shape of WIL's unique_any: it holds a handle and gives it
// back with `Close` when it goes. `kNone` is the value that holds nothing.
#pragma once
#include <utility>

template <class H, auto Close, H kNone = H{}>
class Unique {
 public:
  Unique() = default;
  explicit Unique(H handle) : handle_(handle) {}
  ~Unique() { Reset(); }
  Unique(Unique&& other) noexcept : handle_(other.Release()) {}
  Unique& operator=(Unique&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;

  H get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNone; }
  // Closes the handle held, if any, and holds `handle` instead.
  void Reset(H handle = kNone) {
    const H old = std::exchange(handle_, handle);
    if (old != kNone) Close(old);
  }
  H Release() { return std::exchange(handle_, kNone); }

 private:
  H handle_ = kNone;
};
