// Values kept by address: found without a lock while other threads keep more.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/kept_by_address.h"

namespace vt::util {
namespace {

TEST(KeptByAddress, FindsWhatWasKeptThroughEveryGrowth) {
  // Neighbouring addresses (as a vector's elements are) land in neighbouring slots and collide.
  std::vector<int> keys(5000);
  KeptByAddress<std::size_t> kept;
  EXPECT_EQ(kept.find(&keys[0]), nullptr);
  std::vector<std::size_t*> added;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    added.push_back(kept.add(&keys[i], std::make_unique<std::size_t>(i)));
    // Every earlier one is still found, at the address it was kept at.
    if (i % 997 == 0 || i + 1 == keys.size()) {
      for (std::size_t j = 0; j <= i; ++j) ASSERT_EQ(kept.find(&keys[j]), added[j]) << j << " after " << i;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(*kept.find(&keys[i]), i);
  int elsewhere = 0;
  EXPECT_EQ(kept.find(&elsewhere), nullptr);
}

TEST(KeptByAddress, ThreadsFindingAndKeepingAgreeOnOneValuePerKey) {
  // Each thread asks for every key, in its own order, keeping a value where none was found: a
  // key ends with one value, the one every thread was given, and a found value is whole.
  constexpr std::size_t kKeys = 3001;  // prime: each thread's order visits every key
  constexpr unsigned kThreads = 4;
  std::vector<int> keys(kKeys);
  KeptByAddress<std::vector<std::size_t>> kept;
  std::mutex mutex;
  std::vector<std::vector<const std::vector<std::size_t>*>> seen(
      kThreads, std::vector<const std::vector<std::size_t>*>(kKeys));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t n = 0; n < kKeys; ++n) {
        const std::size_t i = (n * (2 * t + 1) + t * 701) % kKeys;
        const std::vector<std::size_t>* value = kept.find(&keys[i]);
        if (value == nullptr) {
          std::lock_guard lock(mutex);
          value = kept.find(&keys[i]);
          if (value == nullptr) value = kept.add(&keys[i], std::make_unique<std::vector<std::size_t>>(64, i));
        }
        seen[t][i] = value;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < kKeys; ++i) {
    const std::vector<std::size_t>* value = kept.find(&keys[i]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, std::vector<std::size_t>(64, i));
    for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][i], value) << "thread " << t << " key " << i;
  }
}

}  // namespace
}  // namespace vt::util
