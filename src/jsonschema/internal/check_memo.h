// Belongs to the compiler unit (compiler.h).
// What the meta-schema checks of one compile session learned about the parts its schemas hold
// shared (json::Value::shared, such as the definitions that a load's schemas reference): each
// such part is checked once, and every later check that meets it again passes over it.
//
// The meta-schema validator is compiled with its references to its own root wrapped
// (make_memo_ref): a reference whose instance is a shared part looks the part up here, and a
// part known to conform counts as valid without being evaluated again. What a run would have
// seen of it is kept too (the nodes its evaluation entered, the deepest nesting and the most
// references it reached), so a run passes over a part only where evaluating it would hit none of
// the run's limits, and then adds its nodes to the run's count: the outcome and the message of
// every check stay those of a check that evaluates everything.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "json/value.h"
#include "jsonschema/internal/node.h"
#include "util/address_table.h"

namespace vt::jsonschema::internal {

class CheckMemo {
 public:
  // How the part was evaluated: Keyword::is_valid or Keyword::first_error (the two may enter
  // different nodes).
  enum class Mode : std::uint8_t { is_valid = 0, first_error = 1 };

  struct Known {
    json::Value part;         // held, so that its address stays the key
    bool usable = false;      // conforms, and its evaluation was cut short by none of the limits
    std::size_t entered = 0;  // nodes entered, the root node included
    std::size_t depth = 0;    // deepest node nesting met at a reference, counted from the root node's parent
    std::size_t references =
        0;  // most references being followed, met at a reference, the root's one included
  };

  CheckMemo() = default;
  CheckMemo(const CheckMemo&) = delete;
  CheckMemo& operator=(const CheckMemo&) = delete;

  // What is known of the held value at `held`, or null; safe while other threads publish.
  const Known* find(const json::Value* held, Mode mode) const {
    return tables_[static_cast<int>(mode)].find(held, nullptr);
  }
  // Keeps `known` unless another thread published the same part first; either way, the one kept.
  const Known* publish(Known known, Mode mode);

  // Makes `memo` (may be null) the one of the checks run on this thread while it lives.
  class Use {
   public:
    explicit Use(CheckMemo* memo);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    CheckMemo* outer_;
  };

 private:
  std::mutex mutex_;  // publishing
  std::vector<std::unique_ptr<const Known>> known_;
  util::AddressTable<const Known*> tables_[2];
};

// `inner`, a reference that evaluates `root` (the root node of the schema it is compiled in) on
// its instance in every run that starts at `root`, wrapped so that a shared instance is evaluated
// once per memo (see CheckMemo).
KeywordPtr make_memo_ref(KeywordPtr inner, const Node* root);

}  // namespace vt::jsonschema::internal
