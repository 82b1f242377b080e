// Writing a finished report to a file, the one writer behind every save method. No interpreter
// involved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::core::reports {

inline constexpr std::size_t kReportWriteBuffer = 8192;

// Creates or truncates the file (mode 0666 before the umask) and writes the text: a text shorter
// than the buffer goes through it and reaches the file on the flush, a longer one is written
// directly. Returns the message of the failure ("Failed to create file {}: {}", "Failed to write
// to file {}: {}", "Failed to flush data to file {}: {}", each with the path as given and the
// operating-system text), or none. A partly written file stays.
std::optional<std::string> write_report_file(std::string_view path, std::string_view text);

}  // namespace vt::core::reports
