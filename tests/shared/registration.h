// The registry as the host and the plugin share it, written out once for every test
// (native, fuzz and Wine), independently of the program's own constants, so that a slip
// there is caught: the host's keys that the setup reads, and the plugin's key with the
// five values it must receive.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace expected {

// Where the host's own setup registers it.
inline constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Fennick";
inline constexpr char kMainProgramKey[] = "Software\\Torvane\\fenkit\\MainProgram";

// Where the plugin is registered. Key names ignore case, so "FenKit" here is the host's
// "fenkit" above: the test that makes the host's key in capitals relies on it.
inline constexpr char kPluginKey[] = "Software\\Torvane\\FenKit\\Plugins\\Tesselin converter";
inline constexpr char kPluginName[] = "Tesselin converter V2.0";

// The plugin's values in the order in which they are written.
inline constexpr const char* kRegisteredNames[] = {"SourceFile1", "SourceFile2", "pluginName",
                                                   "VersionPlgnHi", "VersionPlgnLo"};

// The registry's own numbers for the two types, the same on every build.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

// Stored data: a text with its terminating zero byte, a number as four bytes,
// little-endian.
inline std::string SzBytes(const std::string& text) { return text + '\0'; }
inline std::string DwordBytes(std::uint32_t number) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return bytes;
}

struct RegisteredValue {
  std::string name;
  std::uint32_t type;
  std::string bytes;
};

// What a registration leaves in the plugin's key for a host whose install directory is
// stored as `dir`, in the order of writing. The directory is taken as stored: one ending
// in a delimiter gives two in a row.
inline std::vector<RegisteredValue> Registration(const std::string& dir) {
  return {
      {kRegisteredNames[0], kRegSz, SzBytes(dir + "\\Tesselin.plgn")},
      {kRegisteredNames[1], kRegSz, SzBytes(dir + "\\Tesselin.chm")},
      {kRegisteredNames[2], kRegSz, SzBytes(kPluginName)},
      {kRegisteredNames[3], kRegDword, DwordBytes(2)},
      {kRegisteredNames[4], kRegDword, DwordBytes(0)},
  };
}

}  // namespace expected
