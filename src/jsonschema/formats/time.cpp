// Belongs to the format checks unit (formats/checks.h).
// RFC 3339 dates, times and durations.
#include "jsonschema/formats/checks.h"
#include "util/ascii.h"

namespace vt::jsonschema {
namespace {

using util::is_ascii_digit;

// n ASCII digits at s[pos..], as a number; -1 when not all digits.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Also -1 when the digits would run past the end; n is at most 4 in each call, so value cannot
  // overflow.
  if (pos + n > s.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!is_ascii_digit(s[i])) return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// Gregorian rule: 1900 is not a leap year, while 2000 is.
bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; full_date tests that first and only then calls this, through the
  // short-circuit order.
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

bool full_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
  // Year 0000 is accepted and counts as a leap year, since 0 % 400 == 0.
  return y >= 0 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

bool full_time(std::string_view s) {
  // Nine characters is the shortest form, "HH:MM:SSZ", so s[8] below is always in range.
  if (s.size() < 9 || s[2] != ':' || s[5] != ':') return false;
  int h = digits(s, 0, 2), m = digits(s, 3, 2), sec = digits(s, 6, 2);
  // Second 60 passes here and is then checked against the leap-second rule below.
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 60) return false;
  std::size_t i = 8;
  if (s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i >= s.size()) return false;  // the offset is required
  int offset_minutes = 0;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
    offset_minutes = 0;
  } else if ((s[i] == '+' || s[i] == '-') && s.size() - i == 6 && s[i + 3] == ':') {
    int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return false;
    // A '+' offset is ahead of UTC, so it is subtracted below to reach UTC.
    offset_minutes = (oh * 60 + om) * (s[i] == '+' ? 1 : -1);
  } else {
    return false;
  }
  if (sec == 60) {
    // A leap second exists only as the last second of a UTC day.
    int utc = ((h * 60 + m - offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return false;
  }
  return true;
}

}  // namespace

bool is_date(std::string_view s) { return full_date(s); }

bool is_time(std::string_view s) { return full_time(s); }

bool is_date_time(std::string_view s) {
  // The separator at index 10 is 'T' or 't'.
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return false;
  return full_date(s.substr(0, 10)) && full_time(s.substr(11));
}

bool is_duration(std::string_view s) {
  if (s.size() < 2 || s[0] != 'P') return false;
  bool in_time = false, weeks = false;
  int last = -1, count = 0, time_count = 0;
  for (std::size_t i = 1; i < s.size();) {
    if (s[i] == 'T') {
      if (in_time) return false;
      in_time = true;
      // Time units start their order again after the 'T'.
      last = -1;
      ++i;
      continue;
    }
    if (!is_ascii_digit(s[i])) return false;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    if (i == s.size()) return false;  // a number without its unit
    char unit = s[i++];
    if (!in_time && unit == 'W') {
      if (count > 0) return false;  // weeks stand alone
      weeks = true;
      ++count;
      continue;
    }
    // Weeks cannot be combined with any other unit, time units included.
    if (weeks) return false;
    // Units in their only order, none skipped between two present ones.
    std::size_t pos = std::string_view(in_time ? "HMS" : "YMD").find(unit);
    // A 'W' after the 'T', or any letter not in the list, is not found and fails.
    if (pos == std::string_view::npos) return false;
    if (last >= 0 && static_cast<int>(pos) != last + 1) return false;
    last = static_cast<int>(pos);
    ++count;
    time_count += in_time;
  }
  // Needs at least one unit, and a 'T' must be followed by a time unit, so "P", "PT" and "P1YT"
  // fail.
  return count > 0 && (!in_time || time_count > 0);
}

}  // namespace vt::jsonschema
