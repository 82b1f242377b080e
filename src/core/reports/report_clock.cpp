/*
 * Reads the real-time clock into a WallTime and renders a WallTime as an ISO 8601 UTC text,
 * working out the calendar date with std::chrono from a count of days, so no time-zone setting is
 * consulted.
 */
#include "core/reports/report_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace vt::core::reports {

WallTime wall_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return WallTime{static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::string format_generated_at(WallTime time) {
  using namespace std::chrono;
  // Whole seconds held in the nanosecond field move into the seconds: 1500000000 nanoseconds add
  // one second and leave 500000000.
  const std::int64_t seconds = time.seconds + time.nanoseconds / 1000000000u;
  const std::uint32_t nanoseconds = time.nanoseconds % 1000000000u;
  // Floor division, so instants before the epoch still land on the right calendar day.
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  // For seconds = -1: days 0 and second_of_day -1 become days -1 and 86399, giving
  // 1969-12-31T23:59:59.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                        static_cast<int>(second_of_day % 60));
  std::string text(buffer, static_cast<std::size_t>(n));
  if (nanoseconds != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(nanoseconds));
    // For 250000000 the nine digits "250000000" shrink to "25"; they never shrink to nothing, as
    // the value is not 0 here.
    std::string_view digits(fraction, 9);
    while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
    text.push_back('.');
    text.append(digits);
  }
  text.push_back('Z');
  return text;
}

}  // namespace vt::core::reports
