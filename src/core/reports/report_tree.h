// Report output as a stream of events (ReportSink) or as an ordered tree (ReportValue). The
// emitters that fix each record's key order write to a sink; the JSON writer streams the events
// straight into text, and TreeBuilder collects them into a tree for the Python layer, which turns
// objects into dicts with their members in the stored order. json::Value is not used here: it
// sorts object members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vt::core::reports {

// Sequences are lists, or tuples where the Python form is a tuple (timeline points); JSON writes
// both as arrays.
enum class SequenceKind : std::uint8_t { list = 0, tuple = 1 };

// Receives one value at a time: inside an object a key() precedes every value. Doubles and floats
// are handed over as they are; the receiver decides how non-finite values are shown.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void begin_object(std::size_t size_hint) = 0;
  virtual void end_object() = 0;
  virtual void begin_sequence(SequenceKind kind, std::size_t size) = 0;
  virtual void end_sequence() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void null_value() = 0;
  virtual void bool_value(bool value) = 0;
  virtual void int_value(std::int64_t value) = 0;
  virtual void uint_value(std::uint64_t value) = 0;
  virtual void double_value(double value) = 0;
  virtual void float_value(float value) = 0;
  virtual void string_value(std::string_view value) = 0;
};

class ReportValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    integer,
    unsigned_integer,
    float64,
    float32,
    string,
    sequence,
    object
  };
  using Member = std::pair<std::string, ReportValue>;

  ReportValue() = default;
  static ReportValue boolean(bool value);
  static ReportValue integer(std::int64_t value);
  static ReportValue unsigned_integer(std::uint64_t value);
  static ReportValue float64(double value);
  static ReportValue float32(float value);
  static ReportValue string(std::string value);
  static ReportValue sequence(SequenceKind kind);
  static ReportValue object();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }

  // Accessors of the matching kind only; another kind breaks the caller's invariant.
  bool as_bool() const;
  std::int64_t as_int() const;
  std::uint64_t as_uint() const;
  double as_double() const;
  float as_float() const;
  const std::string& as_string() const;
  SequenceKind sequence_kind() const;
  const std::vector<ReportValue>& items() const;
  std::vector<ReportValue>& items();
  const std::vector<Member>& members() const;
  std::vector<Member>& members();

  // The member under key, or nullptr (a linear search: objects here are small).
  const ReportValue* find(std::string_view key) const;
  // Whether the object has a member under key.
  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  struct Sequence {
    SequenceKind kind = SequenceKind::list;
    std::vector<ReportValue> items;
  };
  struct Object {
    std::vector<Member> members;
  };
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, float, std::string, Sequence,
               Object>
      data_;
};

// Collects the events into one ReportValue.
class TreeBuilder final : public ReportSink {
 public:
  void begin_object(std::size_t size_hint) override;
  void end_object() override;
  void begin_sequence(SequenceKind kind, std::size_t size) override;
  void end_sequence() override;
  void key(std::string_view key) override;
  void null_value() override;
  void bool_value(bool value) override;
  void int_value(std::int64_t value) override;
  void uint_value(std::uint64_t value) override;
  void double_value(double value) override;
  void float_value(float value) override;
  void string_value(std::string_view value) override;

  // The finished value; the builder is empty afterwards.
  ReportValue take();

 private:
  void add(ReportValue value);
  ReportValue* open(ReportValue value);

  ReportValue root_;
  std::vector<ReportValue*> open_;  // containers being filled, innermost last
  std::string pending_key_;
};

// Sends a tree's events to a sink, in stored order.
void replay(const ReportValue& value, ReportSink& sink);

}  // namespace vt::core::reports
