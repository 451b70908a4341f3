/*
 * Keeps an in-memory file tree, its open handles and a module's resources, and answers Win32-style
 * calls from them. A file system call is first recorded by Begin, which also runs the test's hook
 * without the lock; the call then takes the lock, checks its refusals in a fixed order and changes
 * the tree after the last of them. Finish or FailWith completes the record, and failures reach the
 * caller through the kernel's last error. Names are looked up by a normalized key, while the bytes
 * sit in a block that hard links share. Resources are found by name first and then reached through
 * numbered handles.
 */
#include "fakes/fake_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "copy/payload_digest.h"
#include "fakes/code_page.h"
#include "fakes/error_codes.h"

namespace {

// Codes and values only the fake needs, with their Win32 numbers.
constexpr std::uint32_t kErrorDirNotEmpty = 145;
constexpr std::uint32_t kFileAttributeReadOnly = 0x1;
constexpr std::uint32_t kOpenAlways = 4;
constexpr std::uint32_t kTruncateExisting = 5;
// Added to a resource handle to make the loaded one, so the two kinds cannot be mixed up: the
// second resource is 2, loaded it is 0x10002, and LockResource refuses a plain 2 because it is not
// above this base.
constexpr Handle kLoadedBase = 0x10000;

// A path as the system takes it: the trailing dots and spaces of its last name are
// dropped, unless a delimiter ends it, so that "a.", "a " and "a" are one file, "a".
std::string AsTaken(std::string path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.pop_back();
  return path;
}

// The path as the fake compares it: taken as the system takes it, '\' only, no repeats, no
// trailing one, lower case.
std::string Key(const std::string& path) {
  // For example "C:/Apps//Data/. " loses its last space and dot, its slashes become '\', the
  // doubled one is skipped and the trailing one dropped, which leaves "c:\apps\data". Maps and
  // sets of paths in the file system hold this form, so a path must pass through here before it is
  // looked up.
  std::string key;
  for (char c : AsTaken(path)) {
    if (c == '/') c = '\\';
    if (c == '\\' && !key.empty() && key.back() == '\\') continue;
    // tolower is undefined for negative values other than EOF, and a char above 0x7F may be
    // negative, hence the detour through unsigned char.
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A lone "\" is kept, so that the root does not turn into an empty key.
  if (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// Gives "c:\apps" for "c:\apps\a.txt", and an empty string for a key without a delimiter such as
// "c:". The empty result ends the recursion in AddDirectoryLocked and counts as an existing folder
// in ParentIsDirectory.
std::string Parent(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

FileCall NewCall(FileCall::Op op, const std::string& path = std::string()) {
  FileCall call;
  call.op = op;
  call.path = path;
  return call;
}

// As the ANSI calls of a program that does not declare itself long-path aware: a full
// name, as passed, of more than 259 characters (MAX_PATH, 260, counts the end mark too).
bool TooLong(const std::string& path) { return path.size() > 259; }

// The delimiter after the common prefix is what keeps "c:\apps" from counting as below "c:\app".
// The length is compared first, so that key[top.size()] is a character of the key.
bool AtOrBelow(const std::string& key, const std::string& top) {
  return key == top || (key.size() > top.size() && key.compare(0, top.size(), top) == 0 &&
                        key[top.size()] == '\\');
}

}  // namespace

// ---------------------------------------------------------------- FakeThreadKernel

std::uint32_t FakeThreadKernel::GetLastError() {
  // A thread that has set no code yet reads 0. The mutex guards the map itself, since another
  // thread's first SetLastError inserts into it. The fakes below call in while holding their own
  // mutex, so code here must not call back into them under this one.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = lastError_.find(std::this_thread::get_id());
  return found == lastError_.end() ? 0 : found->second;
}

void FakeThreadKernel::SetLastError(std::uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastError_[std::this_thread::get_id()] = code;
}

void FakeThreadKernel::Sleep(std::uint32_t ms) {
  if (rest_) rest_->Sleep(ms);
}

bool FakeThreadKernel::FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) {
  if (rest_) return rest_->FormatMessageA(code, buffer, size);
  // Zeroed although the call fails, so that a caller that reads the buffer anyway finds an empty
  // text and no leftover bytes.
  std::memset(buffer, 0, size);
  return false;
}

std::uint32_t FakeThreadKernel::GetACP() { return rest_ ? rest_->GetACP() : kWesternCodePage; }

bool FakeThreadKernel::WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                           const std::wstring& text, std::string* converted,
                                           bool* usedDefault) {
  return ConvertFromUtf16(*this, codePage, flags, text, converted, usedDefault);
}

// ---------------------------------------------------------------- FakeFileSystem: state

void FakeFileSystem::AddDirectoryLocked(const std::string& key, const std::string& name) {
  // Key and name are shortened together, one folder at a time, and the parents are made first:
  // "c:\a\b" yields "c:", "c:\a" and then "c:\a\b". The caller holds the lock.
  if (key.empty()) return;
  AddDirectoryLocked(Parent(key), Parent(name));
  Node& node = nodes_[key];
  // A folder that is already there keeps the spelling it was first given.
  if (node.name.empty()) node.name = name;
  node.directory = true;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  AddDirectoryLocked(Key(path), AsTaken(path));
}

void FakeFileSystem::AddFile(const std::string& path, const std::string& contents, bool readOnly) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = Key(path);
  AddDirectoryLocked(Parent(key), Parent(path));
  // Puts a new node with its own Data in place. If the replaced file had a second name, that name
  // keeps the old bytes, unlike a write through a handle, which both names would see.
  nodes_[key] = FileNode(AsTaken(path), contents, readOnly);
}

FakeFileSystem::Node FakeFileSystem::FileNode(const std::string& name, std::string contents,
                                              bool readOnly) {
  // The new Data starts with unflushedFrom at kAllFlushed, so PowerCut leaves these contents alone
  // until a write or a truncation moves the mark.
  Node node;
  node.name = name;
  node.data->readOnly = readOnly;
  node.data->contents = std::move(contents);
  return node;
}

bool FakeFileSystem::AddHardLink(const std::string& path, const std::string& existing) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto file = nodes_.find(Key(existing));
  const std::string key = Key(path);
  // Unlike AddFile, this makes no missing folders: the parent of the new name has to exist.
  if (file == nodes_.end() || file->second.directory || nodes_.count(key) ||
      !ParentIsDirectory(key))
    return false;
  Node link;
  link.name = AsTaken(path);
  // Copies the pointer, not the bytes. A pending deletion is kept in the node instead, so deleting
  // one name does not mark the other.
  link.data = file->second.data;
  nodes_[key] = link;
  return true;
}

bool FakeFileSystem::Exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.count(Key(path)) != 0;
}

bool FakeFileSystem::IsDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = nodes_.find(Key(path));
  return found != nodes_.end() && found->second.directory;
}

std::string FakeFileSystem::Contents(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = nodes_.find(Key(path));
  return found == nodes_.end() || found->second.directory ? std::string()
                                                          : found->second.data->contents;
}

std::vector<std::string> FakeFileSystem::Files() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  // The map is sorted by lower-case key, which sets the order of the result whatever the spelling
  // of the names. A file with two hard links is listed under both, and one whose deletion is
  // pending is still listed.
  for (const auto& entry : nodes_)
    if (!entry.second.directory) names.push_back(entry.second.name);
  return names;
}

int FakeFileSystem::OpenHandles() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries made by LockByOtherProcess are left out, so a test for leaked handles can expect 0
  // while such a lock stands.
  return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                        [](const auto& e) { return !e.second.otherProcess; }));
}

void FakeFileSystem::PowerCut() {
  std::lock_guard<std::mutex> lock(mutex_);
  // If 10 bytes were written and flushed and 5 more followed, the mark is 10 and the size 15, so
  // bytes 10 to 14 become zeros. A file with several names is met once per name; after the first
  // visit its mark is kAllFlushed, which is below no size, so later visits change nothing.
  for (auto& entry : nodes_) {
    Data& data = *entry.second.data;
    if (data.unflushedFrom < data.contents.size())
      std::fill(data.contents.begin() + static_cast<std::ptrdiff_t>(data.unflushedFrom),
                data.contents.end(), '\0');
    data.unflushedFrom = kAllFlushed;
  }
}

// ---------------------------------------------------------------- who else is there

void FakeFileSystem::DenyAccess(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  denied_.insert(Key(path));
}

void FakeFileSystem::LockByOtherProcess(const std::string& path, std::uint32_t access,
                                        std::uint32_t share) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock goes into the same table as this process's handles, so the sharing checks see it
  // without a special case. The path need not exist yet: the key alone makes a later creation
  // conflict. The handle number is not handed out and CloseHandle refuses such entries, so the
  // lock lasts as long as the fake.
  Open other;
  other.key = Key(path);
  other.access = access;
  other.share = share;
  other.otherProcess = true;
  open_[nextHandle_] = other;
  nextHandle_ += 4;
}

std::vector<FileCall> FakeFileSystem::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<FileCall> FakeFileSystem::Calls(FileCall::Op op) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FileCall> some;
  for (const FileCall& call : calls_)
    if (call.op == op) some.push_back(call);
  return some;
}

// ---------------------------------------------------------------- helpers (lock held)

std::size_t FakeFileSystem::Begin(FileCall call) {
  // Must be called before the caller takes mutex_, because it locks that mutex itself and
  // std::mutex is not recursive. It returns an index rather than a reference, since the hook or
  // another thread may record more calls and make the vector move its elements.
  std::size_t index;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (call.handle != kNoHandle) {
      // The path is looked up now, while the handle is still in the table; CloseHandle removes it
      // later. After a rename this gives the new name, and an unknown handle leaves the path
      // empty.
      const auto open = open_.find(call.handle);
      if (open != open_.end()) call.path = NameOf(open->second.key);
    }
    call.thread = std::this_thread::get_id();
    calls_.push_back(std::move(call));
    index = calls_.size() - 1;
  }
  Notify(index);
  return index;
}

void FakeFileSystem::Finish(std::size_t index, bool ok, std::uint32_t error) {
  // Expects the caller to hold the lock, and the index that Begin returned for this call.
  calls_[index].ok = ok;
  calls_[index].error = error;
}

// Runs the hook without the lock, so that it may call back in.
void FakeFileSystem::Notify(std::size_t index) {
  if (!onCall) return;
  // The hook gets a copy, because a call it makes into the fake may reallocate calls_. At this
  // point ok is still false and error 0, as the outcome is not decided yet.
  FileCall call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    call = calls_[index];
  }
  onCall(call);
}

bool FakeFileSystem::FailWith(std::size_t index, std::uint32_t code) {
  // The false it returns lets a bool method refuse in one statement; methods that return a handle
  // or attributes drop it and return their own failure value.
  Finish(index, false, code);
  if (code != 0) kernel_.SetLastError(code);  // 0: the call sets none, as some do
  return false;
}

std::string FakeFileSystem::NameOf(const std::string& key) const {
  const auto found = nodes_.find(key);
  return found == nodes_.end() ? key : found->second.name;
}

bool FakeFileSystem::ParentIsDirectory(const std::string& key) const {
  // A parent that is a file does not count. Drives are nodes too: in an empty fake "C:\a" has the
  // missing parent "c:" and is refused, until AddDirectory or AddFile has created the drive along
  // with something on it.
  const std::string parent = Parent(key);
  if (parent.empty()) return true;  // the root of the current drive
  const auto found = nodes_.find(parent);
  return found != nodes_.end() && found->second.directory;
}

bool FakeFileSystem::Denied(const std::string& key) const {
  // Goes by path and not by file: a hard link placed outside a denied folder is not denied through
  // its other name.
  return std::any_of(denied_.begin(), denied_.end(),
                     [&](const std::string& top) { return AtOrBelow(key, top); });
}

bool FakeFileSystem::SameFile(const std::string& a, const std::string& b) const {
  // Equal keys match even where no such node exists, which lets a lock set on a missing path
  // count. Otherwise two names are one file when they point to the same Data.
  if (a == b) return true;
  const auto first = nodes_.find(a);
  const auto second = nodes_.find(b);
  return first != nodes_.end() && second != nodes_.end() && !first->second.directory &&
         first->second.data == second->second.data;
}

// The new open must allow what every open handle does, and every open handle must allow
// what the new open asks for.
bool FakeFileSystem::SharingConflict(const std::string& key, std::uint32_t access,
                                     std::uint32_t share) const {
  // Example: a handle with GENERIC_WRITE that shares reading is open, and a new open asks for
  // GENERIC_READ with share 0. The old handle allows the reading, but the new one does not allow
  // the old one's writing, so the open is refused.
  for (const auto& entry : open_) {
    const Open& other = entry.second;
    if (!SameFile(other.key, key)) continue;
    if ((access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE)) return true;
    if ((access & GENERIC_READ) && !(other.share & kFileShareRead)) return true;
    if ((other.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    if ((other.access & GENERIC_READ) && !(share & kFileShareRead)) return true;
    if ((access & DELETE) && !(other.share & FILE_SHARE_DELETE)) return true;
    if ((other.access & DELETE) && !(share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

// Renaming or deleting a file needs every open handle of it to share deletion.
bool FakeFileSystem::OpenWithoutShareDelete(const std::string& key) const {
  return std::any_of(open_.begin(), open_.end(), [&](const auto& e) {
    return e.second.key == key && !(e.second.share & FILE_SHARE_DELETE);
  });
}

bool FakeFileSystem::IsOpen(const std::string& key) const {
  // Entries of other processes count as well, and since they are not closed, a file they hold with
  // FILE_SHARE_DELETE stays pending after its deletion.
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& e) { return e.second.key == key; });
}

// ---------------------------------------------------------------- FileSystemApi

std::uint32_t FakeFileSystem::GetFileAttributesA(const std::string& path) {
  const std::size_t index = Begin(NewCall(FileCall::GetFileAttributes, path));
  std::lock_guard<std::mutex> lock(mutex_);
  if (TooLong(path)) {
    FailWith(index, kErrorFilenameExcedRange);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string key = Key(path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) {
    // The code tells how much of the path is missing: for "c:\a\b.txt" it is ERROR_FILE_NOT_FOUND
    // when "c:\a" is a directory, and ERROR_PATH_NOT_FOUND when it is absent or a file.
    // DeleteFileA, RemoveDirectoryA and MoveFileExA choose in the same way.
    FailWith(index, ParentIsDirectory(key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  Finish(index, true, 0);
  if (found->second.directory) return FILE_ATTRIBUTE_DIRECTORY;
  return found->second.data->readOnly ? kFileAttributeReadOnly : FILE_ATTRIBUTE_NORMAL;
}

bool FakeFileSystem::CreateDirectoryA(const std::string& path) {
  const std::size_t index = Begin(NewCall(FileCall::CreateDirectory, path));
  std::lock_guard<std::mutex> lock(mutex_);
  if (TooLong(path)) return FailWith(index, kErrorFilenameExcedRange);
  const std::string key = Key(path);
  // Checked before the denial, so an existing name, a file's too, gives ERROR_ALREADY_EXISTS even
  // inside a denied folder.
  if (nodes_.count(key)) return FailWith(index, ERROR_ALREADY_EXISTS);
  if (!ParentIsDirectory(key)) return FailWith(index, ERROR_PATH_NOT_FOUND);
  if (Denied(key)) return FailWith(index, ERROR_ACCESS_DENIED);
  Node directory;
  directory.name = AsTaken(path);
  directory.directory = true;
  nodes_[key] = directory;
  Finish(index, true, 0);
  return true;
}

bool FakeFileSystem::RemoveDirectoryA(const std::string& path) {
  const std::size_t index = Begin(NewCall(FileCall::RemoveDirectory, path));
  std::lock_guard<std::mutex> lock(mutex_);
  if (TooLong(path)) return FailWith(index, kErrorFilenameExcedRange);
  const std::string key = Key(path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end())
    return FailWith(index, ParentIsDirectory(key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (!found->second.directory) return FailWith(index, ERROR_INVALID_PARAMETER);
  if (Denied(key)) return FailWith(index, ERROR_ACCESS_DENIED);
  // Looks through the whole map, because a folder's contents need not follow it directly: "c:\a-b"
  // sorts between "c:\a" and "c:\a\b". A file that is only pending deletion still keeps its folder
  // from being removed.
  for (const auto& entry : nodes_)
    if (entry.first != key && AtOrBelow(entry.first, key))
      return FailWith(index, kErrorDirNotEmpty);
  nodes_.erase(found);
  Finish(index, true, 0);
  return true;
}

Handle FakeFileSystem::CreateFileA(const std::string& path, std::uint32_t access,
                                   std::uint32_t share, std::uint32_t disposition,
                                   std::uint32_t flags) {
  FileCall call = NewCall(FileCall::CreateFile, path);
  call.access = access;
  call.share = share;
  call.disposition = disposition;
  call.flags = flags;
  // Recorded before DELETE is added to `access` further down, so the record shows the rights the
  // caller asked for.
  const std::size_t index = Begin(call);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = Key(path);
  // Ends the open with the handle value that means failure. The refusals below depend on their
  // order, as the first that applies decides the code, and none of them has changed the tree.
  auto fail = [&](std::uint32_t code) {
    FailWith(index, code);
    return kInvalidHandleValue;
  };
  if (TooLong(path)) return fail(kErrorFilenameExcedRange);
  if (!ParentIsDirectory(key)) return fail(ERROR_PATH_NOT_FOUND);

  auto found = nodes_.find(key);
  const bool exists = found != nodes_.end();
  // Any name, a folder's too, stops a creation of a new file.
  if (exists && disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
  if (exists && found->second.directory) return fail(ERROR_ACCESS_DENIED);
  const bool creates =
      disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == kOpenAlways;
  if (disposition != CREATE_NEW && disposition != CREATE_ALWAYS && disposition != OPEN_EXISTING &&
      disposition != kOpenAlways && disposition != kTruncateExisting)
    return fail(ERROR_INVALID_PARAMETER);
  if (!exists && !creates) return fail(ERROR_FILE_NOT_FOUND);
  // A file deleted while open can no longer be opened, only closed.
  if (exists && found->second.deletePending) return fail(ERROR_ACCESS_DENIED);
  // The system asks for the right to delete on behalf of a handle that will.
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;
  // With delete-on-close, `access` now holds DELETE, so the handles already open must share
  // deletion. The new entry keeps that right, so later opens must share deletion as well.
  if (SharingConflict(key, access, share)) return fail(ERROR_SHARING_VIOLATION);
  // A plain read of an existing file is no change and passes in a denied folder. Opening a missing
  // file with kOpenAlways is one even for reading, since it creates a name.
  const bool changes = (access & GENERIC_WRITE) || !exists || disposition == CREATE_ALWAYS ||
                       disposition == kTruncateExisting;
  if (changes && Denied(key)) return fail(ERROR_ACCESS_DENIED);
  // A handle that will delete the file asks, at its open, whether it may.
  if (exists && (flags & FILE_FLAG_DELETE_ON_CLOSE) &&
      (found->second.data->readOnly || Denied(key)))
    return fail(ERROR_ACCESS_DENIED);
  if (exists && found->second.data->readOnly && changes) return fail(ERROR_ACCESS_DENIED);

  if (!exists) {
    found = nodes_.emplace(key, FileNode(AsTaken(path), {}, false)).first;
  } else if (disposition == CREATE_ALWAYS || disposition == kTruncateExisting) {
    // The file, not the name: every other name of it reads empty too.
    found->second.data->contents.clear();
    // Nothing of the new contents is on disk yet, so what is written from here on is lost in a
    // power cut until the next flush.
    found->second.data->unflushedFrom = 0;
  }
  // Numbers go up by 4 (0x100, 0x104, ...) and are not reused, so a call on a closed handle gets
  // kErrorInvalidHandle instead of reaching another file.
  const Handle handle = nextHandle_;
  nextHandle_ += 4;
  open_[handle] = Open{key, access, share, 0, false, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0};
  // Known only now: the hook, which ran in Begin, saw kNoHandle.
  calls_[index].handle = handle;
  // As the system does: opening an existing file with a creating disposition says so.
  const std::uint32_t code = exists && (disposition == CREATE_ALWAYS || disposition == kOpenAlways)
                                 ? ERROR_ALREADY_EXISTS
                                 : 0;
  Finish(index, true, code);
  // Set on success too, even to 0, so that an older code is not mistaken for ERROR_ALREADY_EXISTS.
  // The other file calls leave the last error alone when they succeed.
  kernel_.SetLastError(code);
  return handle;
}

bool FakeFileSystem::WriteFile(Handle file, const void* data, std::uint32_t size,
                               std::uint32_t* written) {
  FileCall call = NewCall(FileCall::WriteFile);
  call.handle = file;
  call.data = data;
  call.size = size;
  const std::size_t index = Begin(call);
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before any refusal, so a failed write does not leave the caller an old count.
  if (written) *written = 0;
  const auto open = open_.find(file);
  if (open == open_.end() || open->second.otherProcess) return FailWith(index, kErrorInvalidHandle);
  if (!(open->second.access & GENERIC_WRITE)) return FailWith(index, ERROR_ACCESS_DENIED);
  const auto node = nodes_.find(open->second.key);
  if (node == nodes_.end()) return FailWith(index, kErrorInvalidHandle);

  const std::uint64_t position = open->second.position;
  Data& bytes = *node->second.data;
  // Grows the file but does not shorten it: writing 4 bytes at 0 into a file of 10 keeps the other
  // 6. If the file was truncated through another handle, the gap up to this handle's position is
  // filled with zeros.
  if (bytes.contents.size() < position + size) bytes.contents.resize(position + size);
  // Skipped for 0 bytes, where `data` may be null, which memcpy does not allow even for an empty
  // copy.
  if (size) std::memcpy(&bytes.contents[position], data, size);
  // The mark moves down to the lowest offset written since the last flush: after writes at 0 and
  // at 4 it is 0. It stands for everything from there to the end of the file.
  bytes.unflushedFrom =
      std::min<std::size_t>(bytes.unflushedFrom, static_cast<std::size_t>(position));
  open->second.position += size;
  if (written) *written = size;
  calls_[index].written = size;
  Finish(index, true, 0);
  return true;
}

bool FakeFileSystem::CloseHandle(Handle h) {
  FileCall call = NewCall(FileCall::CloseHandle);
  call.handle = h;
  const std::size_t index = Begin(call);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto open = open_.find(h);
  if (open == open_.end() || open->second.otherProcess) return FailWith(index, kErrorInvalidHandle);
  // Copied out first, because erasing the entry invalidates `open`. The entry has to go before
  // IsOpen is asked, or this handle would count as still open and the file would not be removed.
  const std::string key = open->second.key;
  const bool deleteOnClose = open->second.deleteOnClose;
  open_.erase(open);
  const auto node = nodes_.find(key);
  if (node != nodes_.end()) {
    // With two handles on a file, closing the delete-on-close one only marks the name. From then
    // on new opens get ERROR_ACCESS_DENIED, and closing the second handle removes it.
    if (deleteOnClose) node->second.deletePending = true;
    if (node->second.deletePending && !IsOpen(key)) nodes_.erase(node);
  }
  Finish(index, true, 0);
  return true;
}

bool FakeFileSystem::FlushFileBuffers(Handle file) {
  FileCall call = NewCall(FileCall::FlushFile);
  call.handle = file;
  const std::size_t index = Begin(call);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto open = open_.find(file);
  if (open == open_.end() || open->second.otherProcess) return FailWith(index, kErrorInvalidHandle);
  if (!(open->second.access & GENERIC_WRITE)) return FailWith(index, ERROR_ACCESS_DENIED);
  const auto node = nodes_.find(open->second.key);
  // The mark belongs to the file, so one flush covers what other handles and other names of it
  // have written.
  if (node != nodes_.end()) node->second.data->unflushedFrom = kAllFlushed;
  Finish(index, true, 0);
  return true;
}

bool FakeFileSystem::DeleteFileA(const std::string& path) {
  const std::size_t index = Begin(NewCall(FileCall::DeleteFile, path));
  std::lock_guard<std::mutex> lock(mutex_);
  if (TooLong(path)) return FailWith(index, kErrorFilenameExcedRange);
  const std::string key = Key(path);
  const auto found = nodes_.find(key);
  if (found == nodes_.end())
    return FailWith(index, ParentIsDirectory(key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  // A second deletion is refused while the first is pending, and a read-only file is refused
  // whoever has it open.
  if (found->second.directory || found->second.data->readOnly || found->second.deletePending ||
      Denied(key))
    return FailWith(index, ERROR_ACCESS_DENIED);
  if (OpenWithoutShareDelete(key)) return FailWith(index, ERROR_SHARING_VIOLATION);
  // Open, but every handle shares deletion: the name goes with the last of them.
  if (IsOpen(key)) {
    found->second.deletePending = true;
  } else {
    nodes_.erase(found);
  }
  Finish(index, true, 0);
  return true;
}

bool FakeFileSystem::MoveFileExA(const std::string& existing, const std::string& newName,
                                 std::uint32_t flags) {
  FileCall call = NewCall(FileCall::MoveFile, existing);
  call.newPath = newName;
  call.flags = flags;
  const std::size_t index = Begin(call);
  std::lock_guard<std::mutex> lock(mutex_);
  if (TooLong(existing) || TooLong(newName)) return FailWith(index, kErrorFilenameExcedRange);
  const std::string from = Key(existing);
  const std::string to = Key(newName);
  const auto source = nodes_.find(from);
  if (source == nodes_.end())
    return FailWith(index, ParentIsDirectory(from) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (!ParentIsDirectory(to)) return FailWith(index, ERROR_PATH_NOT_FOUND);
  // Both ends are checked, since a move takes a name out of one folder and puts one into another.
  if (Denied(from) || Denied(to) || source->second.deletePending)
    return FailWith(index, ERROR_ACCESS_DENIED);
  if (OpenWithoutShareDelete(from)) return FailWith(index, ERROR_SHARING_VIOLATION);
  // Names that differ just in case or in trailing dots have the same key. Such a move succeeds,
  // changes nothing and keeps the old spelling.
  if (from != to) {
    const auto target = nodes_.find(to);
    if (target != nodes_.end()) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FailWith(index, ERROR_ALREADY_EXISTS);
      if (target->second.directory || target->second.data->readOnly)
        return FailWith(index, ERROR_ACCESS_DENIED);
      for (const auto& entry : open_)
        if (entry.second.key == to) return FailWith(index, ERROR_ACCESS_DENIED);
    }
    // A copy, because the source node is erased next. It shares the Data pointer, so bytes,
    // read-only state and flush mark move along. A replaced target loses this name, while its
    // other hard links keep their bytes.
    Node moved = source->second;
    moved.name = AsTaken(newName);
    nodes_.erase(source);
    nodes_[to] = moved;
    // Handles find their file by key, so without this step a write or close after the rename would
    // miss the node.
    for (auto& entry : open_)
      if (entry.second.key == from) entry.second.key = to;
  }
  Finish(index, true, 0);
  return true;
}

// ---------------------------------------------------------------- FakeResources

std::string PayloadBytes(std::size_t size, unsigned salt) {
  std::string bytes(size, '\0');
  // The state must not be 0, which xorshift turns into 0 again and which would give nothing but
  // zero bytes. The constant keeps it nonzero for small salts, 0 included.
  std::uint32_t x = 2463534242u + salt;  // xorshift32
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

void FakeResources::Add(const std::string& name, std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holds from then on: a table the test supplies is not rebuilt, even if payloads are added after
  // it.
  if (Key(name) == Key(kPayloadDigestsName)) digestsGiven_ = true;
  AddLocked(name, std::move(bytes));
}

const unsigned char* FakeResources::Bytes(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null for an unknown name. The address is the one LockResource returns for the same payload, so
  // a test can compare the two.
  const auto found = index_.find(Key(name));
  if (found == index_.end()) return nullptr;
  return reinterpret_cast<const unsigned char*>(payloads_[found->second]->bytes.data());
}

void FakeResources::AddLocked(const std::string& name, std::string bytes) {
  const std::string key = Key(name);
  const auto found = index_.find(key);
  if (found != index_.end()) {
    // Replacing keeps the slot, so handles found earlier stay valid and lead to the new bytes. A
    // pointer taken before the replacement must not be used any more.
    payloads_[found->second]->bytes = std::move(bytes);
    return;
  }
  // Held by pointer so that growth of the vector does not move the payload. A short string may
  // keep its characters inside the object itself, and its address would change with it.
  auto payload = std::make_unique<Payload>();
  payload->bytes = std::move(bytes);
  index_[key] = payloads_.size();
  payloads_.push_back(std::move(payload));
}

std::string DigestTable(const std::vector<std::string>& payloads) {
  std::string table;
  for (const std::string& bytes : payloads) {
    const std::uint32_t digest =
        PayloadDigest(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Four bytes per payload, lowest first: 0x11223344 is stored as 44 33 22 11, and the entry of
    // payload i, counted from 0, begins at offset 4 * i.
    for (int b = 0; b < 4; ++b) table += static_cast<char>(digest >> (8 * b) & 0xFF);
  }
  return table;
}

void FakeResources::RecordDigestsLocked() {
  std::vector<std::string> payloads;
  for (int i = 1;; ++i) {
    // Spelled in lower case because index_ is keyed that way. Counting starts at 1 and stops at
    // the first gap: with FILE1, FILE2 and FILE4 the table has two entries.
    const auto found = index_.find("file" + std::to_string(i));
    if (found == index_.end()) break;
    payloads.push_back(payloads_[found->second]->bytes);
  }
  // Goes through AddLocked and not Add, which would lock the mutex a second time and set
  // digestsGiven_, so that later lookups would no longer refresh the table.
  AddLocked(kPayloadDigestsName, DigestTable(payloads));
}

int FakeResources::FindCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finds_;
}

FakeResources::Payload* FakeResources::ByHandle(Handle h, Handle base) {
  // A handle is base + slot + 1. With three payloads and kLoadedBase, 0x10003 is slot 2, while
  // 0x10004 and a bare 3 are refused. Testing h against base first keeps the difference at 1 or
  // more.
  if (h <= base || h - base > payloads_.size()) return nullptr;
  return payloads_[h - base - 1].get();
}

Handle FakeResources::FindResourceA(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++finds_;
  // Done before the lookup and again at each one, so the table matches payloads added or replaced
  // since the last time.
  if (!digestsGiven_ && Key(name) == Key(kPayloadDigestsName)) RecordDigestsLocked();
  const auto found = index_.find(Key(name));
  if (found == index_.end()) {
    kernel_.SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return kNoHandle;
  }
  // The 1 keeps slot 0 from becoming handle 0, which ByHandle refuses.
  return found->second + 1;
}

std::uint32_t FakeResources::SizeofResource(Handle resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Payload* payload = ByHandle(resource, 0);
  if (!payload) {
    kernel_.SetLastError(kErrorInvalidHandle);
    return 0;
  }
  return static_cast<std::uint32_t>(payload->bytes.size());  // 0 for an empty one, no error
}

Handle FakeResources::LoadResource(Handle resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Payload* payload = ByHandle(resource, 0);
  if (!payload) {
    kernel_.SetLastError(kErrorInvalidHandle);
    return kNoHandle;
  }
  return kLoadedBase + resource;
}

const void* FakeResources::LockResource(Handle loaded) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Payload* payload = ByHandle(loaded, kLoadedBase);
  if (!payload) {
    kernel_.SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  // Points into the stored payload, without a copy, so it stays usable after the lock is released,
  // as long as the payload is not replaced.
  return payload->bytes.data();
}
