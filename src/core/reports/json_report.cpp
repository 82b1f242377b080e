/*
 * Writes the coverage report as compact JSON through JsonSink, a ReportSink that is fed events
 * either by emit_coverage_report or by replaying a ReportValue tree. need_comma_ is the sink's
 * only state: every value and every closing bracket sets it, and every opening bracket and key
 * clears it. That way separate() writes a comma only before a sibling. The write_json_report
 * overloads chain from the clock to the report model to the sink, and json_report_tree sends the
 * same events to a TreeBuilder instead.
 */
#include "core/reports/json_report.h"

#include <charconv>
#include <cmath>

#include "core/reports/report_emit.h"
#include "json/number_format.h"
#include "json/writer.h"

namespace vt::core::reports {

namespace {

// 24 bytes hold any 64-bit integer: at most 20 digits unsigned, or 19 digits and a sign signed.
// result.ptr marks the end of the digits written.
template <typename Integer>
void append_integer(Integer value, std::string& out) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

// A comma goes before every key and every sequence item except the first of its container; a
// value that follows its key needs none.
void JsonSink::separate() {
  if (need_comma_) out_.push_back(',');
}

// The size hint is ignored; compact output needs no lookahead.
void JsonSink::begin_object(std::size_t) {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void JsonSink::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void JsonSink::begin_sequence(SequenceKind, std::size_t) {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void JsonSink::end_sequence() {
  out_.push_back(']');
  need_comma_ = true;
}

// Clearing the flag after the colon keeps the value that follows from getting a comma.
void JsonSink::key(std::string_view key) {
  separate();
  json::write_json_string(key, out_);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonSink::null_value() {
  separate();
  out_ += "null";
  need_comma_ = true;
}

void JsonSink::bool_value(bool value) {
  separate();
  out_ += value ? "true" : "false";
  need_comma_ = true;
}

void JsonSink::int_value(std::int64_t value) {
  separate();
  append_integer(value, out_);
  need_comma_ = true;
}

void JsonSink::uint_value(std::uint64_t value) {
  separate();
  append_integer(value, out_);
  need_comma_ = true;
}

// JSON has no NaN or infinity, so those values are written as null.
void JsonSink::double_value(double value) {
  separate();
  out_ += std::isfinite(value) ? json::format_shortest_double(value) : "null";
  need_comma_ = true;
}

void JsonSink::float_value(float value) {
  separate();
  out_ += std::isfinite(value) ? json::format_shortest_float(value) : "null";
  need_comma_ = true;
}

void JsonSink::string_value(std::string_view value) {
  separate();
  json::write_json_string(value, out_);
  need_comma_ = true;
}

std::string write_json_report(const CoverageReport& report) {
  std::string out;
  out.reserve(128);
  JsonSink sink(out);
  emit_coverage_report(report, sink);
  return out;
}

std::string write_json_report(const CoverageModel& model, WallTime now) {
  return write_json_report(build_report_model(model, now));
}

std::string write_json_report(const CoverageModel& model) {
  return write_json_report(model, wall_clock_now());
}

ReportValue json_report_tree(const CoverageReport& report) {
  TreeBuilder builder;
  emit_coverage_report(report, builder);
  return builder.take();
}

std::string write_report_json(const ReportValue& value) {
  std::string out;
  JsonSink sink(out);
  replay(value, sink);
  return out;
}

}  // namespace vt::core::reports
