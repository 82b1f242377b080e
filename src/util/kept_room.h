// Emptying the lists a thread keeps from one use to the next (a load makes many small schemas,
// layouts and hydrations one after another): their room stays for the next use, unless one large
// use left more than a bound, which is let go.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace vt::util {

// Empty, keeping the room unless it holds more than `most` items.
template <typename T>
void empty_keeping_room(std::vector<T>& list, std::size_t most) {
  if (list.capacity() > most) {
    std::vector<T>().swap(list);
  } else {
    list.clear();
  }
}

// The same for a deque, judged by its size (a deque's room is not told).
template <typename T>
void empty_keeping_room(std::deque<T>& list, std::size_t most) {
  if (list.size() > most) {
    std::deque<T>().swap(list);
  } else {
    list.clear();
  }
}

}  // namespace vt::util
