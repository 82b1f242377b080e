/*
 * Decodes an XML body into a JSON value shaped by the schema's XML hints. XmlDecoder pulls events
 * from xml::Reader and keeps a stack of Frames, one per open element. Attributes are coerced when
 * an element opens, and its text accumulates. At the end event the frame becomes a scalar, object
 * or array and is attached to its parent. HintIndex resolves each element and attribute to its
 * property key and hint, following renamed members. coerce_xml_text types leaf text from the
 * hint's admitted kinds, or guesses the kind when there is no hint. Malformed XML or invalid UTF-8
 * fails the whole decode.
 */
#include "core/trace/xml_body.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/ascii.h"
#include "util/utf8.h"
#include "util/white_space.h"
#include "xml/reader.h"

namespace vt::core {

namespace {

using jcover::TypeSet;

// ---- Scalars ------------------------------------------------------------------------------

std::optional<std::int64_t> read_integer(std::string_view text) {
  // One leading '+' is dropped because from_chars accepts none; a second one, as in "++1", is
  // refused. Values outside int64 fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decimal floating-point text: optional sign, digits with an optional fraction (at least one
// digit on either side of the point), optional exponent. Texts beyond the double range are not
// finite and so refused; those too small for it read as zero.
std::optional<double> read_finite_double(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t mantissa_start = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && util::is_ascii_digit(static_cast<unsigned char>(text[i]))) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && util::is_ascii_digit(static_cast<unsigned char>(text[i]))) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::size_t mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && util::is_ascii_digit(static_cast<unsigned char>(text[i])))
      ++i, ++exponent_digits;
    // "1e" and "1e+" are refused.
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  // The sign is read separately and applied at the end, so an underflowing negative text gives
  // -0.0.
  std::string_view unsigned_text = text.substr(mantissa_start);
  double value = 0.0;
  auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(),
                                      value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Overflow or underflow: only the all-zero and the tiny read back as a finite value.
    std::string_view mantissa = text.substr(mantissa_start, mantissa_end - mantissa_start);
    // first is the leading nonzero digit. A mantissa like "0.000" has none and reads as zero.
    std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) {
      value = 0.0;
    } else {
      std::size_t point = mantissa.find('.');
      if (point == std::string_view::npos) point = mantissa.size();
      // Decimal exponent of the leading digit: mantissa position plus the written exponent.
      long long magnitude =
          first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
      // For example, "123.4" has magnitude 2 and "0.0012" has -3. The exponent stops growing past
      // a billion, so it cannot overflow.
      long long exponent = 0;
      // The grammar consumed the whole text, so a mantissa that ends early can only be followed by
      // the 'e'.
      if (mantissa_end < text.size()) {
        std::string_view digits = text.substr(mantissa_end + 1);
        bool exponent_negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (char c : digits) {
          exponent = exponent * 10 + (c - '0');
          if (exponent > 1'000'000'000LL) break;
        }
        if (exponent_negative) exponent = -exponent;
      }
      // A leading digit at 10^0 or above means overflow, which is refused: "1e400" gives 0+400.
      // Anything below underflows to zero: "1e-400" gives -400.
      if (magnitude + exponent >= 0) return std::nullopt;
      value = 0.0;
    }
  } else if (error != std::errc() || end != unsigned_text.data() + unsigned_text.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// True only for the text of a plain decimal in int64 range; "1.0" and "1e3" do not qualify.
bool is_int64_text(const std::string& text) {
  std::string_view view = text;
  if (!view.empty() && view.front() == '-') view.remove_prefix(1);
  if (view.empty()) return false;
  for (char c : view) {
    if (!util::is_ascii_digit(static_cast<unsigned char>(c))) return false;
  }
  return read_integer(text).has_value();
}

// The value for an element with neither text nor attributes nor children.
json::Value empty_value(TypeSet types) {
  // The preference is string, then object, then array. No hint (kinds 0), or only other kinds,
  // yields null.
  if (types & jcover::kTypeString) return json::Value::string("");
  if (types & jcover::kTypeObject) return json::Value::object();
  if (types & jcover::kTypeArray) return json::Value::array();
  return json::Value();
}

bool kind_allowed(const json::Value& value, TypeSet types) {
  switch (value.type()) {
    case json::Type::null:
      return types & jcover::kTypeNull;
    case json::Type::boolean:
      return types & jcover::kTypeBoolean;
    case json::Type::number:
      // A number counts as an integer only when its text is a plain int64: 3 qualifies, but 3.5
      // and 3e2 do not.
      return (types & jcover::kTypeNumber) ||
             ((types & jcover::kTypeInteger) && is_int64_text(value.number_text()));
    case json::Type::string:
      return types & jcover::kTypeString;
    case json::Type::object:
      return types & jcover::kTypeObject;
    case json::Type::array:
      // Arrays always count, so attach never wraps an existing array in another array.
      return true;
  }
  return true;
}

// ---- Hints --------------------------------------------------------------------------------

std::string join_path(std::string_view parent, std::string_view step) {
  std::string path;
  path.reserve(parent.size() + 1 + step.size());
  path.append(parent);
  // The root parent is empty, so ("", "id") gives "id" and ("pet", "id") gives "pet/id".
  if (!parent.empty()) path.push_back('/');
  path.append(step);
  return path;
}

// Where a child element or an attribute is looked up and under which key it is stored.
struct Placement {
  std::string key;
  std::string path;
  const XmlHint* hint = nullptr;
};

// Hints are stored under the schema's property keys, documents use the XML names: renamed
// members are found through this index of (parent path, XML local name) -> property. The items
// of an unwrapped array whose items are renamed are found the same way, as their array property.
class HintIndex {
 public:
  explicit HintIndex(const XmlHints& hints) : hints_(hints) {
    for (const auto& [path, hint] : hints) {
      // max_path_ covers every hint, renamed or not.
      max_path_ = std::max(max_path_, path.size());
      if (!hint.name) continue;
      std::string_view property_path = path;
      bool items = false;
      // "pets/[]" describes the items of the array property "pets". Renamed items are indexed
      // under "pets", so each repeated item element lands on that one key.
      if (property_path == "[]" || property_path.ends_with("/[]")) {
        property_path.remove_suffix(property_path.size() == 2 ? 2 : 3);
        items = true;
        if (property_path.empty()) continue;  // the root array has no property
      }
      std::size_t slash = property_path.rfind('/');
      std::string_view parent =
          slash == std::string_view::npos ? std::string_view() : property_path.substr(0, slash);
      std::string_view key =
          slash == std::string_view::npos ? property_path : property_path.substr(slash + 1);
      std::string index_key = lookup_key(parent, xml::local_name(*hint.name));
      // An items hint goes in elements_ even when it is marked as an attribute.
      auto& table = hint.attribute && !items ? attributes_ : elements_;
      auto [it, inserted] = table.try_emplace(std::move(index_key),
                                              Renamed{std::string(key), std::string(property_path), items});
      // Several members renamed alike: the one first in path order wins, whatever the hash order.
      if (!inserted && (it->second.items > items ||
                        (it->second.items == items && std::string_view(it->second.path) > property_path))) {
        it->second = Renamed{std::string(key), std::string(property_path), items};
      }
    }
  }

  const XmlHint* find(const std::string& path) const {
    // No hint path is longer than max_path_, so longer paths are answered without hashing.
    if (path.size() > max_path_) return nullptr;
    auto it = hints_.find(path);
    return it == hints_.end() ? nullptr : &it->second;
  }

  // Paths longer than every hint path cannot hold a hint, nor can any path below them; the
  // decoder stops building them so that deep documents with long names stay cheap.
  std::size_t max_path() const { return max_path_; }

  Placement element(std::string_view parent, std::string_view local) const {
    Placement placement{std::string(local), join_path(parent, local), nullptr};
    const XmlHint* direct = find(placement.path);
    // A direct hint counts only when it is not renamed, or is renamed to this same name. Example:
    // hint "pet/tag" is renamed "label", and element <label> appears inside "pet". "pet/label" has
    // no hint, so the index gives key "tag" and path "pet/tag".
    if (direct != nullptr && (!direct->name || xml::local_name(*direct->name) == local)) {
      placement.hint = direct;
      return placement;
    }
    if (!elements_.empty()) {
      auto it = elements_.find(lookup_key(parent, local));
      if (it != elements_.end()) {
        placement.key = it->second.key;
        placement.path = it->second.path;
        placement.hint = find(placement.path);
        return placement;
      }
    }
    // With no renamed match, the direct hint still applies under the document's own name, even if
    // it is renamed to something else.
    placement.hint = direct;
    return placement;
  }

  Placement attribute(std::string_view parent, std::string_view local) const {
    Placement placement{std::string(local), join_path(parent, local), nullptr};
    const XmlHint* direct = find(placement.path);
    // An element hint at the same path is ignored for attributes.
    if (direct != nullptr && !direct->attribute) direct = nullptr;
    if (direct != nullptr && (!direct->name || xml::local_name(*direct->name) == local)) {
      placement.hint = direct;
      return placement;
    }
    if (!attributes_.empty()) {
      auto it = attributes_.find(lookup_key(parent, local));
      if (it != attributes_.end()) {
        // Only the key moves to the property. The placement path stays the document one, since
        // collect_attributes reads only key and hint.
        placement.key = it->second.key;
        placement.hint = find(it->second.path);
        return placement;
      }
    }
    placement.hint = direct;
    return placement;
  }

 private:
  struct Renamed {
    std::string key;
    std::string path;
    bool items;
  };

  static std::string lookup_key(std::string_view parent, std::string_view name) {
    std::string key;
    key.reserve(parent.size() + 1 + name.size());
    key.append(parent);
    // '\0' separates parent from name, so ("a", "b/c") and ("a/b", "c") stay distinct keys.
    key.push_back('\0');
    key.append(name);
    return key;
  }

  // A reference, so the hints must outlive the index and the decoder.
  const XmlHints& hints_;
  std::size_t max_path_ = 0;
  std::unordered_map<std::string, Renamed> elements_;
  std::unordered_map<std::string, Renamed> attributes_;
};

// ---- Elements -----------------------------------------------------------------------------

using MemberMap = std::map<std::string, json::Value, std::less<>>;

// One element being read. `path` is nullopt below the depth where no hint can exist.
struct Frame {
  // Once a path grows past the longest hint path it becomes nullopt, and it stays nullopt for
  // every descendant.
  std::optional<std::string> path;
  std::string key;                      // where the finished value goes in the parent
  std::optional<std::string> key_path;  // the hint path that placed it there
  bool wrapped = false;
  // When finish merges children in, a child that shares an attribute's key replaces the attribute.
  MemberMap members;  // attributes first, children moved in at the end
  // Elements collected by key; repeats of one key become an array.
  MemberMap children;
  json::Array items;  // the children of a wrapped element
  std::string text;
};

class XmlDecoder {
 public:
  XmlDecoder(std::string_view body, const XmlHints& hints) : reader_(body), index_(hints) {}

  // Prolog events are skipped, and a document with no element gives JSON null. Nothing after the
  // root element closes is read. A reader error gives nullopt.
  std::optional<json::Value> run() {
    while (true) {
      auto event = reader_.next();
      if (!event) return std::nullopt;
      switch (event->kind) {
        case xml::EventKind::eof:
          return json::Value();
        case xml::EventKind::start:
          if (!open_root(*event)) return std::nullopt;
          return read_body();
        case xml::EventKind::empty: {
          // An empty root still gets the root path "", so its hint's kinds apply.
          std::optional<std::string> path = std::string();
          return empty_element(*event, path);
        }
        default:
          break;  // prolog: declaration, comments, processing instructions, doctype, text
      }
    }
  }

 private:
  const XmlHint* hint_at(const std::optional<std::string>& path) const {
    return path ? index_.find(*path) : nullptr;
  }
  // No hint gives 0, which makes coerce_xml_text guess the kind from the text.
  TypeSet types_at(const std::optional<std::string>& path) const {
    const XmlHint* hint = hint_at(path);
    return hint == nullptr ? 0 : hint->types;
  }

  std::optional<std::string> bounded(std::string path) const {
    if (path.size() > index_.max_path()) return std::nullopt;
    return path;
  }

  bool open_root(const xml::Event& event) {
    Frame frame;
    frame.path = std::string();
    return push(std::move(frame), event);
  }

  bool push(Frame frame, const xml::Event& event) {
    const XmlHint* hint = hint_at(frame.path);
    // wrapped makes the element's children into array items, whatever their names.
    frame.wrapped = hint != nullptr && hint->wrapped;
    if (!collect_attributes(event, frame.path, frame.members)) return false;
    stack_.push_back(std::move(frame));
    return true;
  }

  // The placement of a child element of the innermost open element.
  Frame child_frame(std::string_view local) const {
    const Frame& parent = stack_.back();
    Frame child;
    child.key = std::string(local);
    // Below the hint depth, the child keeps its document name and has no path.
    if (!parent.path) return child;
    if (parent.wrapped) {
      // A wrapped parent's children are array items found under "[]". Children of "pets" look up
      // "pets/[]", and children of a wrapped root look up "[]". key_path stays empty because
      // attach puts these children in items.
      child.path = bounded(parent.path->empty() ? std::string("[]") : *parent.path + "/[]");
      return child;
    }
    Placement placement = index_.element(*parent.path, local);
    child.key = std::move(placement.key);
    // Both paths are the property's path, which is the array property for renamed items.
    child.key_path = bounded(placement.path);
    child.path = child.key_path;
    return child;
  }

  std::optional<json::Value> read_body() {
    while (true) {
      auto event = reader_.next();
      if (!event) return std::nullopt;
      switch (event->kind) {
        case xml::EventKind::start: {
          if (!util::is_valid_utf8(event->name)) return std::nullopt;
          Frame child = child_frame(xml::local_name(event->name));
          if (!push(std::move(child), *event)) return std::nullopt;
          break;
        }
        case xml::EventKind::empty: {
          if (!util::is_valid_utf8(event->name)) return std::nullopt;
          Frame child = child_frame(xml::local_name(event->name));
          auto value = empty_element(*event, child.path);
          if (!value) return std::nullopt;
          // Self-closing children are finished at once, without pushing a frame.
          attach(std::move(child.key), child.key_path, std::move(*value));
          break;
        }
        case xml::EventKind::end: {
          Frame frame = std::move(stack_.back());
          stack_.pop_back();
          json::Value value = finish(frame);
          // The root's end returns its value, and decoding stops here.
          if (stack_.empty()) return value;
          attach(std::move(frame.key), frame.key_path, std::move(value));
          break;
        }
        case xml::EventKind::text: {
          if (!util::is_valid_utf8(event->content)) return std::nullopt;
          scratch_.clear();
          if (!xml::unescape(event->content, scratch_)) return std::nullopt;
          // Each text event is trimmed on its own, so text " a " followed by CDATA "b" gives "ab".
          std::string_view trimmed = util::trim_unicode_white_space(scratch_);
          stack_.back().text.append(trimmed);
          break;
        }
        case xml::EventKind::cdata:
          if (!util::is_valid_utf8(event->content)) return std::nullopt;
          // CDATA is kept verbatim, with no unescaping and no trimming.
          stack_.back().text.append(event->content);
          break;
        case xml::EventKind::eof:
          return std::nullopt;  // the first element never ended
        default:
          break;  // comments, processing instructions, declarations
      }
    }
  }

  std::optional<json::Value> empty_element(const xml::Event& event, const std::optional<std::string>& path) {
    MemberMap members;
    if (!collect_attributes(event, path, members)) return std::nullopt;
    // Without attributes, an empty element takes the empty value of its kinds, such as "" when
    // string is admitted.
    if (members.empty()) return empty_value(types_at(path));
    return to_object(std::move(members));
  }

  bool collect_attributes(const xml::Event& event, const std::optional<std::string>& path,
                          MemberMap& members) {
    xml::AttributeCursor cursor(event.content);
    xml::Attribute attribute;
    while (cursor.next(attribute)) {
      if (!util::is_valid_utf8(attribute.name) || !util::is_valid_utf8(attribute.raw_value)) return false;
      std::string value;
      if (!xml::unescape(attribute.raw_value, value)) return false;
      std::string_view local = xml::local_name(attribute.name);
      std::string key(local);
      TypeSet types = 0;
      if (path) {
        Placement placement = index_.attribute(*path, local);
        if (placement.hint != nullptr) {
          key = std::move(placement.key);
          types = placement.hint->types;
        }
      }
      // A later attribute with the same key replaces an earlier one. Without a hint, the value's
      // kind is guessed.
      members.insert_or_assign(std::move(key), coerce_xml_text(value, types));
    }
    return true;
  }

  void attach(std::string key, const std::optional<std::string>& key_path, json::Value value) {
    Frame& parent = stack_.back();
    // A wrapped parent keeps its children in document order, under no key.
    if (parent.wrapped) {
      parent.items.push_back(std::move(value));
      return;
    }
    auto it = parent.children.find(key);
    // A repeated name turns the member into an array: <tag>a</tag><tag>b</tag> gives ["a", "b"],
    // and a third is appended.
    if (it != parent.children.end()) {
      json::Value& existing = it->second;
      if (existing.is_array()) {
        existing.as_array().push_back(std::move(value));
      } else {
        json::Array pair;
        pair.push_back(std::move(existing));
        pair.push_back(std::move(value));
        existing = json::Value::array(std::move(pair));
      }
      return;
    }
    const XmlHint* hint = hint_at(key_path);
    // A first occurrence is wrapped in an array only when the hint admits arrays but not the
    // value's own kind. Kinds {array} turn <tags>x</tags> into ["x"], while kinds {array, string}
    // keep "x".
    if (hint != nullptr && (hint->types & jcover::kTypeArray) && !kind_allowed(value, hint->types)) {
      json::Array single;
      single.push_back(std::move(value));
      value = json::Value::array(std::move(single));
    }
    parent.children.emplace(std::move(key), std::move(value));
  }

  json::Value finish(Frame& frame) {
    // A wrapped element yields only its items; its attributes and text are dropped.
    if (frame.wrapped) return json::Value::array(std::move(frame.items));
    for (auto& [key, value] : frame.children) frame.members.insert_or_assign(key, std::move(value));
    if (frame.members.empty()) {
      // Only a leaf's text is typed by its hint, so kinds {integer} read "42" as 42.
      if (!frame.text.empty()) return coerce_xml_text(frame.text, types_at(frame.path));
      return empty_value(types_at(frame.path));
    }
    // For mixed content, the text goes under "#text" with a guessed kind. <price
    // currency="EUR">12</price> gives {"#text": 12, "currency": "EUR"}.
    if (!frame.text.empty()) frame.members.insert_or_assign("#text", coerce_xml_text(frame.text, 0));
    return to_object(std::move(frame.members));
  }

  // The map's key order carries into the object, so members come out sorted by key, not in
  // document order.
  static json::Value to_object(MemberMap members) {
    json::Object object;
    object.reserve(members.size());
    for (auto& [key, value] : members) object.emplace_back(key, std::move(value));
    return json::Value::object(std::move(object));
  }

  xml::Reader reader_;
  HintIndex index_;
  std::vector<Frame> stack_;
  std::string scratch_;
};

}  // namespace

json::Value coerce_xml_text(std::string_view text, TypeSet types) {
  auto equals = [&](std::string_view word) { return util::equal_ignoring_ascii_case(text, word); };
  // Without hint kinds, the order is true and false in any case, then an int64, then a finite
  // double, else the string. Here "1" is the integer 1, not true.
  if (types == 0) {
    if (equals("true")) return json::Value::boolean(true);
    if (equals("false")) return json::Value::boolean(false);
    if (auto integer = read_integer(text)) return json::Value::number(*integer);
    if (auto number = read_finite_double(text)) return json::Value::number_from_double(*number);
    return json::Value::string(std::string(text));
  }
  if ((types & jcover::kTypeNull) && equals("null")) return json::Value();
  if (types & jcover::kTypeBoolean) {
    // With boolean admitted, "1" and "0" are booleans too, checked before any number.
    if (equals("true") || text == "1") return json::Value::boolean(true);
    if (equals("false") || text == "0") return json::Value::boolean(false);
  }
  const bool string_allowed = types & jcover::kTypeString;
  // Numbers are read only when string is not admitted, so kinds {integer, string} keep "7" as the
  // string "7".
  if ((types & jcover::kTypeInteger) && !string_allowed) {
    if (auto integer = read_integer(text)) return json::Value::number(*integer);
  }
  if ((types & jcover::kTypeNumber) && !string_allowed) {
    if (auto number = read_finite_double(text)) return json::Value::number_from_double(*number);
  }
  // Anything unmatched stays a string, such as "1e3" under kinds {integer}.
  return json::Value::string(std::string(text));
}

std::optional<json::Value> decode_xml_body(std::string_view body, const XmlHints& hints) {
  // nullopt for malformed XML or invalid UTF-8; JSON null when the body holds no element.
  return XmlDecoder(body, hints).run();
}

}  // namespace vt::core
