// How the standard library raises its own errors in the setup exe. Its containers and
// strings call these functions when a precondition breaks (an index out of range, a
// length beyond the maximum, a null string). The run-time's versions build each error
// from a C string, with constructors that need its instantiation of the whole
// reference-counted string, the type the library's error classes keep their text in:
// about 50 KB of the i686 exe, which links every function of it. These throw the same
// classes with the same texts, built with the constructors that take that string type
// itself (this file is compiled with the library's old string ABI, where it is
// std::string), and compile here the few members of the string they use; so a handler
// catches them as it catches the run-time's. Defined here, the run-time's object that
// holds its own versions is never linked; so every function of that object is here.
#define _GLIBCXX_USE_CXX11_ABI 0

#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

// The error classes' constructors copy the text, in the library's own object, and that
// copy names a member of the string that only the copy constructor uses.
template std::string::basic_string(const std::string&);

namespace {

template <class Error>
[[noreturn]] void Raise(const char* text) {
  throw Error(std::string(text));
}

// The three errors that the strings and containers raise share one function: in the i686
// exe every function costs an unwind record beside its code.
enum class Kind { kLogic, kLength, kOutOfRange };

[[noreturn]] void RaiseCommon(Kind kind, const char* text) {
  const std::string message(text);
  if (kind == Kind::kLogic) throw std::logic_error(message);
  if (kind == Kind::kLength) throw std::length_error(message);
  throw std::out_of_range(message);
}

// The text of an out-of-range error, formatted as the run-time does it: "%s" takes a
// string, "%zu" a size_t, "%%" stands for "%"; anything else is copied as it is. The
// library's formats are short, and its arguments are names of its functions and sizes.
void Format(char* to, char* end, const char* format, va_list arguments) {
  for (const char* f = format; *f && to < end; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      for (const char* s = va_arg(arguments, const char*); *s && to < end; ++s) *to++ = *s;
      ++f;
    } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
      char digits[3 * sizeof(std::size_t)];
      char* first = digits + sizeof digits;
      std::size_t value = va_arg(arguments, std::size_t);
      do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      while (first < digits + sizeof digits && to < end) *to++ = *first++;
      f += 2;
    } else {
      *to++ = *f;
      if (f[0] == '%' && f[1] == '%') ++f;
    }
  }
  *to = '\0';
}

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* text) { RaiseCommon(Kind::kLogic, text); }
void __throw_domain_error(const char* text) { Raise<domain_error>(text); }
void __throw_invalid_argument(const char* text) { Raise<invalid_argument>(text); }
void __throw_length_error(const char* text) { RaiseCommon(Kind::kLength, text); }
void __throw_out_of_range(const char* text) { Raise<out_of_range>(text); }
void __throw_runtime_error(const char* text) { Raise<runtime_error>(text); }
void __throw_range_error(const char* text) { Raise<range_error>(text); }
void __throw_overflow_error(const char* text) { Raise<overflow_error>(text); }
void __throw_underflow_error(const char* text) { Raise<underflow_error>(text); }

void __throw_out_of_range_fmt(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  Format(text, text + sizeof text - 1, format, arguments);
  va_end(arguments);
  RaiseCommon(Kind::kOutOfRange, text);
}

}  // namespace std
