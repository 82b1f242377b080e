// An open file descriptor that closes itself.
#pragma once

#include <unistd.h>

namespace vt::util {

class FileDescriptor {
 public:
  // Takes `fd` as ::open returned it: a negative one (a failed open) is never closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Closed on every path; a failure of close itself is not reported (nothing is synced either).
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace vt::util
