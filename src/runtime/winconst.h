// Win32 numbers the logic speaks, so that it reads like the system it drives and the
// in-memory fakes answer with the same codes. Where <windows.h> came first, its own macros
// (same values) stand.
#pragma once
#include <cstdint>

#ifndef _WINDOWS_
// Supplies Win32 codes and flags as typed constants to sources compiled without <windows.h>. The
// choice hangs on _WINDOWS_, that header's include guard, and is made where this header is
// included, so <windows.h> has to come earlier for its macros to be the ones used. The spelling is
// the same either way, so callers need no conditional code.
constexpr long ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_CANNOT_MAKE = 82;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

constexpr std::uint32_t CP_UTF8 = 65001;
// Works with CP_UTF8, whereas WC_NO_BEST_FIT_CHARS is for other code pages; a conversion to UTF-8
// refuses it.
constexpr std::uint32_t WC_ERR_INVALID_CHARS = 0x80;
constexpr std::uint32_t WC_NO_BEST_FIT_CHARS = 0x400;

// All bits are set, so compare with this before testing a single attribute: masked with
// FILE_ATTRIBUTE_DIRECTORY it gives 0x10, and a missing file would pass for a folder.
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t DELETE = 0x00010000u;
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
// Dispositions are alternatives, not bits: 1 | 2 would give 3, OPEN_EXISTING.
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;

constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr std::uint32_t MOVEFILE_WRITE_THROUGH = 0x8;

constexpr std::uint32_t MUTEX_MODIFY_STATE = 0x0001;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
// The caller does own the mutex after this result, and must release it as after WAIT_OBJECT_0.
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

constexpr int SW_SHOWNORMAL = 1;

constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_YESNO = 0x4;
// The icons share one field, so combine at most one with the buttons: 0x10 | 0x20 is 0x30, the
// warning icon.
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
#endif

// From <shlobj.h>, which <windows.h> does not bring.
#ifndef CSIDL_PROGRAM_FILES
constexpr int CSIDL_PROGRAM_FILES = 0x26;
#endif
