#include "core/xml_hints.h"

#include <utility>

namespace vt::core {

DeferredXmlHints::DeferredXmlHints(XmlHints hints) : state_(std::make_shared<State>()) {
  state_->hints = std::move(hints);
  std::call_once(state_->once, [] {});
}

DeferredXmlHints::DeferredXmlHints(json::Value schema, Reader read) : state_(std::make_shared<State>()) {
  state_->schema = std::move(schema);
  state_->read = read;
}

const XmlHints& DeferredXmlHints::get() const {
  static const XmlHints none;
  if (!state_) return none;
  State& state = *state_;
  std::call_once(state.once, [&state] {
    if (state.read != nullptr) state.hints = state.read(state.schema);
    state.schema = json::Value();  // read: no longer needed
  });
  return state.hints;
}

}  // namespace vt::core
