// Matching with ECMA-262 meaning on top of PCRE2: the places where the two engines differ, the
// match budget, hostile subjects, concurrent use, and the "regex" format check.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "regex/regex.h"
#include "test_support.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::regex {
namespace {

struct MatchCase {
  std::string pattern;
  std::string subject;
  bool matches;
};

void expect_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    Result<Regex> re = Regex::compile(c.pattern);
    if (!re) {
      ADD_FAILURE() << "pattern " << c.pattern << ": " << re.message();
      continue;
    }
    EXPECT_EQ(re->search(c.subject), c.matches)
        << "pattern " << c.pattern << " on \"" << c.subject << "\" (PCRE2: " << re->pcre2_pattern() << ")";
  }
}

// ECMA-262 keeps \d and \w to ASCII digits, letters and underscore, while \s takes Unicode white
// space such as no-break space, BOM, line separator and ideographic space. The rows pin both sides
// of each class, so a translation to PCRE2 that widens \d or \w, or narrows \s, fails here.
TEST(RegexMatch, ClassEscapesKeepEcmaMeaning) {
  expect_matches({
      {"^\\d$", "7", true},
      {"^\\d$", "\u0660", false},  // ARABIC-INDIC DIGIT ZERO
      {"^\\d$", "\u07C0", false},  // NKO DIGIT ZERO
      {"^\\D$", "\u0660", true},
      {"^\\d+$", "\u09EA\u09E8", false},
      {"^\\w$", "_", true},
      {"^\\w$", "\u00E9", false},
      {"^\\w$", "\u00AA", false},
      {"^\\W$", "\u00E9", true},
      {"\\wcole", "l'\u00E9cole", false},
      {"\\wcole", "l'ecole", true},
      {"^\\s$", "\u00A0", true},
      {"^\\s$", "\uFEFF", true},
      {"^\\s$", "\u2028", true},
      {"^\\s$", "\u3000", true},
      {"^\\s$", "\v", true},
      {"^\\s$", "\u0085", false},  // NEXT LINE is no ECMA white space
      {"^\\s$", "\u180E", false},
      {"^\\S$", "\uFEFF", false},
      {"^\\S$", "\u2013", true},
      {"^[\\s\\S]$", "\n", true},
      {"^[^\\d\\s]+$", "ab\u0660", true},
  });
}

// In ECMA-262, $ does not match before a trailing newline, and dot stops at \n, \r, U+2028 and
// U+2029 but not at NEXT LINE. A character outside the BMP counts as one character, so ".." fails
// on it and ".{3}" spans "a", that character and "b". [] matches nothing and [^] matches anything,
// newline included. \b uses the ASCII word set, so é counts as non-word.
TEST(RegexMatch, AnchorsDotAndLineTerminators) {
  expect_matches({
      {"^abc$", "abc", true},
      {"^abc$", "abc\n", false},
      {"abc$", "abc\n", false},
      {"^$", "\n", false},
      {"^$", "", true},
      {"^a", "ba", false},
      {"a^", "a", false},
      {"^.$", "\n", false},
      {"^.$", "\r", false},
      {"^.$", "\u2028", false},
      {"^.$", "\u2029", false},
      {"^.$", "\u0085", true},
      {"^.$", "\t", true},
      {"^.$", "\u00E9", true},
      {"^.$", "\xF0\x9F\x98\x80", true},  // one character outside the BMP
      {"^..$", "\xF0\x9F\x98\x80", false},
      {"^.{3}$",
       "a\xF0\x9F\x98\x80"
       "b",
       true},
      {"^[^]$", "\n", true},
      {"[]", "anything", false},
      {"^[]*$", "", true},
      {"", "anything", true},
      {"a|", "", true},
      {"^\\bx", "x", true},
      {"\\bx", "\u00E9x", true},  // é is no word character, so there is a boundary before x
      {"\\Bx", "\u00E9x", false},
      {"a\\b", "a\u00E9", true},
  });
}

// \c takes the letter's code modulo 32 whatever its case: 'J' is 0x4A and 'j' is 0x6A, and both
// leave 10, a newline. A surrogate-pair escape joins into one code point, while a lone surrogate
// can never appear in valid UTF-8 text. The last rows keep the lenient literals: "a{,5}", "x{" and
// a lone "]".
TEST(RegexMatch, EscapesAndNonBmpCharacters) {
  expect_matches({
      {"^\\cJ$", "\n", true},
      {"^\\cj$", "\n", true},
      {"^\\cC$", "\x03", true},
      {"^\\cC$", "\\cC", false},
      {"^\\t$", "\t", true},
      {"^\\t$", "\\t", false},
      {"^\\x41\\u0042$", "AB", true},
      {"a\\0b", std::string("a\0b", 3), true},
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
      {"\\uD83D", "\xF0\x9F\x98\x80", false},  // a lone surrogate matches nothing in UTF-8 text
      {"^\xF0\x9F\x98\x80$", "\xF0\x9F\x98\x80", true},
      {"^\xF0\x9F\x90\xB2*$", "\xF0\x9F\x90\xB2\xF0\x9F\x90\xB2", true},
      {"^\xF0\x9F\x90\xB2*$", "\xF0\x9F\x90\x89", false},
      {"^[\xF0\x9F\x98\x80-\xF0\x9F\x98\x82]$", "\xF0\x9F\x98\x81", true},
      {"^[\xF0\x9F\x98\x80-\xF0\x9F\x98\x82]$", "\xF0\x9F\x98\x83", false},
      {"^[\\uD83D\\uDE00-\\uD83D\\uDE4F]+$", "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F", true},
      {"^[\\uD800-\\uDFFF]$", "\xF0\x9F\x98\x80", false},
      {"^[^a]$", "\xF0\x9F\x98\x80", true},
      {"^a\\.b$", "a.b", true},
      {"^a\\.b$", "axb", false},
      {"^[.]$", "x", false},
      {"^\\-\\/$", "-/", true},
      {"^a{,5}$", "a{,5}", true},
      {"^x{$", "x{", true},
      {"^]$", "]", true},
      {"^[\\b]$", "\b", true},
  });
}

// An ECMA back-reference to a group that holds no capture matches the empty string instead of
// failing. That covers a forward reference, a group that took no part, a reference inside its own
// group, and captures cleared at the start of each repetition. The rows with ten groups show that
// \10 names group 10, not \1 followed by "0".
TEST(RegexMatch, GroupsReferencesAndLookAround) {
  expect_matches({
      {"^(a)\\1$", "aa", true},
      {"^(a)\\1$", "ab", false},
      {"^\\1(a)$", "a", true},        // forward reference: empty
      {"^(?:(a)|b)\\1$", "b", true},  // group that did not take part: empty
      {"^(a)?\\1$", "a", false},
      {"^(a\\1)$", "a", true},  // inside its own group: empty
      {"^(a\\1){2}$", "aa", true},
      {"^(?:\\1b|(a))+$", "aab", true},  // captures are cleared on every round
      {"^(?:(a)|\\1b)+$", "ab", true},   // another alternative: empty
      {"^\\1{1,}(a*)$", "aa", true},
      {"^(?:(a)x)*\\1$", "axaxa", true},
      {"^(?<c>.)\\k<c>$", "\u00E9\u00E9", true},
      {"^(?<c>.)\\k<c>$", "\u00E9e", false},
      {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10$", "abcdefghijj", true},
      {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10$", "abcdefghija0", false},
      {"^(?=.*\\d)(?!.*x).+$", "a1", true},
      {"^(?=.*\\d)(?!.*x).+$", "a1x", false},
      {"(?<=\\$)\\d+", "$42", true},
      {"(?<=\\$)\\d+", "42", false},
      {"(?<!a)b", "ab", false},
      {"(?<!a)b", "cb", true},
      {"^(?=a)*b", "b", true},
      {"^a+?$", "aaa", true},
      {"^(?:ab|a)c$", "ac", true},
      {"^ab|cd$", "abx", true},
      {"^(?:ab|cd)$", "abx", false},
  });
}

// Property escapes are accepted in long and short names, with Script=, sc=, scx= and
// General_Category= prefixes, and as binary properties such as Assigned, ASCII and Any. The last
// rows mix properties with \d and ranges inside plain and negated classes.
TEST(RegexMatch, UnicodeProperties) {
  expect_matches({
      {"^\\p{Letter}+$", "H\u00E9llo\u03C0", true},
      {"^\\p{Letter}+$", "123", false},
      {"\\p{Letter}cole", "l'\u00E9cole", true},
      {"^\\p{digit}+$", "\u09EA\u09E8", true},
      {"^\\p{Nd}+$", "42", true},
      {"^\\p{Lu}$", "a", false},
      {"^\\P{Lu}$", "a", true},
      {"^\\p{Script=Greek}$", "\u03C0", true},
      {"^\\p{sc=Greek}$", "p", false},
      {"^\\p{scx=Grek}$", "\u03C0", true},
      {"^\\p{General_Category=Decimal_Number}$", "5", true},
      {"^\\p{White_Space}$", "\u0085", true},
      {"^\\p{Assigned}$", "a", true},
      {"^\\p{Assigned}$", "\u0378", false},
      {"^\\P{Assigned}$", "\u0378", true},
      {"^\\p{ASCII}+$", "abc~", true},
      {"^\\p{ASCII}$", "\u00E9", false},
      {"^\\p{Any}$", "\n", true},
      {"^[^\\p{L}\\d]$", "a", false},
      {"^[^\\p{L}\\d]$", "5", false},
      {"^[^\\p{L}\\d]$", "-", true},
      {"^[\\p{Lu}\\d]+$", "A1B2", true},
      {"^[a-z\\P{L}]$", "\u00E9", false},
  });
}

// Quantifier bounds above 65535 still count exactly. 70000 a's match a{70000}, and one fewer or
// one more do not. Open and very wide upper bounds keep their meaning too.
TEST(RegexMatch, RepetitionBoundsBeyondPcre2) {
  expect_matches({
      {"^a{70000}$", std::string(70000, 'a'), true},
      {"^a{70000}$", std::string(69999, 'a'), false},
      {"^a{70000}$", std::string(70001, 'a'), false},
      {"^a{0,70000}$", std::string(70000, 'a'), true},
      {"^a{0,70000}$", std::string(70001, 'a'), false},
      {"^a{65536,}$", std::string(65536, 'a'), true},
      {"^a{65536,}$", std::string(65535, 'a'), false},
      {"^[ab]{2,131072}$", "ab", true},
      {"^[ab]{2,131072}$", "a", false},
      {"^a{1,1000000}$", std::string(200000, 'a'), true},
      {"^(?:[xy]{0,70000}z){2}$", "xyzz", true},
  });
  // The same large bound on a capturing group is refused at compile time with this exact message,
  // not matched.
  Result<Regex> capturing = Regex::compile("^(a){70000}$");
  ASSERT_FALSE(capturing.ok());
  EXPECT_EQ(capturing.message(), "repetition bound above 65535 on a capture group");
}

// Syntax errors carry the parser's own message and offset. Errors raised after the pattern parsed
// carry the "cannot compile regular expression:" prefix, which RandomPatternsAreHandled relies on.
TEST(RegexMatch, CompileErrors) {
  EXPECT_EQ(Regex::compile("a**").message(), "nothing to repeat at offset 2");
  EXPECT_EQ(Regex::compile("(?<=a+)b").message(),
            "cannot compile regular expression: lookbehind assertion is not fixed length");
  // Lookbehind alternatives of different fixed lengths are accepted; only an unbounded length is
  // refused.
  EXPECT_TRUE(Regex::compile("(?<=ab|c)d").ok());
  // PCRE2 copies a repeated group once per bound: absurd bounds make the program too large.
  EXPECT_EQ(Regex::compile("^(?:xy){0,4294967295}$").message(),
            "cannot compile regular expression: regular expression is too large");
}

// Nested or overlapping quantifiers make backtracking grow exponentially on these subjects. Every
// row expects false: search() reports no match both when it proves there is none and when it gives
// up on the budget. The last line checks that search_outcome tells the two apart.
TEST(RegexMatch, CatastrophicPatternsStopWithinBudget) {
  // Thirty a's then a 'b': the final 'b' forces ^(a+)+$ to retry every way of splitting the a's
  // before failing.
  const std::string as = std::string(30, 'a') + "b";
  const std::vector<MatchCase> cases = {
      {"^(a+)+$", as, false},
      {"^(a|a)*$", as, false},
      {"^(a|aa)+$", as, false},
      {"(x+x+)+y", std::string(5000, 'x'), false},
      {"^(\\w+\\s?)*$", "An input that ends with a symbol so backtracking explodes!", false},
      {"(.*a){20}", std::string(19, 'a') + std::string(3000, 'b'), false},
  };
  for (const MatchCase& c : cases) {
    Result<Regex> re = Regex::compile(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern;
    EXPECT_EQ(re->search(c.subject), c.matches) << c.pattern;
  }
  EXPECT_EQ(Regex::compile("^(a+)+$")->search_outcome(as), MatchOutcome::BudgetExceeded);
}

// A match_limit of 50 still lets "aaa" match at once, but it cuts off 12 a's plus 'b'. With
// default limits the same pattern settles that subject as NoMatch, so the limit comes from the
// options given to compile.
TEST(RegexMatch, LimitsAreApplied) {
  MatchLimits tiny;
  tiny.match_limit = 50;
  Result<Regex> re = Regex::compile("^(a+)+$", tiny);
  ASSERT_TRUE(re.ok());
  const std::string subject = std::string(12, 'a') + "b";
  EXPECT_EQ(re->search_outcome("aaa"), MatchOutcome::Match);
  EXPECT_EQ(re->search_outcome(subject), MatchOutcome::BudgetExceeded);
  EXPECT_EQ(Regex::compile("^(a+)+$")->search_outcome(subject), MatchOutcome::NoMatch);
}

// A SearchBudget shared across searches counts overruns. Each loop round adds one (the hopeless
// subject), so the budget reports reduced only after the last round. From then on, searches
// through it run under a smaller limit: the moderate subject that settled before now overruns.
// Easy subjects are still decided.
TEST(RegexMatch, SharedBudgetShrinksAfterRepeatedOverruns) {
  Result<Regex> re = Regex::compile("^(a+)+$");
  ASSERT_TRUE(re.ok());
  const std::string hopeless = std::string(40, 'a') + "b";
  const std::string moderate = std::string(12, 'a') + "b";  // settles within the full budget only
  SearchBudget budget;
  for (std::uint32_t i = 0; i < SearchBudget::kMaxOverruns; ++i) {
    EXPECT_FALSE(budget.reduced());
    EXPECT_EQ(re->search_outcome(moderate, budget), MatchOutcome::NoMatch);
    EXPECT_EQ(re->search_outcome(hopeless, budget), MatchOutcome::BudgetExceeded);
  }
  EXPECT_TRUE(budget.reduced());
  EXPECT_EQ(re->search_outcome(moderate, budget), MatchOutcome::BudgetExceeded);
  // Two hundred a's still match under the reduced budget, because the first greedy try of a+
  // already reaches the end.
  EXPECT_EQ(re->search_outcome(std::string(200, 'a'), budget), MatchOutcome::Match);
  EXPECT_EQ(re->search_outcome("ab", budget), MatchOutcome::NoMatch);
  // Searches without a budget, or with another one, keep the full limits.
  EXPECT_EQ(re->search_outcome(moderate), MatchOutcome::NoMatch);
  SearchBudget fresh;
  EXPECT_EQ(re->search_outcome(moderate, fresh), MatchOutcome::NoMatch);
}

// With two million characters, ^(a|b)*$ keeps backtracking state for every repetition, so both a
// match and an overrun are accepted. ^a*$ and a$ need no such state and must match outright.
TEST(RegexMatch, LongSubjects) {
  // Deep backtracking state on a long subject: either decided or out of budget, never a crash.
  const std::string long_text(2'000'000, 'a');
  Result<Regex> re = Regex::compile("^(a|b)*$");
  ASSERT_TRUE(re.ok());
  MatchOutcome outcome = re->search_outcome(long_text);
  EXPECT_TRUE(outcome == MatchOutcome::Match || outcome == MatchOutcome::BudgetExceeded);
  EXPECT_TRUE(Regex::compile("^a*$")->search(long_text));
  EXPECT_TRUE(Regex::compile("a$")->search(long_text));
}

// Subjects are checked as UTF-8 before matching. A stray 0xFF yields InvalidSubject even though an
// 'a' follows it, and search() then returns false. A truncated two-byte sequence and an encoded
// surrogate are refused the same way. An empty string_view is a valid empty subject.
TEST(RegexMatch, InvalidUtf8SubjectNeverMatches) {
  Result<Regex> re = Regex::compile("a");
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re->search_outcome("\xFF"
                               "a"),
            MatchOutcome::InvalidSubject);
  EXPECT_FALSE(re->search("a\xC3"));
  EXPECT_FALSE(Regex::compile(".*")->search("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_TRUE(Regex::compile("^$")->search(std::string_view()));
  EXPECT_FALSE(Regex::compile("x")->search(std::string_view()));
}

TEST(RegexMatch, SharedAcrossThreads) {
  Result<Regex> compiled = Regex::compile("^(?<word>[a-z]+)-\\k<word>$");
  ASSERT_TRUE(compiled.ok());
  // Each thread searches through this copy, so every thread runs the same shared compiled code.
  const Regex copy = *compiled;  // copies share the compiled code
  Result<Regex> slow = Regex::compile("^(a+)+$");
  ASSERT_TRUE(slow.ok());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The length cycles from 1 to 7 and the letter from a to z. For i=4 and t=2 the length is
        // 1+6%7=7, giving "eeeeeee". Since 4%3 is 1, the subject is "eeeeeee-eeeeeee".
        std::string word(1 + (i + t) % 7, static_cast<char>('a' + (i % 26)));
        bool same = (i % 3) != 0;
        std::string subject = word + "-" + (same ? word : word + "z");
        if (copy.search(subject) != same) ++wrong;
        // At i = 0, 500, 1000 and 1500, each thread also runs the catastrophic pattern. Its answer
        // must be false, whether by proof or by overrun, while other threads use the fast pattern.
        if (i % 500 == 0 && slow->search(std::string(25, 'a') + "!")) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The JIT code is made at the first search; several threads making that first search together
// must all get the answers a pattern searched on one thread gives, a budget overrun included.
TEST(RegexMatch, FirstSearchFromSeveralThreadsAtOnce) {
  // The expected outcome per pattern covers all four MatchOutcome values the test file names.
  struct Case {
    std::string pattern;
    std::string subject;
    MatchOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"^(?<w>[a-z]+)-\\k<w>$", "abc-abc", MatchOutcome::Match},
      {"^[0-9]{3}$", "12a", MatchOutcome::NoMatch},
      {"x", "\xFF", MatchOutcome::InvalidSubject},
      {"^(a+)+$", std::string(40, 'a') + "!", MatchOutcome::BudgetExceeded},
  };
  constexpr int kThreads = 6;
  // Ten rounds, each compiling new Regex objects, so the first-search race happens again on every
  // round.
  for (int round = 0; round < 10; ++round) {
    std::vector<Regex> fresh;
    for (const Case& c : cases) fresh.push_back(*Regex::compile(c.pattern));
    std::atomic<int> wrong{0};
    test_support::run_at_once(kThreads, [&](int t) {
      for (std::size_t k = 0; k < cases.size(); ++k) {
        // The rotation makes thread t start on case t mod 4. With 6 threads the starts are
        // 0,1,2,3,0,1, so every pattern's first search can come from more than one thread at the
        // same moment.
        std::size_t i =
            (k + static_cast<std::size_t>(t)) % cases.size();  // threads start on different patterns
        if (fresh[i].search_outcome(cases[i].subject) != cases[i].outcome) ++wrong;
      }
    });
    // ASSERT stops at the first bad round, so the message names it.
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
  }
}

// Random mixes of syntax pieces: whatever parses must compile (or fail with a known PCRE2 limit)
// and search without trouble, and the format check must agree with the parser.
TEST(RegexMatch, RandomPatternsAreHandled) {
  // Pieces include unfinished fragments ("(", "[a-", "\\", "\\x4"), stray closers and an invalid
  // byte, so many mixes fail to parse. The rest cover assertions, references to groups that may
  // not exist, and non-BMP text.
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           ".",
                                           "\\d",
                                           "\\W",
                                           "\\s",
                                           "\\b",
                                           "\\B",
                                           "^",
                                           "$",
                                           "[ab]",
                                           "[^a]",
                                           "[a-",
                                           "[]",
                                           "[^]",
                                           "(",
                                           ")",
                                           "(?:",
                                           "(?=",
                                           "(?!",
                                           "(?<=",
                                           "(?<!",
                                           "(?<n>",
                                           "\\k<n>",
                                           "|",
                                           "*",
                                           "+",
                                           "?",
                                           "{2}",
                                           "{1,}",
                                           "{0,2}",
                                           "{",
                                           "}",
                                           "]",
                                           "\\1",
                                           "\\2",
                                           "\\",
                                           "\\u{1F600}",
                                           "\\uD83D",
                                           "\\p{L}",
                                           "\\P{Nd}",
                                           "\xC3\xA9",
                                           "\xF0\x9F\x98\x80",
                                           "\\cJ",
                                           "\\x4",
                                           "-",
                                           ",",
                                           "\\0",
                                           "\xFF"};
  // Subjects include the empty string, a non-BMP character, a run of a's that ends in '!' (which
  // sets off backtracking) and invalid UTF-8.
  const std::vector<std::string> subjects = {"",
                                             "a",
                                             "ab",
                                             "ba\n",
                                             "\xC3\xA9"
                                             "a",
                                             "\xF0\x9F\x98\x80"
                                             "b",
                                             "aaaaaaaaaaaaaaaaaaaaaa!",
                                             "\xFF"};
  // A fixed seed gives the same 5000 patterns on every run, so a failure repeats.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    // Linear congruential step with multiplier 1103515245 and increment 12345, wrapping modulo
    // 2^32 in the unsigned type.
    state = state * 1103515245u + 12345u;
    // The low bits of a power-of-two-modulus generator repeat with short periods, so the lowest 8
    // bits are dropped before taking the remainder.
    return (state >> 8) % bound;
  };
  int parsed = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string pattern;
    // Each pattern joins 1 to 8 pieces, since next(8) yields 0 through 7.
    for (std::uint32_t n = 1 + next(8); n > 0; --n)
      pattern += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
    Result<Regex> re = Regex::compile(pattern);
    // The format check must call a pattern valid exactly when it compiles, or when it fails only
    // with a "cannot compile" error: valid ECMA that PCRE2 cannot run. A parse error must get an
    // invalid verdict.
    EXPECT_EQ(is_valid_ecma_regex(pattern), re.ok() || re.message().rfind("cannot compile", 0) == 0)
        << pattern;
    if (!re) continue;
    ++parsed;
    // Outcomes are ignored; every search must simply return on every subject, invalid ones
    // included.
    for (const std::string& subject : subjects) (void)re->search_outcome(subject);
  }
  // Keeps the mix from drifting so that too few patterns reach the matcher.
  EXPECT_GT(parsed, 500);  // the mix must exercise the matcher, not only the error paths
}

// is_valid_ecma_regex judges ECMA-262 syntax alone. It accepts patterns compile() cannot run, and
// the lenient literals such as "a{" and "]". It refuses PCRE-only syntax (P-named groups,
// comments, inline flags), unknown properties, reversed ranges and invalid UTF-8.
TEST(RegexFormat, ValidAndInvalidPatterns) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"([abc])+\\s+$", true},
      {"(?<name>x)", true},
      {"(?<n>a)\\k<n>", true},
      {"(?<=a+)b", true},  // valid ECMA even though compile() cannot run it
      {"[]", true},
      {"[^]", true},
      {"\\cA", true},
      {"^\\p{Letter}+$", true},
      {"a{", true},
      {"]", true},
      {"^\\d{3}\\-\\d{4}$", true},
      {"", true},
      {"^(abc]", false},
      {"\\a", false},
      {"(?P<name>x)", false},
      {"(?P<n>a)(?P=n)", false},
      {"(?#comment)a", false},
      {"(?i)abc", false},
      {"(?ims)abc", false},
      {"\\p{Nope}", false},
      {"a**", false},
      {"[b-a]", false},
      {"\\", false},
      {"(", false},
      {"a\xFF", false},
  };
  for (const auto& [pattern, valid] : cases) EXPECT_EQ(is_valid_ecma_regex(pattern), valid) << pattern;
}

// The thread keeps recent answers: asked again, in another order, after enough other texts to
// take every kept slot, and for texts too long to keep, the answers stay the same.
TEST(RegexFormat, AnswersStayTheSameWhenAskedAgain) {
  // The 300-character entries test the texts too long to keep, valid and invalid, with the bad
  // character at either end.
  std::vector<std::pair<std::string, bool>> cases = {
      {"^[a-z]+$", true},
      {"^[a-z]+", true},
      {"(a", false},
      {"(a)", true},
      {"[b-a]", false},
      {"[a-b]", true},
      {std::string(300, 'a'), true},
      {std::string(300, 'a') + "(", false},
      {"(" + std::string(300, 'a'), false},
  };
  // Adds 400 short distinct patterns, valid and invalid in turn, so earlier answers are pushed out
  // of any kept slots between passes.
  for (int i = 0; i < 200; ++i) {
    cases.emplace_back("x" + std::to_string(i), true);
    cases.emplace_back("(x" + std::to_string(i), false);
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      // Passes 0 and 2 walk forward and pass 1 walks backward, so each answer is asked in more
      // than one order.
      const auto& [pattern, valid] = cases[pass == 1 ? cases.size() - 1 - k : k];
      EXPECT_EQ(is_valid_ecma_regex(pattern), valid) << pattern << " (pass " << pass << ")";
    }
  }
}

// ---- the JSON Schema Test Suite's regular-expression cases, when the suite is present ----

// Just enough JSON for the suite's files.
struct Json {
  // Only the field that matches kind is filled. A Number keeps no value at all, since the tests
  // never read one.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  std::string text;                                   // String
  std::vector<Json> items;                            // Array
  std::vector<std::pair<std::string, Json>> members;  // Object

  // Linear search that returns the first member with this key, or nullptr when there is none. Any
  // non-object has no members, so it also gives nullptr.
  const Json* get(std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
};

// Recursive-descent reader over a string_view that must outlive it. p_ is the single cursor that
// every helper advances.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  // Succeeds only if a value parsed and nothing but whitespace follows it.
  bool read(Json& out) {
    bool ok = value(out, 0);
    skip();
    return ok && p_ == s_.size();
  }

 private:
  void skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  // substr clamps at the end of the input, so a shorter remainder simply compares unequal and p_
  // does not move.
  bool literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  // Reads exactly four hex digits into v. It fails when fewer than four characters remain or a
  // digit is not hex.
  bool hex4(unsigned& v) {
    if (p_ + 4 > s_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = util::hex_digit_value(s_[p_++]);
      if (digit < 0) return false;
      v = (v << 4) | static_cast<unsigned>(digit);
    }
    return true;
  }
  bool string(std::string& out) {
    ++p_;  // opening quote
    while (p_ < s_.size() && s_[p_] != '"') {
      char c = s_[p_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= s_.size()) return false;
      char e = s_[p_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned v = 0;
          if (!hex4(v)) return false;
          if (v >= 0xD800 && v <= 0xDBFF && s_.substr(p_, 2) == "\\u") {
            p_ += 2;
            unsigned low = 0;
            if (!hex4(low)) return false;
            v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
          }
          util::append_utf8(out, v);
          break;
        }
        default:
          out += e;
      }
    }
    // A string that reaches the end of input with no closing quote is an error.
    if (p_ >= s_.size()) return false;
    ++p_;
    return true;
  }
  // Nesting deeper than 64 levels is refused, which keeps the recursion bounded.
  bool value(Json& out, int depth) {
    if (depth > 64) return false;
    skip();
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '{') {
      out.kind = Json::Object;
      ++p_;
      skip();
      // The comma operator steps past the closing brace and then returns true, for an empty
      // object.
      if (p_ < s_.size() && s_[p_] == '}') return ++p_, true;
      while (true) {
        skip();
        std::string key;
        if (p_ >= s_.size() || s_[p_] != '"' || !string(key)) return false;
        skip();
        if (p_ >= s_.size() || s_[p_++] != ':') return false;
        Json v;
        if (!value(v, depth + 1)) return false;
        out.members.emplace_back(std::move(key), std::move(v));
        skip();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == '}') return ++p_, true;
        return false;
      }
    }
    if (c == '[') {
      out.kind = Json::Array;
      ++p_;
      skip();
      if (p_ < s_.size() && s_[p_] == ']') return ++p_, true;
      while (true) {
        Json v;
        if (!value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        skip();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == ']') return ++p_, true;
        return false;
      }
    }
    if (c == '"') {
      out.kind = Json::String;
      return string(out.text);
    }
    // Comma expressions set the kind and flag and then yield true. For "false", boolean keeps its
    // default of false.
    if (literal("true")) return out.kind = Json::Bool, out.boolean = true, true;
    if (literal("false")) return out.kind = Json::Bool, true;
    // kind keeps its default Null, so only the cursor moves.
    if (literal("null")) return true;
    // A number is any non-empty run of sign, digit, point and exponent characters. The text is
    // only skipped, never checked or stored.
    out.kind = Json::Number;
    std::size_t start = p_;
    while (p_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[p_]) != std::string_view::npos) ++p_;
    return p_ > start;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// "$schema" is always allowed. Any other key outside the list means the schema tests more than the
// pattern, so the case is skipped.
bool only_keys(const Json& schema, std::initializer_list<std::string_view> allowed) {
  for (const auto& [k, v] : schema.members) {
    bool ok = k == "$schema";
    for (std::string_view a : allowed) ok = ok || k == a;
    if (!ok) return false;
  }
  return true;
}

// Either the boolean schema true or an empty object accepts any value.
bool accepts_anything(const Json& subschema) {
  return (subschema.kind == Json::Bool && subschema.boolean) ||
         (subschema.kind == Json::Object && subschema.members.empty());
}

// Runs every suite case whose outcome depends on a regular expression alone. That means a lone
// pattern on a string, a "regex" format check on a string, or one patternProperties pattern that
// must match every key when additionalProperties is false.
TEST(RegexConformance, JsonSchemaTestSuiteCases) {
  const std::string root = std::string(VT_TEST_DATA_DIR) + "/json-schema-test-suite/tests/";
  const std::vector<std::string> files = {
      "draft2020-12/optional/ecmascript-regex.json",
      "draft2020-12/optional/non-bmp-regex.json",
      "draft2020-12/pattern.json",
      "draft2020-12/optional/format/regex.json",
      "draft2020-12/optional/format/ecmascript-regex.json",
      "draft4/optional/ecmascript-regex.json",
      "draft4/pattern.json",
  };
  int checked = 0;
  for (const std::string& name : files) {
    std::ifstream in(root + name, std::ios::binary);
    ASSERT_TRUE(in) << "missing test data: " << root + name;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    Json groups;
    ASSERT_TRUE(JsonReader(text).read(groups)) << name;
    for (const Json& group : groups.items) {
      const Json* schema = group.get("schema");
      const Json* tests = group.get("tests");
      // Groups with a boolean or missing schema have no pattern to test.
      if (schema == nullptr || tests == nullptr || schema->kind != Json::Object) continue;
      const Json* pattern = schema->get("pattern");
      const Json* format = schema->get("format");
      const Json* pattern_properties = schema->get("patternProperties");
      const Json* additional = schema->get("additionalProperties");
      for (const Json& test : tests->items) {
        const Json* data = test.get("data");
        const Json* valid = test.get("valid");
        if (data == nullptr || valid == nullptr) continue;
        std::string where =
            name + ": " + group.get("description")->text + " / " + test.get("description")->text;
        // Only pattern and type may appear, and non-string data is skipped, so the verdict comes
        // from the unanchored search alone.
        if (pattern != nullptr && only_keys(*schema, {"pattern", "type"}) && data->kind == Json::String) {
          Result<Regex> re = Regex::compile(pattern->text);
          ASSERT_TRUE(re.ok()) << where << ": " << re.message();
          EXPECT_EQ(re->search(data->text), valid->boolean) << where;
          ++checked;
        } else if (format != nullptr && format->text == "regex" && only_keys(*schema, {"format"}) &&
                   data->kind == Json::String) {
          EXPECT_EQ(is_valid_ecma_regex(data->text), valid->boolean) << where;
          ++checked;
        } else if (pattern_properties != nullptr && additional != nullptr && additional->kind == Json::Bool &&
                   !additional->boolean && pattern_properties->members.size() == 1 &&
                   accepts_anything(pattern_properties->members[0].second) && data->kind == Json::Object) {
          Result<Regex> re = Regex::compile(pattern_properties->members[0].first);
          ASSERT_TRUE(re.ok()) << where << ": " << re.message();
          bool all = true;
          for (const auto& [key, v] : data->members) all = all && re->search(key);
          EXPECT_EQ(all, valid->boolean) << where;
          ++checked;
        }
      }
    }
  }
  // Every case of these files that tests a pattern alone; fewer means files or cases went missing.
  EXPECT_EQ(checked, 178);
}

}  // namespace
}  // namespace vt::regex
