/*
 * Finds the host through the machine-wide registry, judges its version and registers the plugin's
 * files there. Two globals carry the state: FileList is null until PackageInitialization, so that
 * runs before FillFileList, and TargetDir is set by ReadHostRegistry, so the lookup comes before
 * WritePluginRegistry, which joins it with each list entry.
 */
#include "package/package.h"

#include <string>

#include "runtime/os.h"
#include "runtime/registry.h"
#include "runtime/winconst.h"

std::vector<String>* FileList = nullptr;
String TargetDir;

namespace {

constexpr const char* kHostUninstallKey = TESSELIN_HOST_UNINSTALL_KEY;
constexpr const char* kHostDirectoryValue = "SourceDirectory";
// Registry key names ignore case: "fenkit" here and "FenKit" below name the same key.
constexpr const char* kHostVersionKey = TESSELIN_HOST_VERSION_KEY;
constexpr const char* kPluginKey = TESSELIN_PLUGIN_KEY;

constexpr std::int32_t kLeastHostVersionHi = TESSELIN_LEAST_HOST_VERSION_HI;
constexpr std::int32_t kLeastHostVersionLo = TESSELIN_LEAST_HOST_VERSION_LO;

}  // namespace

void PackageInitialization() { FileList = new std::vector<String>; }

void PackageFinalization() {
  delete FileList;
  FileList = nullptr;
  TargetDir.clear();
}

// Order matters: an entry's position gives its number in the resource and registry names. A second
// call would append the same files again under new numbers.
void FillFileList() {
  FileList->push_back("\\" TESSELIN_TARGET_FILE1);
  FileList->push_back("\\" TESSELIN_TARGET_FILE2);
}

String PayloadResourceName(int i) { return "file" + std::to_string(i); }

String SourceFileValueName(int i) { return "SourceFile" + std::to_string(i); }

bool ReadHostRegistry(std::int32_t& VersionHi, std::int32_t& VersionLo, bool& TargetDirSpelled) {
  // Set before the first return, so that a missing host key is not taken for a directory the code
  // page cannot spell.
  TargetDirSpelled = true;
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  registry.SetAccess(KEY_READ);
  if (!registry.OpenKey(kHostUninstallKey, false)) return false;
  TargetDir = registry.ReadString(kHostDirectoryValue, TargetDirSpelled);
  registry.CloseKey();

  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Not tested: without the key both reads below fail, and that is handled there.
  registry.OpenKey(kHostVersionKey, false);
  try {
    VersionHi = registry.ReadInteger("VersionHi");
    VersionLo = registry.ReadInteger("VersionLo");
  } catch (const ERegistryException&) {
    // Half a version is no version.
    VersionHi = 0;
    VersionLo = 0;
  }
  registry.CloseKey();
  return true;
}

bool HostAccepted(bool found, const String& targetDir, std::int32_t versionHi,
                  std::int32_t versionLo) {
  // The low part counts only when the high parts are equal: with a least version of 3.5, 3.4 is
  // refused, while 3.5 and 4.0 pass.
  return found && !targetDir.empty() && versionHi >= kLeastHostVersionHi &&
         !(versionHi == kLeastHostVersionHi && versionLo < kLeastHostVersionLo);
}

void WriteExtraRegistry(const String& /*Dir*/) {}

void WritePluginRegistry() {
  WriteExtraRegistry(TargetDir);
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Not tested: without the key the first write fails and tells the caller.
  registry.OpenKey(kPluginKey, true);
  // Names count from 1 and the vector from 0, so "SourceFile1" gets entry 0; the entry brings its
  // own leading backslash.
  for (int i = 1; i <= static_cast<int>(FileList->size()); ++i)
    registry.WriteString(SourceFileValueName(i), TargetDir + (*FileList)[i - 1]);
  registry.WriteString("pluginName", kPluginName);
  registry.WriteInteger("VersionPlgnHi", kPluginVersionHi);
  registry.WriteInteger("VersionPlgnLo", kPluginVersionLo);
  registry.CloseKey();
}
