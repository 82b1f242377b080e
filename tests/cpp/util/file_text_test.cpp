// Reading a file whole: every byte of files of any size, files whose size is not known up front,
// and the failures with the operating system's text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "util/file_text.h"

namespace vt::util {
namespace {

class FileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("vt_file_text_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string path(const char* name) const { return (directory_ / name).string(); }

  std::filesystem::path directory_;
};

// Bytes of every value, NUL included, in an order that shows a misplaced block.
std::string bytes_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Around the first buffer a file of unknown size gets, and the size a regular file announces.
TEST_F(FileReading, ReadsEveryByteOfFilesOfAnySize) {
  for (std::size_t size : {0, 1, 65535, 65536, 65537, 300000}) {
    const std::string expected = bytes_of_size(size);
    std::ofstream(path("file"), std::ios::binary | std::ios::trunc) << expected;
    auto read = read_file(path("file"));
    ASSERT_TRUE(read.ok()) << size << ": " << read.error().message;
    EXPECT_EQ(read.value().view(), expected) << size;
  }
}

// A pipe announces no size: the buffer grows while the writer is still writing.
TEST_F(FileReading, ReadsAPipeWhoseSizeIsNotKnown) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const std::string expected = bytes_of_size(200000);
  std::thread writer([&] { std::ofstream(path("pipe"), std::ios::binary) << expected; });
  auto read = read_file(path("pipe"));
  writer.join();
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read.value().view(), expected);
}

// A file of /proc announces the size 0 and still has text.
TEST_F(FileReading, ReadsAFileThatAnnouncesNoBytes) {
  auto read = read_file("/proc/self/status");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_NE(read.value().view().find("Pid:"), std::string_view::npos);
}

TEST_F(FileReading, FailuresSayWhyAndLeaveNoDescriptorOpen) {
  struct Case {
    std::string path;
    bool not_found;
    std::string message;
  };
  const Case cases[] = {
      {path("missing"), true, "No such file or directory (os error 2)"},
      {path("missing/below"), true, "No such file or directory (os error 2)"},
      {directory_.string(), false, "Is a directory (os error 21)"},
      {std::string("file\0name", 9), false, "file name contained an unexpected NUL byte"},
  };
  const std::size_t before = open_descriptors();
  for (const Case& c : cases) {
    auto read = read_file(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().not_found, c.not_found) << c.path;
    EXPECT_EQ(read.error().message, c.message) << c.path;
  }
  std::ofstream(path("file")) << "text";
  ASSERT_TRUE(read_file(path("file")).ok());
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace vt::util
