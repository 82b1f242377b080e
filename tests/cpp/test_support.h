// Small helpers shared by the unit tests of several layers.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/reader.h"

namespace vt::test_support {

// The JSON text as a value; a test failure (and null) when it does not parse.
inline json::Value parse_json(const std::string& text) {
  auto v = json::parse_json_text(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// The whole file, or nullopt when it cannot be opened.
inline std::optional<std::string> read_file(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A file of the project's test data, tests/data/<relative>.
inline std::filesystem::path data_path(std::string_view relative) {
  return std::filesystem::path(VT_TEST_DATA_DIR) / relative;
}

// The whole file of tests/data; nullopt and a failure of the test when it cannot be read, since
// the data belongs to the project.
inline std::optional<std::string> read_data(std::string_view relative) {
  const std::filesystem::path path = data_path(relative);
  std::optional<std::string> text = read_file(path.c_str());
  EXPECT_TRUE(text.has_value()) << "missing test data: " << path;
  return text;
}

// A real OpenAPI document: one of tests/data/documents, or a big one. The large real documents
// (Kubernetes, Stripe: about 4 MB each) are not kept in the project but read from the `specs`
// folder of ../shared beside the checkout. Only tests whose full name holds "BigDocument" read
// them: CTest runs those as <test>.big_documents and lists them as not run when the documents are
// absent.
struct DocumentFile {
  std::filesystem::path path;
  std::optional<std::string> text;  // nullopt when it cannot be read
};

inline DocumentFile read_document(std::string_view name, bool big) {
  if (!big) return {data_path("documents") / name, read_data(std::string("documents/") + std::string(name))};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test_name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_NE(test_name.find("BigDocument"), std::string::npos)
      << test_name << " reads a big document: its name must say BigDocument";
  std::filesystem::path path = std::filesystem::path(VT_SHARED_DIR) / "specs" / name;
  std::optional<std::string> text = read_file(path.c_str());
  return {std::move(path), std::move(text)};
}

// Declares `var`, the DocumentFile of `name`. An absent big document skips the test, saying so;
// any other unreadable document fails it.
#define VT_READ_DOCUMENT(var, name, big)                                                            \
  const ::vt::test_support::DocumentFile var = ::vt::test_support::read_document(name, big);        \
  if (!var.text && (big)) GTEST_SKIP() << "NOT RUN: the big document " << var.path << " is absent"; \
  ASSERT_TRUE(var.text.has_value()) << var.path

// Where `actual` departs from `expected`, for a failure message: the lines only `expected` has
// ("-", with its line number) and those only `actual` has ("+", with its line number), up to 80
// of them. Empty when the texts are equal. Past a few million line pairs it shows the lines
// between what both start and end with instead.
inline std::string text_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  auto split = [](const std::string& text) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      lines.push_back(rest.substr(0, end));
    }
    lines.push_back(rest);
    return lines;
  };
  const std::vector<std::string_view> old_lines = split(expected), new_lines = split(actual);
  std::size_t start = 0;
  while (start < old_lines.size() && start < new_lines.size() && old_lines[start] == new_lines[start])
    ++start;
  std::size_t end = 0;
  while (end < old_lines.size() - start && end < new_lines.size() - start &&
         old_lines[old_lines.size() - 1 - end] == new_lines[new_lines.size() - 1 - end]) {
    ++end;
  }
  const std::size_t n = old_lines.size() - start - end, m = new_lines.size() - start - end;
  std::string out;
  std::size_t shown = 0, hidden = 0;
  auto emit = [&](const char* mark, std::size_t line, std::string_view text) {
    if (shown == 80) {
      ++hidden;
      return;
    }
    ++shown;
    out += mark + std::to_string(line + 1) + ": ";
    out += text;
    out += '\n';
  };
  if (n * m <= 4'000'000) {
    // longest[i * (m + 1) + j]: the longest common subsequence of the middles from i and j on.
    std::vector<std::uint32_t> longest((n + 1) * (m + 1), 0);
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        longest[i * (m + 1) + j] =
            old_lines[start + i] == new_lines[start + j]
                ? longest[(i + 1) * (m + 1) + j + 1] + 1
                : std::max(longest[(i + 1) * (m + 1) + j], longest[i * (m + 1) + j + 1]);
      }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && old_lines[start + i] == new_lines[start + j]) {
        ++i, ++j;
      } else if (j == m || (i < n && longest[(i + 1) * (m + 1) + j] >= longest[i * (m + 1) + j + 1])) {
        emit("-", start + i, old_lines[start + i]), ++i;
      } else {
        emit("+", start + j, new_lines[start + j]), ++j;
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) emit("-", start + i, old_lines[start + i]);
    for (std::size_t j = 0; j < m; ++j) emit("+", start + j, new_lines[start + j]);
  }
  if (hidden > 0) out += "... and " + std::to_string(hidden) + " more changed lines\n";
  return out;
}

// Compares `text` with the golden file tests/cpp/<relative>, showing what changed. After an
// intended change, running the tests with VT_UPDATE_GOLDENS=1 in the environment rewrites the
// goldens instead; review their diff before committing it.
inline void expect_golden(const std::string& relative, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(VT_SOURCE_DIR) / "tests" / "cpp" / relative;
  const char* update = std::getenv("VT_UPDATE_GOLDENS");
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    EXPECT_TRUE(out.flush()) << "cannot write " << path;
    return;
  }
  const std::optional<std::string> golden = read_file(path.c_str());
  if (!golden) {
    ADD_FAILURE() << "no golden " << path << " (VT_UPDATE_GOLDENS=1 writes it)";
    return;
  }
  const std::string difference = text_difference(*golden, text);
  if (!difference.empty()) {
    ADD_FAILURE() << path << " differs (VT_UPDATE_GOLDENS=1 rewrites it after an intended change):\n"
                  << difference;
  }
}

// Runs `body(t)` on `count` threads t = 0 .. count - 1, started together: each waits until all
// have started, so that they meet in what they share. Returns once all have finished.
inline void run_at_once(int count, const std::function<void(int)>& body) {
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      started.fetch_add(1);
      while (started.load() < count) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Runs `body` on a new thread whose stack is `stack_bytes` large, as a Python thread started
// after `threading.stack_size(stack_bytes)` would be, and waits for it.
inline void run_on_small_stack(std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace vt::test_support
