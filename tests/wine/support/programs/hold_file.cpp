// Holds a file open the way another program can: for reading and writing, sharing nothing,
// until the test lets go.
//
//   hold_file PATH NAME
//
// Opens the existing file PATH, then sets the event NAME + ".held" and waits for the event
// NAME + ".release" before it closes the file and ends. It waits a minute at most, so that
// a test that fails half-way never leaves it behind. Exit code 0 after a release, 1 on a
// bad command line, 2 when the file cannot be opened, 3 when no release came.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string name = argv[2];
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str());
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str());
  if (!held || !release) return 1;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  SetEvent(held);
  const bool released = WaitForSingleObject(release, 60000) == WAIT_OBJECT_0;
  CloseHandle(file);
  return released ? 0 : 3;
}
