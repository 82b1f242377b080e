// Emptying the lists a thread keeps from one use to the next (a load makes many small schemas,
// layouts and hydrations one after another): their room stays for the next use, unless one large
// use left more than a bound, which is let go.
#pragma once

#include <cstddef>

namespace vt::util {

// Empty, keeping the room unless it holds more than `most` items: a vector's room is judged by
// its capacity, a deque's by its size (a deque's room is not told).
template <typename List>
void empty_keeping_room(List& list, std::size_t most) {
  std::size_t room;
  if constexpr (requires { list.capacity(); }) {
    room = list.capacity();
  } else {
    room = list.size();
  }
  if (room > most) {
    List().swap(list);
  } else {
    list.clear();
  }
}

}  // namespace vt::util
