/*
 * Implements the file calls and the folder walk on Windows through the wide-character functions.
 * Names come in as bytes, go through WideName, and an empty result is reported as ENOENT or, in
 * RemoveFile, ignored. Failures end as errno values: ErrnoOf translates system errors, while
 * ExplainFailure refines what the C runtime has set. A walk owns its search handle from
 * OpenFolderWalk until CloseFolderWalk.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <new>
#include <string>

#include "imageio/file_system.h"
#include "imageio/folder_walk.h"
#include "imageio/windows_names.h"

namespace kest::imageio {
namespace {

std::wstring WideMode(const char* mode) {
  // Widening char by char is enough because mode strings are ASCII.
  return std::wstring(mode, mode + std::char_traits<char>::length(mode));
}

// The few system errors a file call meets, as the errno values the messages
// are made from.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      // Any other error still has to become nonzero, since callers take 0 as success.
      return EIO;
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The errno values POSIX gives where Windows has none of its own: EISDIR
// for a folder opened as a file (Windows says EACCES), ENOTDIR for a name
// whose folder part is a file (Windows says ENOENT). The messages are then
// those of the other systems.
void ExplainFailure(const std::wstring& wide) {
  // Must run right after the failed call, while errno is still its own. errno is rewritten only
  // when the attributes prove the better reason; otherwise the runtime's value stands.
  const int error = errno;
  if (error == EACCES) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  } else if (error == ENOENT) {
    const std::size_t cut = wide.find_last_of(L"\\/");
    // Without a folder part, or with only a leading separator, there is no parent that could be a
    // file.
    if (cut == std::wstring::npos || cut == 0) return;
    // For "a.txt\b.png" this looks at "a.txt"; if that exists and is no folder, the error becomes
    // ENOTDIR.
    const DWORD attributes = GetFileAttributesW(wide.substr(0, cut).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      errno = ENOTDIR;
  }
}

}  // namespace

std::FILE* OpenFile(const char* name, const char* mode) {
  const std::wstring wide = WideName(name);
  if (wide.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::FILE* file = _wfopen(wide.c_str(), WideMode(mode).c_str());
  if (file == nullptr) ExplainFailure(wide);
  return file;
}

std::FILE* CreateNewFile(const char* name) {
  const std::wstring wide = WideName(name);
  if (wide.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // _O_EXCL makes an existing name fail with EEXIST, _O_BINARY stops newline translation, and
  // _O_NOINHERIT keeps child processes from holding the file open.
  const int descriptor =
      _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    ExplainFailure(wide);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    // The descriptor is closed before the unlink because Windows does not delete a file the
    // runtime holds open. errno is kept across both calls.
    const int error = errno;
    _close(descriptor);
    _wunlink(wide.c_str());
    errno = error;
  }
  return file;
}

bool IsFolder(std::FILE* file) {
  struct _stat64 status;
  return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

// _commit acts on the descriptor, so data still in the stdio buffer has to be flushed beforehand.
int SyncFile(std::FILE* file) { return _commit(_fileno(file)) == 0 ? 0 : errno; }

// rename() on Windows refuses a target that exists; MoveFileEx replaces it.
int RenameOver(const char* from, const char* to) {
  const std::wstring wide_from = WideName(from), wide_to = WideName(to);
  if (wide_from.empty() || wide_to.empty()) return ENOENT;
  // Write-through makes the call return only once the move has reached the disk. Copying is not
  // allowed by these flags, so a move to another volume fails instead of turning into a copy that
  // is not atomic.
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return ErrnoOf(GetLastError());
}

void RemoveFile(const char* name) {
  const std::wstring wide = WideName(name);
  if (!wide.empty()) _wunlink(wide.c_str());
}

int StatFolder(const char* name, bool* folder) {
  const std::wstring wide = WideName(name);
  if (wide.empty()) return ENOENT;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  *folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

void SplitFolder(const char* name, std::string* folder, std::string* file) {
  // In UTF-8 no byte of a character is a '\'.
  const std::string path = IsValidUtf8(name) ? std::string(name) : Utf8Name(WideName(name));
  // Scans back until `cut` is the length of the folder part, separator included: "dir\a.png" gives
  // 4. A drive prefix also ends the scan, so "C:a.png" splits into "C:" and "a.png"; cutting it to
  // nothing would lose the drive.
  std::size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1]) && !(cut == 2 && path[1] == ':')) --cut;
  *folder = path.substr(0, cut);
  *file = path.substr(cut);
}

struct FolderWalk {
  HANDLE search;
  WIN32_FIND_DATAW found;
  bool pending;  // `found` holds an entry not given yet
  bool utf8;     // the folder was named in UTF-8 beyond ASCII
  // Holds the bytes behind the pointer NextFileName returns, so the next entry given overwrites
  // them.
  std::string name;
};

FolderWalk* OpenFolderWalk(const char* folder, int* error) {
  std::wstring pattern = WideName(folder);
  if (pattern.empty()) {
    *error = ENOENT;
    return nullptr;
  }
  // The search takes a pattern, not a folder: "photos" becomes "photos\*", and "photos\" gets no
  // second separator.
  if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  FolderWalk* walk = new (std::nothrow) FolderWalk{};
  if (walk == nullptr) {
    *error = ENOMEM;
    return nullptr;
  }
  walk->search = FindFirstFileW(pattern.c_str(), &walk->found);
  if (walk->search == INVALID_HANDLE_VALUE) {
    // Read before the delete, which could change the thread's last error.
    const DWORD failure = GetLastError();
    delete walk;
    // An empty folder still has "." and "..": no match means no folder.
    *error = failure == ERROR_FILE_NOT_FOUND ? ENOENT : ErrnoOf(failure);
    return nullptr;
  }
  // FindFirstFileW has already delivered an entry; without this mark the first NextFileName would
  // skip it.
  walk->pending = true;
  bool ascii = true;
  for (const char* c = folder; *c != '\0'; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  // An ASCII folder name joins with either encoding, so its entries may use ScriptName's choice. A
  // folder given in non-ASCII UTF-8 needs UTF-8 entries, or the joined name would mix two
  // encodings.
  walk->utf8 = !ascii && IsValidUtf8(folder);
  return walk;
}

const char* NextFileName(FolderWalk* walk, int* error) {
  *error = 0;
  for (;;) {
    if (!walk->pending) {
      if (!FindNextFileW(walk->search, &walk->found)) {
        const DWORD failure = GetLastError();
        // The end of the folder also arrives as a failed call; only other errors are passed on,
        // and `error` stays 0 at the end.
        if (failure != ERROR_NO_MORE_FILES) *error = ErrnoOf(failure);
        return nullptr;
      }
    }
    // Cleared before the filter below, so that passing over an entry fetches the next one instead
    // of testing the same one forever.
    walk->pending = false;
    const DWORD attributes = walk->found.dwFileAttributes;
    // This also drops "." and "..", which carry the directory attribute.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) continue;
    const std::wstring_view name(walk->found.cFileName);
    walk->name = walk->utf8 ? Utf8Name(name) : ScriptName(name);
    return walk->name.c_str();
  }
}

void CloseFolderWalk(FolderWalk* walk) {
  // A search handle is released with FindClose; CloseHandle is not valid for it.
  FindClose(walk->search);
  delete walk;
}

}  // namespace kest::imageio
