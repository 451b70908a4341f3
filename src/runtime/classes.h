// Base classes of our small class library: objects, events, exceptions, string list.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using String = std::string;  // 8-bit text in the system's ANSI code page

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Root of the library's exceptions; what the default exception report shows is Message().
class Exception {
 public:
  explicit Exception(String message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const String& Message() const { return message_; }

 private:
  String message_;
};

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Ordered list of strings in insertion order (never sorted here).
class TStringList : public TObject {
 public:
  void Add(const String& s) { items_.push_back(s); }
  void Assign(const TStringList& other) { items_ = other.items_; }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const String& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<String> items_;
};
