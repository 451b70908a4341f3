/*
 * Answers registry calls from two in-memory key trees, one for each predefined root. Handle-based
 * calls resolve a root or open handle to a key, check rights, act, and record the call with its
 * result code, failures included. Rights are settled when a key is opened: the granted access is
 * stored with the handle, and later queries and writes look at that instead of the key's
 * protection. The arrangement methods work on the same trees by path, skipping both the rights
 * checks and the call record.
 */
#include "fakes/fake_registry.h"

#include <algorithm>
#include <cctype>

#include "runtime/winconst.h"
#include "fakes/code_page.h"
#include "fakes/error_codes.h"

namespace {

constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kKeySetValue = 0x0002;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter and an empty
// path gives no parts, which makes Find return the starting key itself.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

// Children are held by pointer so that a Key keeps its address when the vector grows; open handles
// and the parent links depend on that. Values sit directly in their vector, so a pointer from
// FindValue holds only until another value is added to the same key.
struct FakeRegistry::Key {
  std::string name;
  Key* parent = nullptr;
  Protection protection = Protection::none;
  std::vector<std::unique_ptr<Key>> children;
  std::vector<Value> values;

  Key* Child(const std::string& n) const {
    for (const auto& c : children)
      if (SameName(c->name, n)) return c.get();
    return nullptr;
  }
  Value* FindValue(const std::string& n) {
    for (auto& v : values)
      if (SameName(v.name, n)) return &v;
    return nullptr;
  }
  std::string Path() const {
    // A root has no parent and adds nothing, so a path starts with the first key below it, without
    // a leading backslash.
    if (!parent) return std::string();
    const std::string above = parent->Path();
    return above.empty() ? name : above + "\\" + name;
  }
};

FakeRegistry::FakeRegistry()
    : localMachine_(std::make_unique<Key>()), currentUser_(std::make_unique<Key>()) {}
FakeRegistry::~FakeRegistry() = default;

FakeRegistry::Key* FakeRegistry::Root(Handle root) const {
  if (root == HKEY_LOCAL_MACHINE) return localMachine_.get();
  if (root == kFakeHkeyCurrentUser) return currentUser_.get();
  return nullptr;
}

FakeRegistry::Key* FakeRegistry::Base(Handle h) const {
  if (Key* root = Root(h)) return root;
  const auto found = handles_.find(h);
  return found == handles_.end() ? nullptr : found->second.key;
}

// Protection is not looked at here, on the key or on those above it; RegOpenKeyExA checks the
// final key alone. Gives null for an unknown root or a missing part.
FakeRegistry::Key* FakeRegistry::Find(Handle root, const std::string& path) const {
  Key* key = Base(root);
  for (const auto& part : Split(path)) {
    if (!key) return nullptr;
    key = key->Child(part);
  }
  return key;
}

// Finds or builds every key along the path, even below protected ones, so a test can fill a key
// after closing it. The root must be a predefined root or an open handle, as it is used without a
// null check.
FakeRegistry::Key* FakeRegistry::Make(Handle root, const std::string& path) {
  Key* key = Base(root);
  for (const auto& part : Split(path)) {
    Key* child = key->Child(part);
    if (!child) {
      key->children.push_back(std::make_unique<Key>());
      child = key->children.back().get();
      child->name = part;
      child->parent = key;
    }
    key = child;
  }
  return key;
}

Handle FakeRegistry::NewHandle(Key* key, std::uint32_t access) {
  const Handle h = next_;
  next_ += 4;
  handles_[h] = {key, access};
  return h;
}

long FakeRegistry::Access(Key* key, std::uint32_t access) const {
  if (key->protection == Protection::all) return ERROR_ACCESS_DENIED;
  // Write protection refuses any bit outside KEY_READ: KEY_READ alone passes, while KEY_READ with
  // kKeySetValue added leaves 0x0002 after the mask and is refused.
  if (key->protection == Protection::write && (access & ~static_cast<std::uint32_t>(KEY_READ)))
    return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

long FakeRegistry::RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                 Handle* result) {
  *result = kNoHandle;
  long rc = ERROR_SUCCESS;
  Key* key = nullptr;
  // The order decides which error wins: a bad handle before a missing key, and a missing key
  // before missing rights.
  if (!Base(root)) {
    rc = kErrorInvalidHandle;
  } else if (!(key = Find(root, subKey))) {
    rc = ERROR_FILE_NOT_FOUND;
  } else {
    rc = Access(key, access);
  }
  if (rc == ERROR_SUCCESS) *result = NewHandle(key, access);
  calls_.push_back({"open", subKey, "", access, rc});
  return rc;
}

long FakeRegistry::RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                   Handle* result) {
  *result = kNoHandle;
  long rc = ERROR_SUCCESS;
  Key* key = Base(root);
  if (!key) rc = kErrorInvalidHandle;
  for (const auto& part : Split(subKey)) {
    if (rc != ERROR_SUCCESS) break;
    Key* child = key->Child(part);
    if (!child) {
      // Protection matters only where a child has to be added; existing keys are walked through
      // regardless. Keys made by this loop are unprotected, so a refusal can come only at the
      // first missing part, and a refused call leaves no new keys behind.
      if (key->protection != Protection::none) {
        rc = ERROR_ACCESS_DENIED;
        break;
      }
      key->children.push_back(std::make_unique<Key>());
      child = key->children.back().get();
      child->name = part;
      child->parent = key;
    }
    key = child;
  }
  // An existing key may have been reached without adding anything, so its own protection still has
  // to be checked.
  if (rc == ERROR_SUCCESS) rc = Access(key, access);
  if (rc == ERROR_SUCCESS) *result = NewHandle(key, access);
  calls_.push_back({"create", subKey, "", access, rc});
  return rc;
}

long FakeRegistry::RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                                    std::string* data) {
  return Query(key, name, type, data, false);
}

long FakeRegistry::RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                                    std::string* data) {
  return Query(key, AsciiName(name), type, data, true);
}

// Shared by the ANSI and wide queries, which differ only in how text is returned. On failure
// neither type nor data is written.
long FakeRegistry::Query(Handle key, const std::string& name, std::uint32_t* type,
                         std::string* data, bool wide) {
  long rc = ERROR_SUCCESS;
  const auto found = handles_.find(key);
  Value* value = nullptr;
  // A predefined root is accepted without an entry in handles_ and so skips the access check
  // below, which needs the rights stored with an opened handle.
  if (found == handles_.end() && !Root(key)) {
    rc = kErrorInvalidHandle;
  } else if (found != handles_.end() && !(found->second.access & kKeyQueryValue)) {
    rc = ERROR_ACCESS_DENIED;
  } else if (!(value = Base(key)->FindValue(name))) {
    rc = ERROR_FILE_NOT_FOUND;
  } else {
    *type = value->type;
    // Only these two types are converted, and only when the stored form differs from the requested
    // one; other types come back as raw bytes whichever call asks.
    const bool text = value->type == REG_SZ || value->type == REG_EXPAND_SZ;
    *data = value->bytes;
    if (text && wide && !value->utf16) {
      *data = WesternToUtf16(value->bytes);
    } else if (text && !wide && value->utf16) {
      // The ANSI call converts with the code page's best fit: what the code page lacks is
      // spelled by a look-alike where it has one, and as "?" where it has none.
      std::wstring units;
      // Joins byte pairs, low byte first: 0x41 0x00 becomes 0x0041. An odd last byte has no
      // partner and is left out.
      for (std::size_t i = 0; i + 1 < value->bytes.size(); i += 2)
        units += static_cast<wchar_t>(static_cast<unsigned char>(value->bytes[i]) |
                                      static_cast<unsigned char>(value->bytes[i + 1]) << 8);
      data->clear();
      if (!units.empty()) ConvertFromUtf16(kWesternCodePage, 0, units, data, nullptr);
    }
  }
  calls_.push_back({"query", Base(key) ? Base(key)->Path() : "", name, 0, rc});
  return rc;
}

long FakeRegistry::RegSetValueExA(Handle key, const std::string& name, std::uint32_t type,
                                  const void* data, std::uint32_t size) {
  long rc = ERROR_SUCCESS;
  const auto found = handles_.find(key);
  // Unlike a query, a write needs an opened handle: a predefined root is not in handles_ and is
  // answered as invalid.
  if (found == handles_.end()) {
    rc = kErrorInvalidHandle;
  } else if (!(found->second.access & kKeySetValue)) {
    rc = ERROR_ACCESS_DENIED;
  } else {
    Key* k = found->second.key;
    Value* value = k->FindValue(name);
    if (!value) {
      k->values.push_back({name, 0, {}});
      value = &k->values.back();
    }
    value->type = type;
    value->bytes.assign(static_cast<const char*>(data), size);
    // The bytes came through the ANSI call, so a value that held UTF-16 before must lose the mark,
    // or queries would decode it wrongly.
    value->utf16 = false;
  }
  calls_.push_back({"set", found == handles_.end() ? "" : found->second.key->Path(), name, 0, rc});
  return rc;
}

long FakeRegistry::RegCloseKey(Handle key) {
  const auto found = handles_.find(key);
  const long rc = found == handles_.end() ? kErrorInvalidHandle : ERROR_SUCCESS;
  // Recorded before the erase below, which would invalidate the iterator that the path is read
  // through.
  calls_.push_back({"close", found == handles_.end() ? "" : found->second.key->Path(), "", 0, rc});
  if (found != handles_.end()) handles_.erase(found);
  return rc;
}

void FakeRegistry::CreateKey(Handle root, const std::string& path) { Make(root, path); }

void FakeRegistry::SetValue(Handle root, const std::string& path, const std::string& name,
                            std::uint32_t type, const std::string& bytes) {
  Key* key = Make(root, path);
  Value* value = key->FindValue(name);
  if (!value) {
    key->values.push_back({name, 0, {}});
    value = &key->values.back();
  }
  value->type = type;
  value->bytes = bytes;
  value->utf16 = false;
}

void FakeRegistry::SetWideString(Handle root, const std::string& path, const std::string& name,
                                 const std::wstring& text, std::uint32_t type) {
  std::string bytes;
  // The terminator is part of the stored text, two zero bytes here, so that "A" is kept as 41 00
  // 00 00.
  for (const wchar_t unit : text + L'\0') {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  SetValue(root, path, name, type, bytes);
  // Has to follow SetValue, which clears the mark.
  Make(root, path)->FindValue(name)->utf16 = true;
}

void FakeRegistry::SetString(Handle root, const std::string& path, const std::string& name,
                             const std::string& text, std::uint32_t type) {
  // Appends the terminating null, so the stored size is one more than the text's length.
  SetValue(root, path, name, type, text + '\0');
}

void FakeRegistry::SetDword(Handle root, const std::string& path, const std::string& name,
                            std::int32_t value) {
  // Made unsigned so the shifts work on the plain bit pattern, lowest byte first: -2 is stored as
  // FE FF FF FF.
  const auto bits = static_cast<std::uint32_t>(value);
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  SetValue(root, path, name, REG_DWORD, bytes);
}

bool FakeRegistry::KeyExists(Handle root, const std::string& path) const {
  return Find(root, path) != nullptr;
}

// A root also gives an empty string, so KeyExists is the way to tell it from an absent key.
std::string FakeRegistry::StoredPath(Handle root, const std::string& path) const {
  const Key* key = Find(root, path);
  return key ? key->Path() : std::string();
}

std::optional<FakeRegistry::Value> FakeRegistry::GetValue(Handle root, const std::string& path,
                                                          const std::string& name) const {
  Key* key = Find(root, path);
  if (!key) return std::nullopt;
  const Value* value = key->FindValue(name);
  if (!value) return std::nullopt;
  // A copy, so later writes to the registry do not change what a test already holds.
  return *value;
}

std::vector<FakeRegistry::Value> FakeRegistry::Values(Handle root, const std::string& path) const {
  const Key* key = Find(root, path);
  return key ? key->values : std::vector<Value>();
}

void FakeRegistry::DenyWrite(Handle root, const std::string& path) {
  // Creates the key if it is absent. Handles opened earlier keep the access they were given; the
  // protection affects later opens and creations.
  Make(root, path)->protection = Protection::write;
}

void FakeRegistry::DenyAll(Handle root, const std::string& path) {
  Make(root, path)->protection = Protection::all;
}
