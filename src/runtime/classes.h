// Base classes of our small class library: objects, events, exceptions.
#pragma once
#include <functional>
#include <string>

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
