/*
 * Validates internationalized hostnames and single A-labels using the IDNA checks that the
 * comments cite from RFC 5891–5893. Each label is decoded to code points and checked against the
 * generated range tables by binary search. A code point outside the PVALID table must pass a
 * contextual rule. Once every label has been read, the Bidi rule is applied across the whole name.
 * read_label accepts plain ASCII, "xn--" Punycode and raw UTF-8 labels, and reports each label's
 * length in ASCII form so the 253-byte limit on the name is measured in that form.
 */
#include "jsonschema/formats/idna.h"

#include <algorithm>
#include <string>
#include <vector>

#include "jsonschema/generated/idna_tables.h"
#include "url/punycode.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::jsonschema::internal {
namespace {

using namespace generated;

using Label = std::vector<char32_t>;

// upper_bound needs the table sorted by first with ranges that do not overlap. It finds the first
// range starting after cp, so only the range before it can contain cp. With ranges [10,20] and
// [30,40], cp 35 lands in [30,40], and cp 25 falls past [10,20] and is rejected.
bool in(const CodeRange* table, std::size_t size, char32_t cp) {
  const CodeRange* end = table + size;
  const CodeRange* it =
      std::upper_bound(table, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != table && cp <= (it - 1)->last;
}

std::uint8_t lookup(const ValuedRange* table, std::size_t size, char32_t cp) {
  const ValuedRange* end = table + size;
  const ValuedRange* it =
      std::upper_bound(table, end, cp, [](char32_t c, const ValuedRange& r) { return c < r.first; });
  // A code point outside every range yields 0.
  return (it != table && cp <= (it - 1)->last) ? (it - 1)->value : 0;
}

std::uint8_t bidi(char32_t cp) { return lookup(kBidiClasses, kBidiClasses_size, cp); }
std::uint8_t joining(char32_t cp) { return lookup(kJoiningTypes, kJoiningTypes_size, cp); }
std::uint8_t script(char32_t cp) { return lookup(kScripts, kScripts_size, cp); }
bool virama(char32_t cp) { return in(kViramas, kViramas_size, cp); }

// The contextual rules of RFC 5892 appendix A for the code point at i.
bool context_allows(const Label& label, std::size_t i) {
  char32_t cp = label[i];
  char32_t before = i > 0 ? label[i - 1] : 0;
  char32_t after = i + 1 < label.size() ? label[i + 1] : 0;
  switch (cp) {
    case 0x200D:  // ZERO WIDTH JOINER
      // A zero width joiner is allowed only directly after a virama.
      return i > 0 && virama(before);
    case 0x200C: {  // ZERO WIDTH NON-JOINER
      if (i > 0 && virama(before)) return true;
      // (L|D) T* ZWNJ T* (R|D)
      std::size_t j = i;
      while (j > 0 && joining(label[j - 1]) == kJoinT) --j;
      if (j == 0 || (joining(label[j - 1]) != kJoinL && joining(label[j - 1]) != kJoinD)) return false;
      std::size_t k = i + 1;
      while (k < label.size() && joining(label[k]) == kJoinT) ++k;
      return k < label.size() && (joining(label[k]) == kJoinR || joining(label[k]) == kJoinD);
    }
    case 0x00B7:  // MIDDLE DOT, only in "l·l"
      // before and after are 0 at the label's edges, so a middle dot at either end is rejected.
      return before == 'l' && after == 'l';
    case 0x0375:  // GREEK LOWER NUMERAL SIGN (KERAIA)
      return i + 1 < label.size() && script(after) == kScriptGreek;
    case 0x05F3:  // HEBREW PUNCTUATION GERESH
    case 0x05F4:  // HEBREW PUNCTUATION GERSHAYIM
      return i > 0 && script(before) == kScriptHebrew;
    case 0x30FB:  // KATAKANA MIDDLE DOT
      return std::any_of(label.begin(), label.end(), [](char32_t c) {
        std::uint8_t s = script(c);
        return s == kScriptHiragana || s == kScriptKatakana || s == kScriptHan;
      });
    default:
      break;
  }
  // Arabic-Indic digits and Extended Arabic-Indic digits may not appear in the same label; each
  // range rejects the label if the other range occurs in it.
  if (cp >= 0x0660 && cp <= 0x0669) {
    return std::none_of(label.begin(), label.end(), [](char32_t c) { return c >= 0x06F0 && c <= 0x06F9; });
  }
  if (cp >= 0x06F0 && cp <= 0x06F9) {
    return std::none_of(label.begin(), label.end(), [](char32_t c) { return c >= 0x0660 && c <= 0x0669; });
  }
  // Any other code point that is not PVALID is disallowed.
  return false;
}

bool is_rtl_label(const Label& label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    std::uint8_t b = bidi(c);
    return b == kBidiR || b == kBidiAL || b == kBidiAN;
  });
}

// RFC 5893 section 2, for a label of a domain name that has right-to-left labels.
bool satisfies_bidi_rule(const Label& label) {
  std::uint8_t first = bidi(label.front());
  std::size_t end = label.size();
  while (end > 0 && bidi(label[end - 1]) == kBidiNSM) --end;
  if (end == 0) return false;
  std::uint8_t last = bidi(label[end - 1]);
  // A right-to-left label may use only the listed classes, must not mix EN with AN, and must end
  // in R, AL, EN or AN.
  if (first == kBidiR || first == kBidiAL) {
    bool en = false, an = false;
    for (char32_t c : label) {
      std::uint8_t b = bidi(c);
      if (b != kBidiR && b != kBidiAL && b != kBidiAN && b != kBidiEN && b != kBidiES && b != kBidiCS &&
          b != kBidiET && b != kBidiON && b != kBidiBN && b != kBidiNSM) {
        return false;
      }
      en = en || b == kBidiEN;
      an = an || b == kBidiAN;
    }
    return !(en && an) && (last == kBidiR || last == kBidiAL || last == kBidiEN || last == kBidiAN);
  }
  // A label starting with anything other than L, R or AL fails.
  if (first != kBidiL) return false;
  for (char32_t c : label) {
    std::uint8_t b = bidi(c);
    if (b != kBidiL && b != kBidiEN && b != kBidiES && b != kBidiCS && b != kBidiET && b != kBidiON &&
        b != kBidiBN && b != kBidiNSM) {
      return false;
    }
  }
  return last == kBidiL || last == kBidiEN;
}

// RFC 5891 section 5.4 checks of one U-label, without the Bidi rule (which depends on the
// whole name).
bool valid_u_label(const Label& label) {
  if (label.empty()) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  // Rejects hyphens at the third and fourth positions, as in "ab--c". Labels with the "xn--"
  // prefix reach this only in decoded form.
  if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
  // A label may not start with a combining mark.
  if (in(kMarks, kMarks_size, label.front())) return false;
  for (std::size_t i = 0; i < label.size(); ++i) {
    char32_t cp = label[i];
    // ASCII letters of either case: names are case-insensitive.
    if ((cp >= 'A' && cp <= 'Z') || in(kPvalid, kPvalid_size, cp)) continue;
    if (!context_allows(label, i)) return false;
  }
  return true;
}

// The U-label form of an A-label: canonical Punycode (it re-encodes to itself) of a label
// that is not all ASCII.
bool decode_a_label(std::string_view label, Label& out) {
  // The minimum of 5 is the four-character prefix plus at least one encoded character; 63 is the
  // label length limit.
  if (label.size() < 5 || label.size() > 63) return false;
  if (!url::punycode_decode(label.substr(4), out)) return false;
  // A decoding that is pure ASCII is rejected, because such a label would be written without
  // Punycode.
  if (std::all_of(out.begin(), out.end(), [](char32_t c) { return c < 0x80; })) return false;
  std::string encoded;
  if (!url::punycode_encode(out, encoded)) return false;
  // Re-encoding must give back the same text apart from ASCII case, so non-canonical encodings
  // fail.
  return util::equal_ignoring_ascii_case(encoded, label.substr(4));
}

bool ldh(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return util::is_ascii_alpha(c) || util::is_ascii_digit(c) || c == '-'; });
}

// One label as text: its U-label form in `out`, its A-label length in `ascii_length`.
bool read_label(std::string_view text, Label& out, std::size_t& ascii_length) {
  // Empty labels fail here, so "a..b" and a name ending in a dot are both rejected.
  if (!util::decode_utf8(text, out) || out.empty()) return false;
  if (std::all_of(out.begin(), out.end(), [](char32_t c) { return c < 0x80; })) {
    ascii_length = text.size();
    if (!ldh(text)) return false;
    // ASCII labels without the ACE prefix are checked directly; prefixed ones are replaced by
    // their decoded code points and checked in that form.
    if (!url::has_ace_prefix(text)) return valid_u_label(out);
    out.clear();
    return decode_a_label(text, out) && valid_u_label(out);
  }
  std::string encoded;
  if (!url::punycode_encode(out, encoded)) return false;
  // For a non-ASCII label, the ASCII length is the Punycode length plus the four-character prefix:
  // 10 encoded characters count as 14.
  ascii_length = encoded.size() + 4;
  return ascii_length <= 63 && valid_u_label(out);
}

bool labels_satisfy_bidi(const std::vector<Label>& labels) {
  bool bidi_name = std::any_of(labels.begin(), labels.end(), is_rtl_label);
  // The Bidi rule is applied to every label only when some label contains an R, AL or AN code
  // point.
  return !bidi_name || std::all_of(labels.begin(), labels.end(), satisfies_bidi_rule);
}

}  // namespace

bool is_valid_a_label(std::string_view label) {
  Label decoded;
  // A lone A-label is treated as a whole name, so the Bidi rule applies to it only if it is
  // right-to-left itself.
  return decode_a_label(label, decoded) && valid_u_label(decoded) &&
         (!is_rtl_label(decoded) || satisfies_bidi_rule(decoded));
}

bool is_valid_idn_hostname(std::string_view name) {
  if (name.empty() || !util::is_valid_utf8(name)) return false;
  // Label separators: '.', and the full stops U+3002, U+FF0E, U+FF61.
  std::vector<Label> labels;
  std::size_t total = 0;
  for (std::size_t start = 0, i = 0;;) {
    std::size_t sep = 0;
    // The end of the name acts as a separator of width 0, so the last label goes through the same
    // code as the others.
    if (i == name.size()) {
      sep = 0;
    } else if (name[i] == '.') {
      sep = 1;
    } else if (name.substr(i, 3) == "\xE3\x80\x82" || name.substr(i, 3) == "\xEF\xBC\x8E" ||
               name.substr(i, 3) == "\xEF\xBD\xA1") {
      sep = 3;
    } else {
      ++i;
      continue;
    }
    Label label;
    std::size_t ascii_length = 0;
    if (!read_label(name.substr(start, i - start), label, ascii_length)) return false;
    labels.push_back(std::move(label));
    // Adds one per separator between labels: labels of lengths 3 and 7 give 3 + 7 + 1 = 11. The
    // three-byte separators also count as one, since the length is measured in ASCII form.
    total += ascii_length + (total ? 1 : 0);
    if (i == name.size()) break;
    // Steps over the separator's bytes so the next label starts after it.
    i += sep;
    start = i;
  }
  return total <= 253 && labels_satisfy_bidi(labels);
}

}  // namespace vt::jsonschema::internal
