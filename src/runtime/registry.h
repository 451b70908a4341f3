// Registry class of our class library: one object works on at most one open key, the
// current key, below its root key.
#pragma once
#include <cstdint>

#include "runtime/classes.h"
#include "runtime/os.h"

class TRegistry : public TObject {
 public:
  TRegistry();  // root HKEY_CURRENT_USER, access KEY_ALL_ACCESS, no current key
  ~TRegistry() override;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  Handle RootKey() const { return rootKey_; }
  // A different root closes the current key; the root already set changes nothing.
  void SetRootKey(Handle root);
  std::uint32_t Access() const { return access_; }
  void SetAccess(std::uint32_t access) { access_ = access; }
  Handle CurrentKey() const { return currentKey_; }
  const String& CurrentPath() const { return currentPath_; }

  // `key` is taken below the current key, or below the root when there is none or when it
  // starts with a delimiter. CanCreate creates it and every missing key above it. On
  // success the key becomes the current key; on failure nothing changes.
  bool OpenKey(const String& key, bool CanCreate);
  // Without forcing the key to disk.
  void CloseKey();

  // Empty for a missing value or without a current key; the text up to its first zero
  // for REG_SZ and REG_EXPAND_SZ (unexpanded), in the ANSI code page (ToAnsiExactly);
  // ERegistryException for other types.
  String ReadString(const String& name);
  // The same, and `spelled` says whether the code page spells the stored text exactly:
  // where it is false, the text holds the code page's default character in place of what
  // it cannot spell, never a look-alike.
  String ReadString(const String& name, bool& spelled);
  // REG_DWORD as a signed 32-bit number; ERegistryException otherwise.
  std::int32_t ReadInteger(const String& name);
  // REG_SZ: the text and one terminating zero byte.
  void WriteString(const String& name, const String& value);
  // REG_DWORD: four bytes, little-endian.
  void WriteInteger(const String& name, std::int32_t value);

 private:
  Handle rootKey_;
  std::uint32_t access_;
  Handle currentKey_ = kNoHandle;
  String currentPath_;
};
