// A thread's memo of the answers it last worked out for some texts: a small table with one slot
// per hash of the text, each slot holding the last text of its hash with its answer. Asked again
// for a text still in its slot, it answers without working it out; a text of the same hash takes
// the slot over.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vt::util {

template <typename Answer, std::size_t kSlots>
class RecentByText {
 public:
  // The answer kept for `text`, or `work_out()`'s, then kept.
  template <typename WorkOut>
  const Answer& answer(std::string_view text, WorkOut&& work_out) {
    Slot& slot = slots_[std::hash<std::string_view>{}(text) % kSlots];
    if (!slot.answer || slot.text != text) {
      slot.answer.reset();
      slot.answer.emplace(std::forward<WorkOut>(work_out)());
      slot.text.assign(text);
    }
    return *slot.answer;
  }

 private:
  struct Slot {
    std::string text;
    std::optional<Answer> answer;
  };
  std::array<Slot, kSlots> slots_;
};

}  // namespace vt::util
