/*
 * Implements the ordered report tree. Static factories put one alternative into the variant, and
 * the accessors check that alternative through get_kind. TreeBuilder turns a ReportSink event
 * stream back into one ReportValue, and replay walks a tree emitting the same events, so replaying
 * into a TreeBuilder rebuilds the tree with members and items in stored order. The builder holds
 * raw pointers into its own containers while they are open.
 */
#include "core/reports/report_tree.h"

#include "util/invariant.h"

namespace vt::core::reports {

namespace {

// Variant is deduced const or not, so both accessors share this one check.
template <typename T, typename Variant>
auto& get_kind(Variant& data) {
  auto* value = std::get_if<T>(&data);
  // A wrong kind goes to invariant_failed instead of yielding a default value.
  if (value == nullptr) invariant_failed("Report value of another kind");
  return *value;
}

}  // namespace

ReportValue ReportValue::boolean(bool value) {
  ReportValue result;
  result.data_ = value;
  return result;
}

ReportValue ReportValue::integer(std::int64_t value) {
  ReportValue result;
  result.data_ = value;
  return result;
}

ReportValue ReportValue::unsigned_integer(std::uint64_t value) {
  ReportValue result;
  result.data_ = value;
  return result;
}

ReportValue ReportValue::float64(double value) {
  ReportValue result;
  result.data_ = value;
  return result;
}

// Kept apart from float64 so that a float replays through float_value, not double_value.
ReportValue ReportValue::float32(float value) {
  ReportValue result;
  result.data_ = value;
  return result;
}

ReportValue ReportValue::string(std::string value) {
  ReportValue result;
  result.data_ = std::move(value);
  return result;
}

// The sequence starts empty, and its list or tuple kind is kept so replay can hand it on.
ReportValue ReportValue::sequence(SequenceKind kind) {
  ReportValue result;
  result.data_ = Sequence{kind, {}};
  return result;
}

ReportValue ReportValue::object() {
  ReportValue result;
  result.data_ = Object{};
  return result;
}

bool ReportValue::as_bool() const { return get_kind<bool>(data_); }
std::int64_t ReportValue::as_int() const { return get_kind<std::int64_t>(data_); }
std::uint64_t ReportValue::as_uint() const { return get_kind<std::uint64_t>(data_); }
double ReportValue::as_double() const { return get_kind<double>(data_); }
float ReportValue::as_float() const { return get_kind<float>(data_); }
const std::string& ReportValue::as_string() const { return get_kind<std::string>(data_); }
SequenceKind ReportValue::sequence_kind() const { return get_kind<Sequence>(data_).kind; }
const std::vector<ReportValue>& ReportValue::items() const { return get_kind<Sequence>(data_).items; }
std::vector<ReportValue>& ReportValue::items() { return get_kind<Sequence>(data_).items; }
const std::vector<ReportValue::Member>& ReportValue::members() const {
  return get_kind<Object>(data_).members;
}
std::vector<ReportValue::Member>& ReportValue::members() { return get_kind<Object>(data_).members; }

// Needs an object: on a sequence or scalar, members() fails the invariant rather than this
// returning nullptr. With duplicate keys the first member wins.
const ReportValue* ReportValue::find(std::string_view key) const {
  for (const Member& member : members()) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

void TreeBuilder::add(ReportValue value) { open(std::move(value)); }

// With nothing open, the value becomes the root and replaces any earlier one. Otherwise it is
// appended to the innermost open container, and the returned pointer addresses the element just
// placed.
ReportValue* TreeBuilder::open(ReportValue value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  ReportValue& container = *open_.back();
  if (container.kind() == ReportValue::Kind::object) {
    auto& members = container.members();
    // The key is moved and then cleared so the next member cannot reuse it; a value with no
    // preceding key() gets an empty name.
    members.emplace_back(std::move(pending_key_), std::move(value));
    pending_key_.clear();
    return &members.back().second;
  }
  // open_ holds only objects and sequences, so any non-object here is a sequence.
  auto& items = container.items();
  items.push_back(std::move(value));
  return &items.back();
}

void TreeBuilder::begin_object(std::size_t size_hint) {
  ReportValue* object = open(ReportValue::object());
  // The hint only reserves capacity; it does not limit the member count.
  object->members().reserve(size_hint);
  // The pointer stays valid because, with properly nested events, the parent vector gains no
  // element until this container is closed.
  open_.push_back(object);
}

void TreeBuilder::end_object() { open_.pop_back(); }

void TreeBuilder::begin_sequence(SequenceKind kind, std::size_t size) {
  ReportValue* sequence = open(ReportValue::sequence(kind));
  sequence->items().reserve(size);
  open_.push_back(sequence);
}

void TreeBuilder::end_sequence() { open_.pop_back(); }
// Copies the text, since the view may not outlive the call.
void TreeBuilder::key(std::string_view key) { pending_key_.assign(key); }
void TreeBuilder::null_value() { add(ReportValue()); }
void TreeBuilder::bool_value(bool value) { add(ReportValue::boolean(value)); }
void TreeBuilder::int_value(std::int64_t value) { add(ReportValue::integer(value)); }
void TreeBuilder::uint_value(std::uint64_t value) { add(ReportValue::unsigned_integer(value)); }
void TreeBuilder::double_value(double value) { add(ReportValue::float64(value)); }
void TreeBuilder::float_value(float value) { add(ReportValue::float32(value)); }
void TreeBuilder::string_value(std::string_view value) { add(ReportValue::string(std::string(value))); }

// Moves the root out and resets every field, so the builder can start a fresh tree and keeps no
// pointers into the returned one.
ReportValue TreeBuilder::take() {
  ReportValue result = std::move(root_);
  root_ = ReportValue();
  open_.clear();
  pending_key_.clear();
  return result;
}

// Recurses depth-first; the sizes passed to begin_object and begin_sequence are exact counts here,
// not estimates.
void replay(const ReportValue& value, ReportSink& sink) {
  switch (value.kind()) {
    case ReportValue::Kind::null:
      sink.null_value();
      return;
    case ReportValue::Kind::boolean:
      sink.bool_value(value.as_bool());
      return;
    case ReportValue::Kind::integer:
      sink.int_value(value.as_int());
      return;
    case ReportValue::Kind::unsigned_integer:
      sink.uint_value(value.as_uint());
      return;
    case ReportValue::Kind::float64:
      sink.double_value(value.as_double());
      return;
    case ReportValue::Kind::float32:
      sink.float_value(value.as_float());
      return;
    case ReportValue::Kind::string:
      sink.string_value(value.as_string());
      return;
    case ReportValue::Kind::sequence:
      sink.begin_sequence(value.sequence_kind(), value.items().size());
      for (const ReportValue& item : value.items()) replay(item, sink);
      sink.end_sequence();
      return;
    case ReportValue::Kind::object:
      sink.begin_object(value.members().size());
      // Each key is sent just before its value, in stored order, as ReportSink requires inside an
      // object.
      for (const auto& [key, member] : value.members()) {
        sink.key(key);
        replay(member, sink);
      }
      sink.end_object();
      return;
  }
}

}  // namespace vt::core::reports
