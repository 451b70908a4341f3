// Win32 numbers the logic speaks, so that it reads like the system it drives and the
// in-memory fakes answer with the same codes. Each is guarded: where <windows.h> came
// first, its own macro (same value) stands.
#pragma once
#include <cstdint>

#ifndef ERROR_SUCCESS
constexpr long ERROR_SUCCESS = 0;
#endif
#ifndef ERROR_FILE_NOT_FOUND
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
#endif
#ifndef ERROR_PATH_NOT_FOUND
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
#endif
#ifndef ERROR_ACCESS_DENIED
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
#endif
#ifndef ERROR_INVALID_DATA
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
#endif
#ifndef ERROR_WRITE_FAULT
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
#endif
#ifndef ERROR_SHARING_VIOLATION
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
#endif
#ifndef ERROR_FILE_EXISTS
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
#endif
#ifndef ERROR_CANNOT_MAKE
constexpr std::uint32_t ERROR_CANNOT_MAKE = 82;
#endif
#ifndef ERROR_DISK_FULL
constexpr std::uint32_t ERROR_DISK_FULL = 112;
#endif
#ifndef ERROR_ALREADY_EXISTS
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
#endif
#ifndef ERROR_CANCELLED
constexpr std::uint32_t ERROR_CANCELLED = 1223;
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
constexpr std::uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
#endif

#ifndef INVALID_FILE_ATTRIBUTES
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
#endif
#ifndef GENERIC_READ
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
#endif
#ifndef GENERIC_WRITE
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
#endif
#ifndef FILE_SHARE_WRITE
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
#endif
#ifndef FILE_SHARE_DELETE
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
#endif
#ifndef FILE_FLAG_DELETE_ON_CLOSE
constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
#endif
#ifndef CREATE_NEW
constexpr std::uint32_t CREATE_NEW = 1;
#endif
#ifndef CREATE_ALWAYS
constexpr std::uint32_t CREATE_ALWAYS = 2;
#endif
#ifndef OPEN_EXISTING
constexpr std::uint32_t OPEN_EXISTING = 3;
#endif

#ifndef MOVEFILE_REPLACE_EXISTING
constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
#endif
#ifndef MOVEFILE_WRITE_THROUGH
constexpr std::uint32_t MOVEFILE_WRITE_THROUGH = 0x8;
#endif

#ifndef MUTEX_MODIFY_STATE
constexpr std::uint32_t MUTEX_MODIFY_STATE = 0x0001;
#endif
#ifndef WAIT_OBJECT_0
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
#endif
#ifndef WAIT_ABANDONED
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
#endif
#ifndef WAIT_TIMEOUT
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
#endif
#ifndef WAIT_FAILED
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
#endif
#ifndef CSIDL_PROGRAM_FILES
constexpr int CSIDL_PROGRAM_FILES = 0x26;
#endif
#ifndef SW_SHOWNORMAL
constexpr int SW_SHOWNORMAL = 1;
#endif

#ifndef MB_OK
constexpr std::uint32_t MB_OK = 0x0;
#endif
#ifndef MB_YESNO
constexpr std::uint32_t MB_YESNO = 0x4;
#endif
#ifndef MB_ICONERROR
constexpr std::uint32_t MB_ICONERROR = 0x10;
#endif
#ifndef MB_ICONQUESTION
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
#endif
#ifndef MB_ICONWARNING
constexpr std::uint32_t MB_ICONWARNING = 0x30;
#endif
#ifndef MB_ICONINFORMATION
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
#endif
#ifndef IDOK
constexpr int IDOK = 1;
#endif
#ifndef IDYES
constexpr int IDYES = 6;
#endif
#ifndef IDNO
constexpr int IDNO = 7;
#endif

#ifndef REG_SZ
constexpr std::uint32_t REG_SZ = 1;
#endif
#ifndef REG_EXPAND_SZ
constexpr std::uint32_t REG_EXPAND_SZ = 2;
#endif
#ifndef REG_BINARY
constexpr std::uint32_t REG_BINARY = 3;
#endif
#ifndef REG_DWORD
constexpr std::uint32_t REG_DWORD = 4;
#endif
#ifndef KEY_READ
constexpr std::uint32_t KEY_READ = 0x20019;
#endif
#ifndef KEY_ALL_ACCESS
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
#endif
