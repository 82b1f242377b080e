// What Python code sees of a class: its entries (methods, getters, constructor and slots) in
// table order, each with its parameters, documentation, borrow and the annotations of the type
// stub. One table per class (class_tables.h) is the single statement of all this: the binder
// matches arguments against it, the type builder takes member order and docstrings from it, and
// the stub generator writes veldmark_tessaly.pyi from it. No interpreter in here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vt::python {

// What an entry takes of its own object for its whole duration.
enum class BorrowKind { none, shared, exclusive };

struct Param {
  std::string_view name;
  // The default as the text signature shows it ("None", "True", "\"html\""); empty: required.
  std::string_view default_text = {};
  bool keyword_only = false;
  std::string_view annotation = "Any";  // the stub's type of the parameter

  constexpr bool required() const { return default_text.empty(); }
};

enum class EntryKind {
  class_method,  // CoverageMap.from_dict(...)
  method,        // obj.record(...); one without parameters refuses every argument
  getter,        // obj.requests
  constructor,   // Class(...), the type's new-instance slot; its signature heads the class docstring
  call,          // obj(...), the call slot
  await_slot,    // await obj
  iter_slot,     // iter(obj)
  next_slot,     // next(obj)
};

struct Entry {
  EntryKind kind;
  std::string_view name;  // the attribute name; "__new__", "__call__", ... for the slots
  std::span<const Param> params = {};
  std::string_view doc = {};  // the documentation after the text signature, lines joined by "\n"
  BorrowKind borrow = BorrowKind::none;
  std::string_view returns = "None";  // the stub's return type
  // A call slot that collects keyword arguments beyond its parameters instead of refusing them.
  bool extra_keywords = false;
  // A call slot that takes whatever it is given and hands it on untouched.
  bool any_arguments = false;
};

struct ClassSurface {
  std::string_view name;            // the bare class name; __module__ is "builtins"
  std::string_view qualified_name;  // "builtins.<name>"
  std::string_view doc = {};        // after the constructor's signature, when there is one
  std::span<const Entry> entries = {};
};

// The position of the entry called `name`, or entries.size() when there is none.
constexpr std::size_t entry_index(const ClassSurface& surface, std::string_view name) {
  for (std::size_t i = 0; i < surface.entries.size(); ++i) {
    if (surface.entries[i].name == name) return i;
  }
  return surface.entries.size();
}

// The entry's parameters, as the interpreter's text signature shows them: "($self, path, *,
// base_path=None)", "($cls, ...)" for class methods, "(coverage)" for a constructor.
std::string text_signature(const Entry& entry);

// The docstring the interpreter is given: "name(...)\n--\n\n" and the documentation for entries
// with parameters or a method's "($self)"; getters and slots have none of their own (empty).
std::string entry_docstring(const Entry& entry);

// The class docstring: the constructor's signature line ("FlaskPlugin(coverage)\n--\n\n") when
// the class has one, then its documentation.
std::string class_docstring(const ClassSurface& surface);

// "CoverageMap.record()", "FlaskPlugin.__new__()": how binding errors name the callable.
std::string display_name(const ClassSurface& surface, const Entry& entry);

}  // namespace vt::python
