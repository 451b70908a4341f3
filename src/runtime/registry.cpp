/*
 * Reads and writes text and integer values under one open registry key, beginning at the current
 * user's root. OpenKey swaps the held handle and path, and the later reads and writes work on that
 * key until it is replaced or closed. A failed open returns false and a text that cannot be read
 * comes back empty, while the other failures throw ERegistryException.
 */
#include "runtime/registry.h"

#include <cstddef>

#include "runtime/winconst.h"

namespace {

// The system's predefined key, spelled as os.h spells HKEY_LOCAL_MACHINE.
const Handle kCurrentUser =
    static_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));

constexpr const char* kInvalidType = "Invalid data type for";
constexpr const char* kGetDataFailed = "Failed to get data for";
constexpr const char* kSetDataFailed = "Failed to set data for";

// For a value called Port, kGetDataFailed gives "Failed to get data for 'Port'".
[[noreturn]] void Fail(const char* what, const String& name) {
  throw ERegistryException(String(what) + " '" + name + "'");
}

}  // namespace

TRegistry::TRegistry() : rootKey_(kCurrentUser), access_(KEY_ALL_ACCESS) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(Handle root) {
  if (root == rootKey_) return;
  rootKey_ = root;
  // The open key belongs to the old root, so it is dropped; setting the same root again keeps it
  // open.
  CloseKey();
}

bool TRegistry::OpenKey(const String& key, bool CanCreate) {
  String path = key;
  // A leading backslash means from the root. With "Software" open, "App" opens "Software\App",
  // while "\App" opens "App" directly under the root.
  const bool relative = path.empty() || path.front() != '\\';
  if (!relative) path.erase(0, 1);
  const Handle base = (relative && currentKey_ != kNoHandle) ? currentKey_ : rootKey_;

  Handle opened = kNoHandle;
  // An empty path names the base key itself, so there is nothing to create and it is just opened.
  const long result = (!CanCreate || path.empty())
                          ? os().registry->RegOpenKeyExA(base, path, access_, &opened)
                          : os().registry->RegCreateKeyExA(base, path, access_, &opened);
  if (result != ERROR_SUCCESS) return false;

  // Joined before CloseKey, which clears currentPath_. The old key also has to stay open until
  // now, as it may be the base of the call above; a failed open leaves it current.
  if (relative && currentKey_ != kNoHandle) path = currentPath_ + '\\' + path;
  CloseKey();
  currentKey_ = opened;
  currentPath_ = path;
  return true;
}

void TRegistry::CloseKey() {
  if (currentKey_ == kNoHandle) return;
  os().registry->RegCloseKey(currentKey_);
  currentKey_ = kNoHandle;
  currentPath_.clear();
}

String TRegistry::ReadString(const String& name) {
  bool spelled = true;
  return ReadString(name, spelled);
}

String TRegistry::ReadString(const String& name, bool& spelled) {
  spelled = true;
  std::uint32_t type = 0;
  String data;
  // Value names are ASCII: each character is its own code unit.
  if (currentKey_ == kNoHandle ||
      os().registry->RegQueryValueExW(currentKey_, std::wstring(name.begin(), name.end()), &type,
                                      &data) != ERROR_SUCCESS)
    return String();
  if (type != REG_SZ && type != REG_EXPAND_SZ) Fail(kInvalidType, name);
  // Stored text need not end in a zero, and may hold more after one; the text ends at the
  // first zero or at the end of the data, whichever comes first.
  std::wstring text;
  // Joins byte pairs, low byte first, and ignores an odd last byte: 41 00 42 00 00 00 gives "AB".
  // The unsigned casts keep bytes above 7F from being sign-extended into the other half.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(data[i]) |
                                           static_cast<unsigned char>(data[i + 1]) << 8);
    if (unit == 0) break;
    text += unit;
  }
  String ansi;
  spelled = ToAnsiExactly(text, ansi);
  return ansi;
}

std::int32_t TRegistry::ReadInteger(const String& name) {
  std::uint32_t type = 0;
  String data;
  // Size is tested before type, so a long text value reports failed data, and one of up to four
  // bytes an invalid type.
  if (currentKey_ == kNoHandle ||
      os().registry->RegQueryValueExA(currentKey_, name, &type, &data) != ERROR_SUCCESS ||
      data.size() > 4)
    Fail(kGetDataFailed, name);
  if (type != REG_DWORD) Fail(kInvalidType, name);
  std::uint32_t value = 0;
  // Lowest byte first: 2C 01 00 00 is 44 + 256 = 300. Shorter data leaves the upper bytes zero.
  for (std::size_t i = 0; i < data.size(); ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return static_cast<std::int32_t>(value);
}

void TRegistry::WriteString(const String& name, const String& value) {
  if (currentKey_ == kNoHandle) Fail(kSetDataFailed, name);
  // c_str() carries the terminating zero that goes with the text.
  const long result = os().registry->RegSetValueExA(currentKey_, name, REG_SZ, value.c_str(),
                                                    static_cast<std::uint32_t>(value.size() + 1));
  if (result != ERROR_SUCCESS) Fail(kSetDataFailed, name);
}

void TRegistry::WriteInteger(const String& name, std::int32_t value) {
  if (currentKey_ == kNoHandle) Fail(kSetDataFailed, name);
  // Goes through unsigned so the shifts work on the plain bit pattern: -2 is stored as FE FF FF
  // FF, which ReadInteger turns back into -2.
  const auto bits = static_cast<std::uint32_t>(value);
  const unsigned char data[4] = {
      static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  if (os().registry->RegSetValueExA(currentKey_, name, REG_DWORD, data, sizeof data) !=
      ERROR_SUCCESS)
    Fail(kSetDataFailed, name);
}
