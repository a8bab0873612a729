/*
 * Implements the file calls and the folder walk on POSIX, passing names through as plain bytes.
 * Most calls are thin wrappers that turn a failure into an errno value. A walk owns its DIR handle
 * from OpenFolderWalk until CloseFolderWalk, and NextFileName filters the entries in between.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "imageio/file_system.h"
#include "imageio/folder_walk.h"

namespace kest::imageio {

std::FILE* OpenFile(const char* name, const char* mode) { return std::fopen(name, mode); }

std::FILE* CreateNewFile(const char* name) {
  // 0666 before the umask, as any newly created file.
  const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    // O_EXCL means this call made the file, so unlinking it removes nobody else's. errno is kept
    // across the cleanup, which could overwrite the reason the caller reads.
    const int error = errno;
    close(descriptor);
    unlink(name);
    errno = error;
  }
  return file;
}

bool IsFolder(std::FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

// fsync does not see the stdio buffer, so the caller has to fflush first.
int SyncFile(std::FILE* file) { return fsync(fileno(file)) == 0 ? 0 : errno; }

int RenameOver(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : errno; }

void RemoveFile(const char* name) { unlink(name); }

int StatFolder(const char* name, bool* folder) {
  struct stat status;
  // stat follows links, so a link to a folder counts as one. `folder` is not set on failure.
  if (stat(name, &status) != 0) return errno;
  *folder = S_ISDIR(status.st_mode);
  return 0;
}

void SplitFolder(const char* name, std::string* folder, std::string* file) {
  const std::string path(name);
  // "a/b.png" splits into "a/" and "b.png"; "b.png" into "" and "b.png". The slash stays with the
  // folder so that plain joining restores the name.
  const std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  *file = slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FolderWalk {
  DIR* folder;
  std::string base;  // the folder's name and '/', for a stat
  std::string path;  // the last entry's full name
};

FolderWalk* OpenFolderWalk(const char* folder, int* error) {
  DIR* open = opendir(folder);
  if (open == nullptr) {
    *error = errno;
    return nullptr;
  }
  FolderWalk* walk = new (std::nothrow) FolderWalk{open, std::string(folder) + "/", ""};
  if (walk == nullptr) {
    // No walk exists to own the handle yet, so it is closed here.
    closedir(open);
    *error = ENOMEM;
  }
  return walk;
}

// A regular file, or a link to one; d_type spares a stat where the file
// system fills it in.
const char* NextFileName(FolderWalk* walk, int* error) {
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every round because the stat below may have set it.
    errno = 0;
    const dirent* entry = readdir(walk->folder);
    if (entry == nullptr) {
      *error = errno;
      return nullptr;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (entry->d_type == DT_REG) return name;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    walk->path = walk->base + name;
    struct stat status;
    // Follows the link, so one that is broken or leads to a folder is passed over.
    if (stat(walk->path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return name;
  }
}

void CloseFolderWalk(FolderWalk* walk) {
  closedir(walk->folder);
  delete walk;
}

}  // namespace kest::imageio
