// Reading a file whole, and the operating system's text for why it failed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::util {

struct FileReadError {
  bool not_found = false;  // the file does not exist (FileNotFoundError rather than ValueError)
  std::string message;     // "No such file or directory (os error 2)", ...
};

// A file's bytes, read straight into one buffer of its own (nothing zero-filled or copied first);
// whether they are UTF-8 is for their reader to tell (parse_spec_file).
class FileText {
 public:
  FileText() = default;
  FileText(std::unique_ptr<char[]> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

Result<FileText, FileReadError> read_file(std::string_view path);

// The operating system's description of an error number: "{} (os error {})".
std::string os_error_text(int error_number);

}  // namespace vt::util
