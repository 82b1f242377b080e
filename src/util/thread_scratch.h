// The lists a thread keeps from one use to the next (a load makes many small schemas, layouts
// and hydrations one after another): taking them for a use, and emptying them after it, their
// room kept for the next use, unless one large use left more than a bound, which is let go.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vt::util {

// The scratch lists (a `Room` of them) a thread keeps from one use to the next. A use takes one
// of the rooms the thread kept, or a new one when none is left (a use within another one on the
// same thread), and gives it back when it ends, emptied by `Room::give_back()` (which lets go of
// what one large use left past its bounds); the thread keeps up to `Kept` rooms.
template <typename Room, std::size_t Kept = 1>
class ThreadScratch {
 public:
  ThreadScratch() {
    std::vector<std::unique_ptr<Room>>& kept = kept_rooms();
    if (kept.empty()) {
      room_ = std::make_unique<Room>();
    } else {
      room_ = std::move(kept.back());
      kept.pop_back();
    }
  }
  ~ThreadScratch() {
    room_->give_back();
    std::vector<std::unique_ptr<Room>>& kept = kept_rooms();
    if (kept.size() < Kept) kept.push_back(std::move(room_));
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  Room& operator*() const { return *room_; }
  Room* operator->() const { return room_.get(); }

 private:
  static std::vector<std::unique_ptr<Room>>& kept_rooms() {
    thread_local std::vector<std::unique_ptr<Room>> rooms;
    return rooms;
  }

  std::unique_ptr<Room> room_;
};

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
