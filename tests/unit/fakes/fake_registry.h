// An in-memory registry. Key and value names compare without regard to case and keep the
// case under which they were first created; values keep their type and raw bytes. Keys
// can be closed to writing or to everything, as an account's rights would; a call made to
// fail otherwise goes through a FaultPlan (fakes/fault_plan.h).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/os.h"

constexpr Handle kFakeHkeyCurrentUser =
    static_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));

class FakeRegistry : public RegistryStore {
 public:
  FakeRegistry();
  ~FakeRegistry() override;

  long RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                     Handle* result) override;
  long RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                       Handle* result) override;
  long RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                        std::string* data) override;
  long RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                        std::string* data) override;
  long RegSetValueExA(Handle key, const std::string& name, std::uint32_t type, const void* data,
                      std::uint32_t size) override;
  long RegCloseKey(Handle key) override;

  // Text is kept as the ANSI calls give it, in the Western code page (fakes/code_page.h;
  // the ANSI calls take it for the machine's, whatever code page a kernel is told), unless
  // it came in UTF-16 (SetWideString): the wide query gives it in UTF-16 either way, as the
  // system's registry holds all text.
  struct Value {
    std::string name;  // as first created
    std::uint32_t type = 0;
    std::string bytes;
    bool utf16 = false;
  };

  // Arrangement and inspection, by path below a predefined root (no handles involved).
  void CreateKey(Handle root, const std::string& path);
  void SetValue(Handle root, const std::string& path, const std::string& name, std::uint32_t type,
                const std::string& bytes);
  void SetString(Handle root, const std::string& path, const std::string& name,
                 const std::string& text, std::uint32_t type = 1 /* REG_SZ */);
  // As the host's own setup registers its folder: through the wide call, whatever the code
  // page of this machine can spell.
  void SetWideString(Handle root, const std::string& path, const std::string& name,
                     const std::wstring& text, std::uint32_t type = 1 /* REG_SZ */);
  void SetDword(Handle root, const std::string& path, const std::string& name, std::int32_t value);
  bool KeyExists(Handle root, const std::string& path) const;
  // The key's full path below the root in the case it was stored under; empty if absent.
  std::string StoredPath(Handle root, const std::string& path) const;
  std::optional<Value> GetValue(Handle root, const std::string& path,
                                const std::string& name) const;
  std::vector<Value> Values(Handle root, const std::string& path) const;  // creation order

  // Opening the key for anything but reading, or creating a key below it, is refused.
  void DenyWrite(Handle root, const std::string& path);
  // Every open of the key, or creation below it, is refused.
  void DenyAll(Handle root, const std::string& path);

  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  struct Call {
    std::string op;    // "open", "create", "query", "set", "close"
    std::string path;  // full stored path of the key involved (for open/create: as asked)
    std::string name;  // value name
    std::uint32_t access = 0;
    long result = 0;
  };
  const std::vector<Call>& Calls() const { return calls_; }

 private:
  struct Key;
  enum class Protection { none, write, all };
  struct Opened {
    Key* key;
    std::uint32_t access;
  };

  Key* Root(Handle root) const;
  Key* Base(Handle h) const;  // a root or an open handle
  Key* Find(Handle root, const std::string& path) const;
  Key* Make(Handle root, const std::string& path);
  Handle NewHandle(Key* key, std::uint32_t access);
  long Access(Key* key, std::uint32_t access) const;
  long Query(Handle key, const std::string& name, std::uint32_t* type, std::string* data,
             bool wide);

  std::unique_ptr<Key> localMachine_;
  std::unique_ptr<Key> currentUser_;
  std::map<Handle, Opened> handles_;
  Handle next_ = 0x1000;
  std::vector<Call> calls_;
};
