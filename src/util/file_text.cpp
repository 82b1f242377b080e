#include "util/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/file_descriptor.h"

namespace vt::util {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

FileReadError os_failure(int error_number) {
  return FileReadError{error_number == ENOENT, os_error_text(error_number)};
}

}  // namespace

Result<FileText, FileReadError> read_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return FileReadError{false, "file name contained an unexpected NUL byte"};
  std::string name(path);
  FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return os_failure(errno);

  // Room for the size a regular file has now and one byte more, so that reading it whole ends
  // with a read of nothing; anything else (or a file that grew) doubles the room as it fills.
  std::size_t capacity = 65536;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  }
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t length = 0;
  while (true) {
    if (length == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.get(), length);
      bytes = std::move(larger);
      capacity *= 2;
    }
    ssize_t count = ::read(file.get(), bytes.get() + length, capacity - length);
    if (count < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  return FileText(std::move(bytes), length);
}

}  // namespace vt::util
