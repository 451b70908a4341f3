// The Win32 bindings of the kernel, file, resource, mutex and shell seams, against the
// real calls in this prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/os.h"
#include "runtime/win32/os_win32.h"
#include "shared/conversions.h"
#include "support/driver.h"

namespace {

// googletest builds a new fixture for each test, so bound_ lives for one test and is dropped after
// its body. The tests take the seams from os() and never touch the member.
class OsWin32Test : public ::testing::Test {
 protected:
  OsWin32Test() : bound_(Win32Os()) {}

 private:
  OsBinding bound_;
};

// A host path given by the build, as this prefix's Z: drive shows it.
std::string OnDriveZ(std::string unixPath) {
  // The path is a copy, so it is changed in place: /src/a.bin comes back as Z:\src\a.bin. It must
  // start with a slash, since Z: before a relative path would mean that drive's current directory.
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

std::uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A failed query also gives 0, so a caller cannot tell a missing file from an empty one.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST_F(OsWin32Test, KernelReportsTheProcessAndTheSystemsTexts) {
  KernelApi& kernel = *os().kernel;
  ProcessApi& process = *os().process;
  wchar_t expected[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, expected, MAX_PATH * 4);
  EXPECT_TRUE(process.GetModuleFileNameW() == expected);
  // The buffer is used again without clearing: the new path brings its own terminator, so the tail
  // of the old one does not count.
  GetCurrentDirectoryW(MAX_PATH * 4, expected);
  EXPECT_TRUE(process.GetCurrentDirectoryW() == expected);

  kernel.SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(kernel.GetLastError(), static_cast<std::uint32_t>(ERROR_DISK_FULL));

  char text[512];
  // Filled with a non-zero byte, so a terminator found afterwards must have been written by the
  // call.
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(kernel.FormatMessageA(ERROR_FILE_NOT_FOUND, text, sizeof text));
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_LT(std::strlen(text), sizeof text);
  // Filled again to wipe the first message; zeros at both ends, index 0 and 511, then come from
  // the failing call.
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(kernel.FormatMessageA(0x2FFFFFFF, text, sizeof text));
  EXPECT_EQ(text[0], '\0') << "the buffer is zeroed even when there is no text";
  EXPECT_EQ(text[sizeof text - 1], '\0');
}

// The binding asks the system with the caller's code page, flags and report as they are
// (ToAnsiExactly chooses them); the native fake is held to the same table.
TEST_F(OsWin32Test, TheConversionAsksWithTheCallersFlagsAndReport) {
  KernelApi& kernel = *os().kernel;
  EXPECT_EQ(kernel.GetACP(), ::GetACP());
  expected::ExpectConversions(kernel);
}

TEST_F(OsWin32Test, ResourcesAreFoundWithoutRegardToCaseAtTheirFullSize) {
  ResourceApi& resources = *os().resources;
  struct Case {
    const char* name;
    const char* payload;
  };
  // One name is in lower case and one in upper, and both must be found.
  const Case cases[] = {{"file1", TESSELIN_PAYLOAD1_FILE}, {"FILE2", TESSELIN_PAYLOAD2_FILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle found = resources.FindResourceA(c.name);
    ASSERT_NE(found, kNoHandle);
    const std::uint32_t size = resources.SizeofResource(found);
    EXPECT_EQ(size, FileSize(OnDriveZ(c.payload)));
    const void* data = resources.LockResource(resources.LoadResource(found));
    ASSERT_NE(data, nullptr);
    std::string bytes;
    ASSERT_TRUE(driver::ReadFileBytes(OnDriveZ(c.payload), &bytes));
    // Built with an explicit size, as a payload may hold zero bytes and has no terminator. A
    // mismatch prints only false, not the bytes.
    EXPECT_TRUE(bytes == std::string(static_cast<const char*>(data), size));
  }
  EXPECT_EQ(resources.FindResourceA("file3"), kNoHandle);
}

TEST_F(OsWin32Test, FilesAndDirectories) {
  FileSystemApi& files = *os().files;
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string dir = std::string(temp) + "tesselin_os_test";
  // Clears an empty directory left by an earlier run; the result is ignored because there is
  // usually none.
  files.RemoveDirectoryA(dir);
  EXPECT_EQ(files.GetFileAttributesA(dir), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(files.CreateDirectoryA(dir));
  EXPECT_FALSE(files.CreateDirectoryA(dir)) << "already there";
  EXPECT_TRUE(files.GetFileAttributesA(dir) & FILE_ATTRIBUTE_DIRECTORY);

  const std::string file = dir + "\\data.bin";
  const Handle h = files.CreateFileA(file, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandleValue);
  std::uint32_t written = 0;
  EXPECT_TRUE(files.WriteFile(h, "abc", 3, &written));
  EXPECT_EQ(written, 3u);
  // The file was opened with share mode 0, so it must be closed before it can be read back.
  EXPECT_TRUE(files.CloseHandle(h));
  std::string bytes;
  EXPECT_TRUE(driver::ReadFileBytes(file, &bytes));
  EXPECT_EQ(bytes, "abc");
  // CreateFileA fails with kInvalidHandleValue, whereas the resource and mutex calls fail with
  // kNoHandle.
  EXPECT_EQ(files.CreateFileA(dir, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            kInvalidHandleValue)
      << "a directory is no file";
  // The file goes first, since a directory that is not empty cannot be removed.
  EXPECT_TRUE(files.DeleteFileA(file));
  EXPECT_TRUE(files.RemoveDirectoryA(dir));
  EXPECT_EQ(files.GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
}

TEST_F(OsWin32Test, MutexNamesTellWhetherTheyExisted) {
  MutexApi& mutexes = *os().mutexes;
  KernelApi& kernel = *os().kernel;
  const std::string name = "TESSELIN_OS_TEST_MARKER";
  EXPECT_EQ(mutexes.OpenMutexA(MUTEX_MODIFY_STATE, true, name), kNoHandle);
  EXPECT_EQ(kernel.GetLastError(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));

  const Handle first = mutexes.CreateMutexA(name);
  ASSERT_NE(first, kNoHandle);
  // CreateMutexA returns a handle whether or not the name existed; only the last error tells, so
  // it is read before another system call can change it.
  EXPECT_NE(kernel.GetLastError(), static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  const Handle second = mutexes.CreateMutexA(name);
  EXPECT_EQ(kernel.GetLastError(), static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(second, kNoHandle);
  const Handle opened = mutexes.OpenMutexA(MUTEX_MODIFY_STATE, true, name);
  EXPECT_NE(opened, kNoHandle);

  // Three handles now refer to one mutex. Each must be closed, or the name would still open below.
  EXPECT_TRUE(mutexes.CloseHandle(opened));
  EXPECT_TRUE(mutexes.CloseHandle(second));
  EXPECT_TRUE(mutexes.CloseHandle(first));
  EXPECT_EQ(mutexes.OpenMutexA(MUTEX_MODIFY_STATE, true, name), kNoHandle)
      << "the name goes with its last handle";
}

TEST_F(OsWin32Test, TheShellReportsTheProgramFilesFolder) {
  char buffer[266] = {};
  os().shell->SHGetSpecialFolderPathA(buffer, CSIDL_PROGRAM_FILES, false);
  EXPECT_EQ(std::string(buffer), driver::ProgramFilesDir());
  EXPECT_TRUE(driver::DirExists(buffer));
}

}  // namespace
