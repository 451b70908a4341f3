// The name the setup writes a target under before the target takes that name, written out
// once for the native and the Wine tests (independently of the program's own rule, so that
// a slip there is caught): beside the target, with its last character replaced by '~', so
// that it is never longer. The package's two names leave that first mark free.
#pragma once
#include <string>

namespace expected {

inline std::string TempOf(const std::string& target) {
  return target.substr(0, target.size() - 1) + "~";
}

}  // namespace expected
