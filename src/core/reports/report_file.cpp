#include "core/reports/report_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "util/file_descriptor.h"
#include "util/file_text.h"

namespace vt::core::reports {

namespace {

// Writes all of `bytes`, resuming after short writes and interruptions; 0 or the errno.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return EIO;  // no progress and no error: give up rather than spin
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

std::string failure(std::string_view what, std::string_view path, std::string_view reason) {
  std::string message(what);
  message.append(path);
  message.append(": ");
  message.append(reason);
  return message;
}

}  // namespace

std::optional<std::string> write_report_file(std::string_view path, std::string_view text) {
  // The system call would silently cut the name at the first NUL and write somewhere else.
  if (path.find('\0') != std::string_view::npos) {
    return failure("Failed to create file ", path, "file name contained an unexpected NUL byte");
  }
  std::string name(path);
  util::FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return failure("Failed to create file ", path, util::os_error_text(errno));

  // A short text waits in the buffer until the flush, so its failure is reported as one; a long
  // one bypasses the (empty) buffer.
  std::string_view buffered;
  if (text.size() < kReportWriteBuffer) {
    buffered = text;
  } else if (int error = write_all(file.get(), text)) {
    return failure("Failed to write to file ", path, util::os_error_text(error));
  }
  if (int error = write_all(file.get(), buffered)) {
    return failure("Failed to flush data to file ", path, util::os_error_text(error));
  }
  return std::nullopt;
}

}  // namespace vt::core::reports
