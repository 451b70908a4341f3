// The registry class and the package's registry routines under libFuzzer, over the
// in-memory registry: stored data of any type, length and content, any value names, keys
// that refuse access, writes that fail. Each input runs one scenario and checks what comes
// back, what is stored afterwards, and that no key is left open; only ERegistryException
// may leave a routine, with the message that names the value. A broken rule aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "fakes/fake_registry.h"
#include "fakes/fault_plan.h"
#include "package/package.h"
#include "runtime/os.h"
#include "runtime/registry.h"
#include "runtime/winconst.h"
#include "shared/registration.h"

namespace {

constexpr const char* kKey = "Software\\Vendor\\Product";
using expected::kPluginKey;
using expected::kRegDword;
using expected::kRegSz;
using expected::kUninstallKey;
constexpr const char* kVersionKey = expected::kMainProgramKey;
constexpr std::uint32_t kRegExpandSz = 2;

[[noreturn]] void Broken(const char* rule, const std::string& detail = std::string()) {
  std::fprintf(stderr, "registry rule broken: %s", rule);
  if (!detail.empty()) {
    std::fprintf(stderr, " (");
    for (unsigned char c : detail) {
      if (c < 32 || c >= 127) {
        std::fprintf(stderr, "\\x%02x", c);
      } else {
        std::fputc(c, stderr);
      }
    }
    std::fprintf(stderr, ")");
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

void Require(bool ok, const char* rule, const std::string& detail = std::string()) {
  if (!ok) Broken(rule, detail);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Flips the case of the letters picked by the bits of `mask`, cycling through them.
std::string Recase(std::string s, std::uint32_t mask) {
  std::size_t bit = 0;
  for (char& c : s) {
    if (!((mask >> (bit++ % 32)) & 1)) continue;
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

std::string UpToNul(const std::string& data) { return data.substr(0, data.find('\0')); }

std::string Quoted(const char* what, const std::string& name) {
  return std::string(what) + " '" + name + "'";
}

// What a call did: returned normally, raised ERegistryException (and its message), or let
// out the failure of the layer below (a failed allocation in the store) where the scenario
// made the store fail so. Anything else escaping breaks the rules.
struct Outcome {
  bool raised = false;
  bool layerFailed = false;
  std::string message;
};

template <class F>
Outcome Run(F action, bool layerMayFail = false) {
  Outcome o;
  try {
    action();
  } catch (const ERegistryException& e) {
    o.raised = true;
    o.message = e.Message();
  } catch (const std::bad_alloc& e) {
    Require(layerMayFail, "only the registry exception escapes", e.what());
    o.layerFailed = true;
  } catch (const std::exception& e) {
    Broken("only the registry exception escapes", e.what());
  } catch (...) {
    Broken("only the registry exception escapes");
  }
  return o;
}

std::string LittleEndian(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

struct Stored {
  std::uint32_t type;
  std::string bytes;
};

// A stored value as the input describes it: mostly the types the routines expect, with
// data of the right length, but any type, length and content too.
Stored StoredValue(FuzzedDataProvider& in) {
  static const std::uint32_t kTypes[] = {0, kRegSz, kRegExpandSz, 3, kRegDword, 5, 7, 11};
  std::uint32_t type = in.PickValueInArray(kTypes);
  if (in.ConsumeIntegralInRange(0, 15) == 0) type = in.ConsumeIntegral<std::uint32_t>();
  std::string bytes;
  if (type == kRegDword && in.ConsumeBool()) {
    bytes = LittleEndian(in.ConsumeIntegral<std::int32_t>());
  } else {
    bytes = in.ConsumeRandomLengthString(512);
  }
  return {type, bytes};
}

// The name the routine is asked for: the stored one, in another case, or another name.
std::string AskedName(FuzzedDataProvider& in, const std::string& stored) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return stored;
    case 1:
      return Upper(stored);
    case 2:
      return Lower(stored);
    default:
      return in.ConsumeRandomLengthString(40);
  }
}

class Scenario {
 public:
  explicit Scenario(const std::uint8_t* data, std::size_t size)
      : in_(data, size), bound_(Bindings(faulty_)) {}

  void Run() {
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        Reads();
        break;
      case 1:
        Writes();
        break;
      case 2:
        HostLookup();
        break;
      default:
        Registration();
        break;
    }
    Require(store_.OpenHandles() == 0, "every key is closed in the end");
  }

 private:
  static Os Bindings(RegistryStore& registry) {
    // The kernel converts the text the registry holds into the code page.
    static FakeKernel kernel;
    Os o;
    o.kernel = &kernel;
    o.registry = &registry;
    return o;
  }

  // ReadString and ReadInteger of a stored value, by its name in any case or another name,
  // with or without a current key.
  void Reads() {
    const std::string name = in_.ConsumeRandomLengthString(40);
    const Stored value = StoredValue(in_);
    store_.SetValue(HKEY_LOCAL_MACHINE, kKey, name, value.type, value.bytes);
    const std::string asked = AskedName(in_, name);
    const bool open = in_.ConsumeIntegralInRange(0, 7) != 0;

    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.SetAccess(in_.ConsumeBool() ? KEY_READ : KEY_ALL_ACCESS);
    if (open) Require(reg.OpenKey(kKey, false), "an existing key opens");
    const bool found = open && Lower(asked) == Lower(name);
    const bool text = value.type == kRegSz || value.type == kRegExpandSz;

    std::string read;
    const Outcome s = ::Run([&] { read = reg.ReadString(asked); });
    if (found && !text) {
      Require(s.raised && s.message == Quoted("Invalid data type for", asked),
              "ReadString of another type raises", s.message);
    } else {
      Require(!s.raised, "ReadString of text or of nothing returns", s.message);
      Require(read == (found ? UpToNul(value.bytes) : std::string()),
              "ReadString gives the text up to its first zero byte", read);
    }

    std::int32_t number = 0;
    const Outcome i = ::Run([&] { number = reg.ReadInteger(asked); });
    const std::string failed = Quoted("Failed to get data for", asked);
    const std::string invalid = Quoted("Invalid data type for", asked);
    if (!found) {
      Require(i.raised && i.message == failed, "ReadInteger of nothing raises", i.message);
    } else if (value.bytes.size() > 4 && value.type != kRegDword) {
      // Too long and of another type: either complaint is the truth.
      Require(i.raised && (i.message == failed || i.message == invalid),
              "ReadInteger of long data of another type raises", i.message);
    } else if (value.bytes.size() > 4) {
      Require(i.raised && i.message == failed, "ReadInteger of long data raises", i.message);
    } else if (value.type != kRegDword) {
      Require(i.raised && i.message == invalid, "ReadInteger of another type raises", i.message);
    } else {
      Require(!i.raised, "ReadInteger of a number returns", i.message);
      if (value.bytes.size() == 4)
        Require(LittleEndian(number) == value.bytes, "ReadInteger gives the stored number");
    }
  }

  // WriteString and WriteInteger, read back; into a key open for writing, open for reading
  // only, with no key at all, or with the store refusing that value.
  void Writes() {
    const std::string name = in_.ConsumeRandomLengthString(40);
    const std::string textValue = in_.ConsumeRandomLengthString(512);
    const std::int32_t numberValue = in_.ConsumeIntegral<std::int32_t>();
    const int how = in_.ConsumeIntegralInRange(0, 3);  // 0, 1 writable; 2 read-only; 3 no key
    const bool storeFails = how < 2 && in_.ConsumeIntegralInRange(0, 3) == 0;
    if (storeFails) plan_.Add({Call::RegSetValue, 1, Fault::Refuse, 1015});
    store_.CreateKey(HKEY_LOCAL_MACHINE, kKey);

    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (how == 2) reg.SetAccess(KEY_READ);
    if (how != 3) Require(reg.OpenKey(kKey, false), "an existing key opens");
    const bool writable = how < 2 && !storeFails;
    const std::string failed = Quoted("Failed to set data for", name);

    const bool asText = in_.ConsumeBool();
    const Outcome w = ::Run([&] {
      if (asText) {
        reg.WriteString(name, textValue);
      } else {
        reg.WriteInteger(name, numberValue);
      }
    });
    const std::optional<FakeRegistry::Value> stored =
        store_.GetValue(HKEY_LOCAL_MACHINE, kKey, name);
    if (!writable) {
      Require(w.raised && w.message == failed, "a refused write raises", w.message);
      Require(!stored.has_value(), "a refused write stores nothing");
      return;
    }
    Require(!w.raised, "a write into an open key returns", w.message);
    Require(stored.has_value() && stored->name == name, "the value is stored by its name");
    if (asText) {
      Require(stored->type == kRegSz && stored->bytes == textValue + '\0',
              "a string is stored as REG_SZ with one terminating zero");
      std::string back;
      const Outcome r = ::Run([&] { back = reg.ReadString(name); });
      Require(!r.raised && back == UpToNul(textValue), "a written string reads back", back);
    } else {
      Require(stored->type == kRegDword && stored->bytes == LittleEndian(numberValue),
              "a number is stored as four little-endian bytes");
      std::int32_t back = 0;
      const Outcome r = ::Run([&] { back = reg.ReadInteger(name); });
      Require(!r.raised && back == numberValue, "a written number reads back", r.message);
    }
  }

  // An optional stored value: absent, or as StoredValue gives it.
  std::optional<Stored> MaybeValue() {
    if (in_.ConsumeIntegralInRange(0, 5) == 0) return std::nullopt;
    return StoredValue(in_);
  }

  // A key that exists (under a name in any case), refuses everything, or is missing.
  enum class KeyState { present, denied, missing };
  KeyState PlaceKey(const char* path) {
    const int pick = in_.ConsumeIntegralInRange(0, 9);
    if (pick == 0) return KeyState::missing;
    const std::string spelling = Recase(path, in_.ConsumeIntegral<std::uint32_t>());
    store_.CreateKey(HKEY_LOCAL_MACHINE, spelling);
    if (pick == 1) {
      store_.DenyAll(HKEY_LOCAL_MACHINE, spelling);
      return KeyState::denied;
    }
    if (pick == 2) store_.DenyWrite(HKEY_LOCAL_MACHINE, spelling);
    return KeyState::present;
  }

  // A version number, mostly one near the limits of the version rule.
  std::optional<Stored> MaybeVersion() {
    static const std::int32_t kEdges[] = {-1, 0,  1,  2,   3,         52,
                                          53, 54, 99, 100, INT32_MIN, INT32_MAX};
    if (in_.ConsumeBool()) return Stored{kRegDword, LittleEndian(in_.PickValueInArray(kEdges))};
    return MaybeValue();
  }

  void Put(const char* path, const char* name, const std::optional<Stored>& value) {
    if (value) store_.SetValue(HKEY_LOCAL_MACHINE, path, name, value->type, value->bytes);
  }

  // ReadHostRegistry and the version rule over whatever the host left in the registry.
  void HostLookup() {
    const KeyState uninstall = PlaceKey(kUninstallKey);
    const std::optional<Stored> directory = MaybeValue();
    if (uninstall != KeyState::missing) Put(kUninstallKey, "SourceDirectory", directory);
    const KeyState version = PlaceKey(kVersionKey);
    const std::optional<Stored> hi = MaybeVersion();
    const std::optional<Stored> lo = MaybeVersion();
    if (version != KeyState::missing) {
      Put(kVersionKey, "VersionHi", hi);
      Put(kVersionKey, "VersionLo", lo);
    }

    // The layer below may break while reading one of the values; that is no registry
    // exception, so the lookup must let it pass, the version reads' guard included. The
    // lookup reads them in this order, each once, as far as it gets.
    static const char* kValues[] = {"", "SourceDirectory", "VersionHi", "VersionLo"};
    const int breaking =
        in_.ConsumeIntegralInRange(0, 3) == 0 ? in_.ConsumeIntegralInRange(0, 3) : 0;
    const std::string breaks = kValues[breaking];
    if (breaking != 0) plan_.Add({Call::RegQueryValue, breaking, Fault::Throws});

    PackageInitialization();
    const String before = in_.ConsumeRandomLengthString(20);
    TargetDir = before;
    std::int32_t versionHi = -7, versionLo = -9;  // what the caller had
    bool found = false;
    bool spelled = false;
    const Outcome o = ::Run([&] { found = ReadHostRegistry(versionHi, versionLo, spelled); }, true);

    for (const FakeRegistry::Call& call : store_.Calls()) {
      Require(call.op == "open" || call.op == "query" || call.op == "close",
              "the lookup only opens, reads and closes", call.op);
      if (call.op == "open") Require(call.access == KEY_READ, "the lookup asks to read only");
    }

    const bool text = directory && (directory->type == kRegSz || directory->type == kRegExpandSz);
    auto readable = [](const std::optional<Stored>& v) {
      return v && v->type == kRegDword && v->bytes.size() <= 4;
    };
    // Which values the lookup gets to read, in its order.
    const bool readsDirectory = uninstall == KeyState::present;
    const bool readsHi = readsDirectory && (!directory || text) && version == KeyState::present;
    const bool readsLo = readsHi && readable(hi);
    const bool layerBreaks = (breaks == "SourceDirectory" && readsDirectory) ||
                             (breaks == "VersionHi" && readsHi) ||
                             (breaks == "VersionLo" && readsLo);
    if (layerBreaks) {
      Require(o.layerFailed, "a failure below the registry class passes through the lookup");
      if (breaks == "SourceDirectory")
        Require(TargetDir == before, "the directory stays as it was");
    } else if (uninstall != KeyState::present) {
      Require(!o.raised && !o.layerFailed && !found, "no host without its uninstall key",
              o.message);
      Require(TargetDir == before && versionHi == -7 && versionLo == -9,
              "a missing host changes nothing");
    } else if (directory && !text) {
      Require(o.raised && o.message == "Invalid data type for 'SourceDirectory'",
              "a directory of another type raises", o.message);
      Require(TargetDir == before, "the install directory stays as it was");
    } else {
      Require(!o.raised && !o.layerFailed && found, "the host is found", o.message);
      Require(TargetDir == (directory ? UpToNul(directory->bytes) : std::string()),
              "the install directory is the stored text up to its first zero byte", TargetDir);
      Require(spelled, "text stored in the code page is spelled in it exactly");
      if (version == KeyState::present && readable(hi) && readable(lo)) {
        if (hi->bytes.size() == 4)
          Require(LittleEndian(versionHi) == hi->bytes, "the major version as stored");
        if (lo->bytes.size() == 4)
          Require(LittleEndian(versionLo) == lo->bytes, "the minor version as stored");
      } else {
        Require(versionHi == 0 && versionLo == 0, "half a version or none is version 0.0");
      }
    }
    Require(store_.KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey) == (uninstall != KeyState::missing),
            "the lookup creates no key");

    if (layerBreaks) {
      PackageFinalization();
      return;
    }
    const bool accepted = HostAccepted(found, TargetDir, versionHi, versionLo);
    const bool fit = versionHi > 1 || (versionHi == 1 && versionLo >= 53);
    Require(accepted == (found && !TargetDir.empty() && fit), "version 1.53 or later");
    PackageFinalization();
  }

  // WritePluginRegistry into a registry that may hold the key already (in another case,
  // with values of its own), refuse it, or fail one of the writes.
  void Registration() {
    const bool keyThere = in_.ConsumeBool();
    const std::string spelling = Recase(kPluginKey, in_.ConsumeIntegral<std::uint32_t>());
    if (keyThere) {
      store_.CreateKey(HKEY_LOCAL_MACHINE, spelling);
      const int values = in_.ConsumeIntegralInRange(0, 3);
      for (int k = 0; k < values; ++k) {
        static const char* kNames[] = {"SourceFile1", "PLUGINNAME", "SourceFile3", "Other"};
        const Stored v = StoredValue(in_);
        store_.SetValue(HKEY_LOCAL_MACHINE, spelling, in_.PickValueInArray(kNames), v.type,
                        v.bytes);
      }
    }
    const std::vector<FakeRegistry::Value> earlier = store_.Values(HKEY_LOCAL_MACHINE, kPluginKey);
    const int refusal = in_.ConsumeIntegralInRange(0, 5);
    // Refusing a key above does not refuse one that exists already: refuse that one then.
    if (refusal == 1) store_.DenyAll(HKEY_LOCAL_MACHINE, keyThere ? spelling : "Software\\Torvane");
    if (refusal == 2 && keyThere) store_.DenyWrite(HKEY_LOCAL_MACHINE, spelling);
    const bool keyRefused = refusal == 1 || (refusal == 2 && keyThere);

    int failing = 5;  // none
    if (refusal == 3) {
      failing = in_.ConsumeIntegralInRange(0, 4);
      plan_.Add({Call::RegSetValue, failing + 1, Fault::Refuse, 1015});  // written in order
    }
    if (keyRefused) failing = 0;

    PackageInitialization();
    FillFileList();
    TargetDir = in_.ConsumeRandomLengthString(200);
    const Outcome o = ::Run([] { WritePluginRegistry(); });

    const std::vector<expected::RegisteredValue> registration = expected::Registration(TargetDir);
    if (failing < 5) {
      Require(o.raised && o.message == Quoted("Failed to set data for", registration[failing].name),
              "a refused registration raises naming the value", o.message);
    } else {
      Require(!o.raised, "the registration succeeds", o.message);
    }
    for (int k = 0; k < 5; ++k) {
      const expected::RegisteredValue& want = registration[k];
      const std::optional<FakeRegistry::Value> v =
          store_.GetValue(HKEY_LOCAL_MACHINE, kPluginKey, want.name);
      if (k < failing) {
        Require(v && v->type == want.type && v->bytes == want.bytes,
                "each value written before a failure stays", want.name);
      } else {
        // Values not written keep what they held before, if anything.
        std::optional<FakeRegistry::Value> old;
        for (const auto& e : earlier)
          if (Lower(e.name) == Lower(want.name)) old = e;
        Require(v.has_value() == old.has_value() &&
                    (!v || (v->type == old->type && v->bytes == old->bytes)),
                "nothing is written after a failure", want.name);
      }
    }
    // Values of the key that are not the plugin's own are left as they are.
    for (const auto& e : earlier) {
      bool own = false;
      for (const expected::RegisteredValue& r : registration)
        own = own || Lower(r.name) == Lower(e.name);
      if (own) continue;
      const std::optional<FakeRegistry::Value> v =
          store_.GetValue(HKEY_LOCAL_MACHINE, kPluginKey, e.name);
      Require(v && v->type == e.type && v->bytes == e.bytes, "other values stay", e.name);
    }
    if (!keyRefused)
      Require(
          store_.StoredPath(HKEY_LOCAL_MACHINE, kPluginKey) == (keyThere ? spelling : kPluginKey),
          "the key keeps the case it was made in");
    PackageFinalization();
  }

  FakeRegistry store_;
  FakeKernel kernel_;
  FaultPlan plan_{kernel_};
  FaultyRegistry faulty_{store_, plan_};
  FuzzedDataProvider in_;
  OsBinding bound_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scenario(data, size).Run();
  return 0;
}
