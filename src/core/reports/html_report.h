// The HTML report: the whole coverage model as one self-contained page (inline style sheet,
// icons and script; only the web font and the footer links point elsewhere).
#pragma once

#include <string>

#include "core/model.h"
#include "core/reports/report_clock.h"
#include "core/reports/report_options.h"

namespace vt::core::reports {

inline constexpr std::string_view kFeedbackUrl = "https://veldmark.dev/feedback";
inline constexpr std::string_view kProductUrl = "https://veldmark.dev";

// The page, stamped with `now` (shown in UTC). Reads the model only. A broken model (a method
// table out of order, an example entry whose value is not in its schema) stops the call with an
// InvariantError.
std::string write_html_report(const CoverageModel& model, const HtmlReportOptions& options, WallTime now);
// The same, stamped with the real-time clock.
std::string write_html_report(const CoverageModel& model, const HtmlReportOptions& options);

// "2025-03-01T09:05:07Z" and "2025-03-01 09:05:07": UTC, fractions of a second dropped.
std::string html_machine_time(WallTime time);
std::string html_display_time(WallTime time);

}  // namespace vt::core::reports
