// What is installed and how the host is told: the target file list, the pairing of its
// entries with payload resources and registry values, the host lookup, the version rule
// and the plugin registration.
#pragma once
#include <cstdint>
#include <vector>

#include "package/description.h"
#include "runtime/classes.h"

constexpr const char* kPluginName = TESSELIN_PLUGIN_DISPLAY_NAME;
constexpr std::int32_t kPluginVersionHi = TESSELIN_PLUGIN_VERSION_HI;
constexpr std::int32_t kPluginVersionLo = TESSELIN_PLUGIN_VERSION_LO;

// Target file names, each starting with the path delimiter. Created empty by
// PackageInitialization, filled once by FillFileList, freed by PackageFinalization.
extern std::vector<String>* FileList;
// The host's install directory exactly as stored in the registry.
extern String TargetDir;

void PackageInitialization();
void PackageFinalization();

void FillFileList();

// Entry i (from 1) of FileList pairs with the payload resource "file"+i and the registry
// value "SourceFile"+i.
String PayloadResourceName(int i);
String SourceFileValueName(int i);

// Reads the host's install directory into TargetDir and its version. False when the
// host's uninstall key cannot be opened. `TargetDirSpelled` is false when the ANSI code
// page cannot spell the directory exactly: TargetDir then names no folder of the host's
// (the host's own setup registers it in UTF-16), not even one that looks alike.
bool ReadHostRegistry(std::int32_t& VersionHi, std::int32_t& VersionLo, bool& TargetDirSpelled);
// The version rule: the least host version of the package or later, with a found host and a
// non-empty install directory.
bool HostAccepted(bool found, const String& targetDir, std::int32_t versionHi,
                  std::int32_t versionLo);
void WriteExtraRegistry(const String& Dir);
// Registers the plugin; an ERegistryException of a failed write reaches the caller.
void WritePluginRegistry();
