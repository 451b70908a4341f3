// How the standard library raises its own errors in the setup exe. Its containers and
// strings call these functions when a precondition breaks (an index out of range, a
// length beyond the maximum, a null string). The run-time's versions throw
// std::logic_error and its kin, whose constructors are built on the old reference-counted
// string; with them come that whole string class and its companions, about 50 KB of the
// exe. These throw exceptions with the same texts, derived from std::exception: all the
// program's handlers look at is what() (the class library reports any std::exception by
// it), or they take everything. Defined here, the run-time's object that holds its own
// versions is never linked; so every function of that object is here.
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// An error of the standard library with its text.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) {
    std::strncpy(text_, text, sizeof text_ - 1);
    text_[sizeof text_ - 1] = '\0';
  }
  const char* what() const noexcept override { return text_; }

 protected:
  LibraryError() = default;
  char text_[512] = {};
};

// Also an out-of-range error, its text formatted as the run-time does it: "%s" takes a
// string, "%zu" a size_t, "%%" stands for "%"; anything else is copied as it is.
class RangeError : public LibraryError {
 public:
  RangeError(const char* format, va_list arguments) {
    std::size_t n = 0;
    auto put = [this, &n](char c) {
      if (n < sizeof text_ - 1) text_[n++] = c;
    };
    for (const char* f = format; *f; ++f) {
      if (f[0] == '%' && f[1] == 's') {
        for (const char* s = va_arg(arguments, const char*); *s; ++s) put(*s);
        ++f;
      } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
        char digits[3 * sizeof(std::size_t)];
        int count = 0;
        std::size_t value = va_arg(arguments, std::size_t);
        do {
          digits[count++] = static_cast<char>('0' + value % 10);
          value /= 10;
        } while (value != 0);
        while (count > 0) put(digits[--count]);
        f += 2;
      } else if (f[0] == '%' && f[1] == '%') {
        put('%');
        ++f;
      } else {
        put(*f);
      }
    }
    text_[n] = '\0';
  }
};

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_domain_error(const char* text) { throw LibraryError(text); }
void __throw_invalid_argument(const char* text) { throw LibraryError(text); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range(const char* text) { throw LibraryError(text); }
void __throw_runtime_error(const char* text) { throw LibraryError(text); }
void __throw_range_error(const char* text) { throw LibraryError(text); }
void __throw_overflow_error(const char* text) { throw LibraryError(text); }
void __throw_underflow_error(const char* text) { throw LibraryError(text); }

void __throw_out_of_range_fmt(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  RangeError error(format, arguments);
  va_end(arguments);
  throw error;
}

}  // namespace std
