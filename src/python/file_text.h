// Reading a specification file whole as UTF-8 text, and choosing the parse order from its name.
// No interpreter involved.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::python {

struct FileReadError {
  bool not_found = false;  // the file does not exist (FileNotFoundError rather than ValueError)
  std::string message;     // "No such file or directory (os error 2)", "stream did not contain valid UTF-8", ...
};

Result<std::string, FileReadError> read_text_file(std::string_view path);

// The operating system's description of an error number: "{} (os error {})".
std::string os_error_text(int error_number);

// True when the path's final component has the extension "yaml" or "yml" (exactly, lower case):
// such files are read as YAML first, every other file as JSON first.
bool prefers_yaml(std::string_view path);

}  // namespace vt::python
