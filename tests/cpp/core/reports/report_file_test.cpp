// Writing a finished report: the whole text whatever its size, over what the file held, and the
// failures with the step that failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/reports/report_file.h"

namespace vt::core::reports {
namespace {

class ReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("vt_report_file_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string path(const char* name) const { return (directory_ / name).string(); }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path directory_;
};

// Texts on both sides of the buffer, each written over a longer one, which must not show through.
TEST_F(ReportFile, WritesTheWholeTextOverWhatTheFileHeld) {
  const std::size_t sizes[] = {0, 1, kReportWriteBuffer - 1, kReportWriteBuffer, 100000};
  for (std::size_t size : sizes) {
    std::ofstream(path("report"), std::ios::binary) << std::string(size + 5000, '#');
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 97) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(write_report_file(path("report"), text), std::nullopt) << size;
    EXPECT_EQ(contents(path("report")), text) << size;
  }
}

TEST_F(ReportFile, CreatesTheFileWithTheUmasksMode) {
  const mode_t previous = ::umask(027);
  std::optional<std::string> failure = write_report_file(path("new"), "{}");
  ::umask(previous);
  ASSERT_EQ(failure, std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat(path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(ReportFile, FailuresNameTheStepThePathAndTheReason) {
  const std::string missing = path("missing/report.json");
  EXPECT_EQ(write_report_file(missing, "{}"),
            "Failed to create file " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(write_report_file(directory_.string(), "{}"),
            "Failed to create file " + directory_.string() + ": Is a directory (os error 21)");
  const std::string with_nul("report\0.json", 12);
  EXPECT_EQ(write_report_file(with_nul, "{}"),
            "Failed to create file " + with_nul + ": file name contained an unexpected NUL byte");
  EXPECT_FALSE(std::filesystem::exists("report"));
}

// A short text fails when the buffer is flushed, a long one on its own write.
TEST_F(ReportFile, AFullDeviceFailsOnTheFlushOrTheWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  const std::string reason = ": No space left on device (os error 28)";
  EXPECT_EQ(write_report_file("/dev/full", std::string(kReportWriteBuffer - 1, 'x')),
            "Failed to flush data to file /dev/full" + reason);
  EXPECT_EQ(write_report_file("/dev/full", std::string(kReportWriteBuffer, 'x')),
            "Failed to write to file /dev/full" + reason);
}

}  // namespace
}  // namespace vt::core::reports
