// Writes the type stub of the module (veldmark_tessaly.pyi) from the class tables, so editors and
// type checkers see the signatures and docstrings the interpreter publishes. Run at build time:
// generate_stub <output file>.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "python/binding/surface.h"
#include "python/classes/class_tables.h"

namespace vt::python {

namespace {

constexpr std::string_view kHeader =
    "# The type stub of the extension module veldmark_tessaly, written at build time from its class\n"
    "# tables. Only CoverageMap is an attribute of the module; the other classes are reached through\n"
    "# the objects a CoverageMap hands out, so they are type_check_only: annotations may name them\n"
    "# (veldmark_tessaly.FlaskPlugin), run-time code cannot import them.\n"
    "from collections.abc import Callable, Generator, Sequence\n"
    "from pathlib import Path\n"
    "from typing import Any, Literal, Never, Self, TypeVar, final, type_check_only\n"
    "\n"
    "from typing_extensions import disjoint_base\n"
    "\n"
    "_T = TypeVar(\"_T\")\n"
    "\n"
    "__all__ = [\"CoverageMap\"]\n";

// A docstring literal at `indent`: lines after the first indented (the interpreter and
// inspect.cleandoc strip that margin), a backslash or a quote that could end the literal escaped.
std::string docstring_literal(std::string_view text, std::string_view indent) {
  std::string out = "\"\"\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"' && (i + 1 == text.size() || text[i + 1] == '"')) {
      out += "\\\"";
    } else if (c == '\n') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] != '\n') out += indent;
    } else {
      out += c;
    }
  }
  out += "\"\"\"";
  return out;
}

std::string parameters(const Entry& entry) {
  std::string out =
      entry.kind == EntryKind::class_method || entry.kind == EntryKind::constructor ? "cls" : "self";
  if (entry.any_arguments) return out + ", *args: Any, **kwargs: Any";
  bool keyword_only = false;
  for (const Param& param : entry.params) {
    if (param.keyword_only && !keyword_only) {
      out += ", *";
      keyword_only = true;
    }
    out += ", ";
    out += param.name;
    out += ": ";
    out += param.annotation;
    if (!param.required()) {
      out += " = ";
      out += param.default_text;
    }
  }
  if (entry.extra_keywords) out += ", **kwargs: Any";
  return out;
}

// The attributes `object` declares writable; a getter of that name is a read-only override.
bool overrides_writable_object_attribute(std::string_view name) {
  return name == "__annotations__" || name == "__dict__" || name == "__doc__" || name == "__module__";
}

void write_entry(std::ostream& out, const Entry& entry) {
  constexpr std::string_view indent = "    ";
  if (entry.kind == EntryKind::class_method) out << indent << "@classmethod\n";
  if (entry.kind == EntryKind::getter) out << indent << "@property\n";
  std::string_view returns = entry.kind == EntryKind::constructor ? std::string_view("Self") : entry.returns;
  out << indent << "def " << entry.name << "(" << parameters(entry) << ") -> " << returns << ":";
  // Read-only at run time, where `object` declares the attribute writable: a deliberate override,
  // said to each checker in its own words.
  constexpr std::string_view kOverride =
      "  # type: ignore[override]  # pyright: ignore[reportIncompatibleVariableOverride]";
  bool read_only_override =
      entry.kind == EntryKind::getter && overrides_writable_object_attribute(entry.name);
  std::string_view note = read_only_override ? kOverride : std::string_view();
  if (entry.doc.empty()) {
    out << " ..." << note << "\n";
  } else {
    out << note << "\n" << indent << indent << docstring_literal(entry.doc, "        ") << "\n";
  }
}

bool has_constructor(const ClassSurface& surface) {
  for (const Entry& entry : surface.entries) {
    if (entry.kind == EntryKind::constructor) return true;
  }
  return false;
}

void write_class(std::ostream& out, const ClassSurface& surface) {
  bool exported = &surface == &tables::kCoverageMap;
  out << "\n";
  if (!exported) out << "@type_check_only\n";
  // Only the classes with a constructor can be subclassed. Their instances carry contents of
  // their own, so no class can derive from one of them and another such class at once.
  out << (has_constructor(surface) ? "@disjoint_base\n" : "@final\n");
  out << "class " << surface.name << ":\n";
  if (!surface.doc.empty()) out << "    " << docstring_literal(surface.doc, "    ") << "\n\n";
  // No constructor: calling the class raises TypeError. A required parameter of the bottom type
  // makes type checkers refuse every call, since no argument can have that type.
  if (!has_constructor(surface)) out << "    def __init__(self, *, _never: Never) -> None: ...\n";
  for (const Entry& entry : surface.entries) write_entry(out, entry);
}

}  // namespace

}  // namespace vt::python

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output .pyi>\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << vt::python::kHeader;
  for (const vt::python::ClassSurface* surface : vt::python::tables::kAllClasses) {
    vt::python::write_class(out, *surface);
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
