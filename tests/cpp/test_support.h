// Small helpers shared by the unit tests of several layers.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "json/reader.h"

namespace vt::test_support {

// The JSON text as a value; a test failure (and null) when it does not parse.
inline json::Value parse_json(const std::string& text) {
  auto v = json::parse_json_text(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// The whole file, or nullopt when it cannot be opened (sample files that may be absent).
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
