/*
 * Maps ECMA-262 Unicode property escapes, a lone name or a name=value pair, to the text PCRE2
 * reads inside \p{...}. General_Category and binary properties go through alias tables, while
 * script values are only checked for safe characters. A trial compile tells whether PCRE2 knows a
 * given property text, and property_as_ranges gives a few properties as explicit code point sets.
 * translate.cpp writes pcre2_property's answer into classes and calls value() on it, so every
 * property the parser accepts must map here.
 */
#include "regex/unicode_property.h"

// The width must be defined before pcre2.h is included so the unsuffixed names such as
// pcre2_compile resolve to the 8-bit library, the same width regex.cpp uses.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace vt::regex {

namespace {

// One accepted ECMA spelling and the PCRE2 spelling written in its place.
struct Alias {
  std::string_view ecma;
  std::string_view pcre2;
};

// General_Category values with every alias Unicode lists for them.
constexpr Alias kCategories[] = {
    {"C", "C"},
    {"Other", "C"},
    {"Cc", "Cc"},
    {"Control", "Cc"},
    {"cntrl", "Cc"},
    {"Cf", "Cf"},
    {"Format", "Cf"},
    {"Cn", "Cn"},
    {"Unassigned", "Cn"},
    {"Co", "Co"},
    {"Private_Use", "Co"},
    {"Cs", "Cs"},
    {"Surrogate", "Cs"},
    {"L", "L"},
    {"Letter", "L"},
    {"LC", "LC"},
    {"Cased_Letter", "LC"},
    {"Ll", "Ll"},
    {"Lowercase_Letter", "Ll"},
    {"Lm", "Lm"},
    {"Modifier_Letter", "Lm"},
    {"Lo", "Lo"},
    {"Other_Letter", "Lo"},
    {"Lt", "Lt"},
    {"Titlecase_Letter", "Lt"},
    {"Lu", "Lu"},
    {"Uppercase_Letter", "Lu"},
    {"M", "M"},
    {"Mark", "M"},
    {"Combining_Mark", "M"},
    {"Mc", "Mc"},
    {"Spacing_Mark", "Mc"},
    {"Me", "Me"},
    {"Enclosing_Mark", "Me"},
    {"Mn", "Mn"},
    {"Nonspacing_Mark", "Mn"},
    {"N", "N"},
    {"Number", "N"},
    {"Nd", "Nd"},
    {"Decimal_Number", "Nd"},
    {"digit", "Nd"},
    {"Nl", "Nl"},
    {"Letter_Number", "Nl"},
    {"No", "No"},
    {"Other_Number", "No"},
    {"P", "P"},
    {"Punctuation", "P"},
    {"punct", "P"},
    {"Pc", "Pc"},
    {"Connector_Punctuation", "Pc"},
    {"Pd", "Pd"},
    {"Dash_Punctuation", "Pd"},
    {"Pe", "Pe"},
    {"Close_Punctuation", "Pe"},
    {"Pf", "Pf"},
    {"Final_Punctuation", "Pf"},
    {"Pi", "Pi"},
    {"Initial_Punctuation", "Pi"},
    {"Po", "Po"},
    {"Other_Punctuation", "Po"},
    {"Ps", "Ps"},
    {"Open_Punctuation", "Ps"},
    {"S", "S"},
    {"Symbol", "S"},
    {"Sc", "Sc"},
    {"Currency_Symbol", "Sc"},
    {"Sk", "Sk"},
    {"Modifier_Symbol", "Sk"},
    {"Sm", "Sm"},
    {"Math_Symbol", "Sm"},
    {"So", "So"},
    {"Other_Symbol", "So"},
    {"Z", "Z"},
    {"Separator", "Z"},
    {"Zl", "Zl"},
    {"Line_Separator", "Zl"},
    {"Zp", "Zp"},
    {"Paragraph_Separator", "Zp"},
    {"Zs", "Zs"},
    {"Space_Separator", "Zs"},
};

// ECMA's binary properties (long name, short alias). PCRE2 understands both spellings.
constexpr Alias kBinary[] = {
    {"ASCII_Hex_Digit", "AHex"},
    {"Alphabetic", "Alpha"},
    {"Bidi_Control", "Bidi_C"},
    {"Bidi_Mirrored", "Bidi_M"},
    {"Case_Ignorable", "CI"},
    {"Cased", "Cased"},
    {"Changes_When_Casefolded", "CWCF"},
    {"Changes_When_Casemapped", "CWCM"},
    {"Changes_When_Lowercased", "CWL"},
    {"Changes_When_NFKC_Casefolded", "CWKCF"},
    {"Changes_When_Titlecased", "CWT"},
    {"Changes_When_Uppercased", "CWU"},
    {"Dash", "Dash"},
    {"Default_Ignorable_Code_Point", "DI"},
    {"Deprecated", "Dep"},
    {"Diacritic", "Dia"},
    {"Emoji", "Emoji"},
    {"Emoji_Component", "EComp"},
    {"Emoji_Modifier", "EMod"},
    {"Emoji_Modifier_Base", "EBase"},
    {"Emoji_Presentation", "EPres"},
    {"Extended_Pictographic", "ExtPict"},
    {"Extender", "Ext"},
    {"Grapheme_Base", "Gr_Base"},
    {"Grapheme_Extend", "Gr_Ext"},
    {"Hex_Digit", "Hex"},
    {"IDS_Binary_Operator", "IDSB"},
    {"IDS_Trinary_Operator", "IDST"},
    {"ID_Continue", "IDC"},
    {"ID_Start", "IDS"},
    {"Ideographic", "Ideo"},
    {"Join_Control", "Join_C"},
    {"Logical_Order_Exception", "LOE"},
    {"Lowercase", "Lower"},
    {"Math", "Math"},
    {"Noncharacter_Code_Point", "NChar"},
    {"Pattern_Syntax", "Pat_Syn"},
    {"Pattern_White_Space", "Pat_WS"},
    {"Quotation_Mark", "QMark"},
    {"Radical", "Radical"},
    {"Regional_Indicator", "RI"},
    {"Sentence_Terminal", "STerm"},
    {"Soft_Dotted", "SD"},
    {"Terminal_Punctuation", "Term"},
    {"Unified_Ideograph", "UIdeo"},
    {"Uppercase", "Upper"},
    {"Variation_Selector", "VS"},
    {"White_Space", "space"},
    {"XID_Continue", "XIDC"},
    {"XID_Start", "XIDS"},
    {"ASCII", "ASCII"},
};

// Linear, case-sensitive search over the ECMA spellings only: "Decimal_Number" and "digit" both
// give "Nd", while "letter" gives nothing.
std::optional<std::string_view> category(std::string_view v) {
  for (const Alias& a : kCategories)
    if (a.ecma == v) return a.pcre2;
  return std::nullopt;
}

// Either spelling is accepted and is passed on unchanged, since PCRE2 understands both; for
// example "Alpha" and "Alphabetic" both count.
bool is_binary(std::string_view v) {
  for (const Alias& a : kBinary)
    if (a.ecma == v || a.pcre2 == v) return true;
  return false;
}

// There is no table of scripts here: the value need only be non-empty ASCII letters, digits or
// underscores, so it cannot close or alter the \p{sc:...} it is written into. Whether the script
// exists is settled by PCRE2.
bool is_script_value(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

// A lone name is tried as a category, then Any, then Assigned, then a binary property. Assigned
// becomes "^Cn", a negated category inside \p{}. With a value, gc accepts only categories, and sc
// or scx add a prefix: ("Script", "Greek") gives "sc:Greek".
std::optional<std::string> pcre2_property(std::string_view name, std::string_view value) {
  if (value.empty()) {
    if (auto c = category(name)) return std::string(*c);
    if (name == "Any") return std::string("Any");
    if (name == "Assigned") return std::string("^Cn");
    if (is_binary(name)) return std::string(name);
    return std::nullopt;
  }
  if (name == "General_Category" || name == "gc") {
    if (auto c = category(value)) return std::string(*c);
    return std::nullopt;
  }
  if (!is_script_value(value)) return std::nullopt;
  if (name == "Script" || name == "sc") return "sc:" + std::string(value);
  if (name == "Script_Extensions" || name == "scx") return "scx:" + std::string(value);
  return std::nullopt;
}

// Compiles a pattern of the single escape with the default compile context; any compile error
// counts as unknown, and the code is freed at once.
bool pcre2_knows_property(std::string_view pcre2_text) {
  std::string pattern = "\\p{" + std::string(pcre2_text) + "}";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF,
                                   &error, &offset, nullptr);
  if (code == nullptr) return false;
  pcre2_code_free(code);
  return true;
}

// Only the value-less Any and ASCII have fixed ranges here; every other property gives nullopt and
// is left to PCRE2's \p.
std::optional<CodePointSet> property_as_ranges(std::string_view name, std::string_view value) {
  if (!value.empty()) return std::nullopt;
  if (name == "Any") return CodePointSet::full();
  if (name == "ASCII") return CodePointSet::of_range(0, 0x7F);
  return std::nullopt;
}

}  // namespace vt::regex
