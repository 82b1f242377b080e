// Searches per second for "pattern" keywords as API schemas write them, compile time, and the
// worst time a catastrophic pattern can take before its budget stops it (the goal: tens of
// milliseconds at most, whatever the subject).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "regex/regex.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed since start, as a fraction.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One pattern and the subjects it is searched against in turn.
struct Case {
  const char* pattern;
  std::vector<std::string> subjects;
};

}  // namespace

int main() {
  const std::vector<Case> typical = {
      {"^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$",
       {"john.doe@example.com", "not an email", "x@y.z"}},
      {"^\\d{4}-\\d{2}-\\d{2}$", {"2024-02-29", "2024-2-29", "yesterday"}},
      {"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$",
       {"123e4567-e89b-12d3-a456-426614174000", "123e4567-e89b-12d3-a456-42661417400"}},
      {"^\\p{Lu}\\p{Ll}+(?: \\p{Lu}\\p{Ll}+)*$", {"Jean Dupont", "\xC3\x89mile Zola", "lower case"}},
      {"[\\s\\S]{0,255}", {std::string(300, 'x')}},
  };
  constexpr int kRounds = 200'000;
  for (const Case& c : typical) {
    Clock::time_point start = Clock::now();
    // Compilation is timed separately from searching.
    vt::Result<vt::regex::Regex> re = vt::regex::Regex::compile(c.pattern);
    double compile_ms = ms_since(start);
    if (!re) {
      std::printf("%s: %s\n", c.pattern, re.message().c_str());
      return 1;
    }
    int matched = 0;
    start = Clock::now();
    // Subject i % size cycles, so with three subjects each one is searched in about a third of the
    // 200,000 rounds; matched counts the searches that found a match.
    for (int i = 0; i < kRounds; ++i) matched += re->search(c.subjects[i % c.subjects.size()]) ? 1 : 0;
    double ms = ms_since(start);
    // Searches per second is rounds divided by the elapsed time converted to seconds.
    std::printf("%-70s compile %.3f ms, %.0f searches/s (%d matched)\n", c.pattern, compile_ms,
                kRounds / (ms / 1000.0), matched);
  }

  // These patterns nest or overlap quantifiers, so backtracking on a failing subject grows
  // explosively; for example, (.*a){20} needs 20 a's, and each subject has only 19.
  const std::vector<Case> catastrophic = {
      {"^(a+)+$", {std::string(30, 'a') + "b", std::string(5000, 'a') + "b"}},
      {"^(\\w+\\s?)*$", {"An input that ends with a symbol so backtracking explodes!"}},
      {"(.*a){20}",
       {std::string(19, 'a') + std::string(3000, 'b'), std::string(19, 'a') + std::string(100'000, 'b')}},
      {"^(a|aa)+$", {std::string(40, 'a') + "b"}},
  };
  for (const Case& c : catastrophic) {
    vt::Result<vt::regex::Regex> re = vt::regex::Regex::compile(c.pattern);
    for (const std::string& subject : c.subjects) {
      Clock::time_point start = Clock::now();
      // The time covers the whole search, including any stop by the budget; the outcome enum is
      // printed as an integer.
      vt::regex::MatchOutcome outcome = re->search_outcome(subject);
      std::printf("%-20s on %7zu bytes: %.2f ms (outcome %d)\n", c.pattern, subject.size(), ms_since(start),
                  static_cast<int>(outcome));
    }
  }
  return 0;
}
