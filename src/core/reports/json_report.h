// The JSON report, format "1.0": the report model as one line of compact JSON with fixed key
// order, written straight into text without an intermediate tree.
#pragma once

#include <string>

#include "core/model.h"
#include "core/reports/report_clock.h"
#include "core/reports/report_model.h"
#include "core/reports/report_tree.h"

namespace vt::core::reports {

// Compact JSON text of the events: unsigned and signed integers in decimal; doubles as the
// shortest digits that read back as the same double, floats as the shortest for a float (plain
// notation within the layouts of json/number_format.h, ".0" on whole numbers); null for NaN and
// infinities.
class JsonSink final : public ReportSink {
 public:
  explicit JsonSink(std::string& out) : out_(out) {}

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

 private:
  void separate();

  std::string& out_;
  bool need_comma_ = false;
};

// The JSON text of a report model.
std::string write_json_report(const CoverageReport& report);
// Builds the report model of the coverage model (stamped with `now`) and writes it.
std::string write_json_report(const CoverageModel& model, WallTime now);
std::string write_json_report(const CoverageModel& model);

// The same report as an ordered tree, the form the Python layer turns into a dict.
ReportValue json_report_tree(const CoverageReport& report);

// Compact JSON text of any report tree, by the rules of JsonSink.
std::string write_report_json(const ReportValue& value);

}  // namespace vt::core::reports
