#include "imageio/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kest::imageio {

ImageOutcome CreateTemporaryBeside(const char* target, ImageFormat format, TemporaryFile* temporary) {
  const std::string path(target);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary->path =
        folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // 0666 before the umask, as any newly created file.
    descriptor = open(temporary->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) return Fault(ImageFault::kCannotCreate, format, errno);
  temporary->file = fdopen(descriptor, "wb");
  if (temporary->file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(temporary->path.c_str());
    return Fault(ImageFault::kWriteFailed, format, error);
  }
  return Success(format);
}

ImageOutcome FinishTemporary(TemporaryFile* temporary, const char* target, ImageOutcome written) {
  ImageOutcome outcome = written;
  if (outcome.fault == ImageFault::kNone &&
      (std::fflush(temporary->file) != 0 || fsync(fileno(temporary->file)) != 0)) {
    outcome = Fault(ImageFault::kWriteFailed, written.format, errno);
  }
  if (std::fclose(temporary->file) != 0 && outcome.fault == ImageFault::kNone) {
    outcome = Fault(ImageFault::kWriteFailed, written.format, errno);
  }
  temporary->file = nullptr;
  if (outcome.fault == ImageFault::kNone && std::rename(temporary->path.c_str(), target) != 0) {
    outcome = Fault(ImageFault::kCannotRename, written.format, errno);
  }
  if (outcome.fault != ImageFault::kNone) unlink(temporary->path.c_str());
  return outcome;
}

}  // namespace kest::imageio
