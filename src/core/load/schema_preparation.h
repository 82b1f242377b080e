// What a schema loses before its validator is compiled and its keyword map is walked: values are
// traced as the API exchanges them, so XML serialisation hints and read-only properties (which a
// client never sends) have no keyword coverage of their own.
#pragma once

#include <atomic>
#include <mutex>

#include "json/value.h"
#include "util/kept_by_address.h"

namespace vt::core {

// What the preparing walks learn about the parts the schemas of one load hold shared (see
// json::Value::shared): whether a part has anything to strip, looked through once per part for
// both walks rather than once per schema holding it (a part holding other parts asks for each of
// those).
// Safe to use from several threads at once.
class SharedPartChecks {
 public:
  bool has_xml_object(const json::Value& part);
  bool has_read_only_flag(const json::Value& part);

 private:
  struct Checked {
    explicit Checked(const json::Value& part) : part(part) {}
    json::Value part;                  // held, so that no other part comes to live at its address
    std::atomic<signed char> xml{-1};  // -1: not looked at yet
    std::atomic<signed char> read_only{-1};
  };
  bool check(const json::Value& part, std::atomic<signed char> Checked::*answer,
             bool (*look)(const json::Value&, SharedPartChecks*));
  struct Answers {
    bool xml = false;
    bool read_only = false;
  };
  // Both answers for a shared part: kept, or found by one look through it and kept.
  Answers answers(const json::Value& part);
  Answers look_through(const json::Value& part);

  // Found without a lock (a part's entry is kept until the end, its answers set once each); held
  // to add an entry or an answer.
  std::mutex mutex_;
  util::KeptByAddress<Checked> checked_;
};

// Removes "xml" from the schema object and from every schema reached through "if", "not",
// "then", "else", "contains", "additionalProperties", "items" (an object, or each element),
// "allOf"/"anyOf"/"oneOf" (each element), "properties"/"patternProperties"/"definitions" (each
// member value) and "components" (each member of its "schemas"). Arrays are descended element by
// element. Other members ("$defs", "prefixItems", ...) are left alone, and so is a property that
// happens to be named "xml". With `checks`, what is known of the shared parts is taken from them.
void strip_xml_objects(json::Value& schema, SharedPartChecks* checks = nullptr);

// At every depth, an object whose "properties" is an object loses the properties whose schema is
// an object with "readOnly": true (read directly, not through "$ref"), and their names leave its
// "required" array, the other elements keeping their order.
void strip_read_only_properties(json::Value& schema, SharedPartChecks* checks = nullptr);

}  // namespace vt::core
