/*
 * Turns a class's surface table into the text the interpreter shows: text signatures, entry
 * docstrings with the "--" separator line, the class docstring headed by the constructor's
 * signature, and callable names for error messages. entry_docstring and class_docstring both build
 * on text_signature.
 */
#include "python/binding/surface.h"

namespace vt::python {

namespace {

// Only these three kinds get a signature line; getters and slots keep their plain documentation.
bool has_text_signature(const Entry& entry) {
  return entry.kind == EntryKind::class_method || entry.kind == EntryKind::method ||
         entry.kind == EntryKind::constructor;
}

}  // namespace

std::string text_signature(const Entry& entry) {
  std::string text = "(";
  bool first = true;
  auto separate = [&] {
    if (!first) text += ", ";
    first = false;
  };
  if (entry.kind == EntryKind::class_method) {
    separate();
    text += "$cls";
  } else if (entry.kind != EntryKind::constructor) {
    separate();
    text += "$self";
  }
  // "*" is written once, before the first keyword-only parameter: path, then keyword-only
  // base_path defaulting to "None", gives "($self, path, *, base_path=None)".
  bool keyword_only = false;
  for (const Param& param : entry.params) {
    if (param.keyword_only && !keyword_only) {
      separate();
      text += "*";
      keyword_only = true;
    }
    separate();
    text += param.name;
    if (!param.required()) {
      text += "=";
      text += param.default_text;
    }
  }
  text += ")";
  return text;
}

std::string entry_docstring(const Entry& entry) {
  if (!has_text_signature(entry)) return std::string(entry.doc);
  // A constructor's line carries no name here, because class_docstring puts the class name in
  // front.
  std::string text(entry.kind == EntryKind::constructor ? std::string_view() : entry.name);
  text += text_signature(entry);
  text += "\n--\n\n";
  text += entry.doc;
  return text;
}

std::string class_docstring(const ClassSurface& surface) {
  // The first constructor entry decides; without one, the class docstring is only its
  // documentation.
  for (const Entry& entry : surface.entries) {
    if (entry.kind == EntryKind::constructor) {
      std::string text(surface.name);
      text += entry_docstring(entry);
      text += surface.doc;
      return text;
    }
  }
  return std::string(surface.doc);
}

std::string display_name(const ClassSurface& surface, const Entry& entry) {
  std::string text(surface.name);
  text += ".";
  text += entry.name;
  text += "()";
  return text;
}

}  // namespace vt::python
