/*
 * Writes a file in two steps around the caller's own writing: CreateTemporaryBeside opens a new
 * file next to the target, and FinishTemporary flushes, syncs, closes and renames it.
 * FinishTemporary must follow every successful creation, even when the writing failed, because it
 * alone closes the stream and removes the leftover.
 */
#include "imageio/atomic_file.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

#include "imageio/file_system.h"

namespace kest::imageio {
namespace {

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace

ImageOutcome CreateTemporaryBeside(const char* target, ImageFormat format, TemporaryFile* temporary) {
  std::string folder, name;
  SplitFolder(target, &folder, &name);
  // For "out/a.png" in process 4321 the names are "out/.a.png.4321-0.tmp", then "-1" and so on.
  // `temporary->file` must be null on entry, or nothing is created.
  for (int attempt = 0; attempt < 100 && temporary->file == nullptr; ++attempt) {
    temporary->path =
        folder + "." + name + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    temporary->file = CreateNewFile(temporary->path.c_str());
    // Only a taken name is worth another attempt; a missing folder, for one, would fail the same
    // way each time.
    if (temporary->file == nullptr && errno != EEXIST) break;
  }
  if (temporary->file == nullptr) return Fault(ImageFault::kCannotCreate, format, errno);
  return Success(format);
}

ImageOutcome FinishTemporary(TemporaryFile* temporary, const char* target, ImageOutcome written) {
  ImageOutcome outcome = written;
  // SyncFile works below the stdio buffer, so what is still buffered has to be pushed out first.
  if (outcome.fault == ImageFault::kNone && std::fflush(temporary->file) != 0) {
    outcome = Fault(ImageFault::kWriteFailed, written.format, errno);
  }
  if (outcome.fault == ImageFault::kNone) {
    const int error = SyncFile(temporary->file);
    if (error != 0) outcome = Fault(ImageFault::kWriteFailed, written.format, error);
  }
  // The stream is closed even after a fault, but the first fault is the one reported. Closing
  // comes before the rename because Windows can refuse to move an open file.
  if (std::fclose(temporary->file) != 0 && outcome.fault == ImageFault::kNone) {
    outcome = Fault(ImageFault::kWriteFailed, written.format, errno);
  }
  temporary->file = nullptr;
  if (outcome.fault == ImageFault::kNone) {
    const int error = RenameOver(temporary->path.c_str(), target);
    if (error != 0) outcome = Fault(ImageFault::kCannotRename, written.format, error);
  }
  if (outcome.fault != ImageFault::kNone) RemoveFile(temporary->path.c_str());
  return outcome;
}

}  // namespace kest::imageio
