// Belongs to the response hooks (response_hooks.h): how they copy and pickle.
//
// A hook never changes, so a copy of it (copy.copy, or copy.deepcopy of a session, a prepared
// request or a response that carries it) is the hook itself, recording into the same map. A map
// cannot be pickled, so a pickled hook names it by a token: the process's own random number, and
// a serial number the hook is given when it is first pickled, under which a process-wide table
// keeps the hook's map for as long as that hook lives. Unpickled in that process while the hook
// lives, the new hook records into the same map; anywhere else (another process, or once the hook
// pickled is gone) the new hook holds None and records nothing.
#include <cstdint>
#include <mutex>
#include <random>
#include <unordered_map>

#include "python/binding/guard.h"
#include "python/capture/readers.h"
#include "python/capture/response_hooks.h"

namespace vt::python {

namespace {

// The hook classes as a pickle names them.
enum class HookKind : long { sync = 0, requests = 1, async = 2 };

constexpr HookKind kKinds[] = {HookKind::sync, HookKind::requests, HookKind::async};

PyTypeObject* type_of(HookKind kind) {
  switch (kind) {
    case HookKind::sync:
      return sync_response_hook_type();
    case HookKind::requests:
      return response_hook_type();
    case HookKind::async:
      return async_response_hook_type();
  }
  return sync_response_hook_type();
}

// A Python subclass of a hook class pickles as that class.
HookKind kind_of(PyObject* hook) {
  for (HookKind kind : kKinds) {
    if (PyType_IsSubtype(Py_TYPE(hook), type_of(kind))) return kind;
  }
  return HookKind::sync;  // unreachable: only hooks have these methods
}

struct PickledHooks {
  std::mutex mutex;  // held only to read or change the table, never while Python code runs
  // token -> the map of a live pickled hook, borrowed from the hook: the hook's dealloc removes
  // its row before it drops its reference, so a map found here is alive while the lock is held.
  std::unordered_map<std::uint64_t, PyObject*> maps;
  std::uint64_t last_serial = 0;
};

// Never destroyed: a hook may be freed while the process exits.
PickledHooks& pickled_hooks() {
  static PickledHooks* table = new PickledHooks();
  return *table;
}

// This process's own number (never 0, which no process has): a pickle made elsewhere carries
// another. A forked child keeps its parent's, together with the copies of its maps.
std::uint64_t process_number() {
  static const std::uint64_t number = [] {
    std::random_device device;
    std::uint64_t drawn = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    return drawn == 0 ? 1 : drawn;
  }();
  return number;
}

// The hook's token, given on its first pickling.
std::uint64_t token_of(PluginObject& self) {
  std::uint64_t token = self.contents.pickled_as.load(std::memory_order_acquire);
  if (token != 0) return token;
  PickledHooks& table = pickled_hooks();
  std::lock_guard lock(table.mutex);
  token = self.contents.pickled_as.load(std::memory_order_relaxed);
  if (token == 0) {
    token = ++table.last_serial;
    table.maps.emplace(token, self.contents.coverage.get());
    self.contents.pickled_as.store(token, std::memory_order_release);
  }
  return token;
}

// The map a token names here, or None.
Ref map_of_token(std::uint64_t process, std::uint64_t token) {
  if (process != process_number() || token == 0) return Ref::borrow(Py_None);
  PickledHooks& table = pickled_hooks();
  std::lock_guard lock(table.mutex);
  auto found = table.maps.find(token);
  return Ref::borrow(found != table.maps.end() ? found->second : Py_None);
}

PyResult<std::uint64_t> token_argument(PyObject* value) {
  if (!PyLong_Check(value)) return downcast_error(value, "int");
  unsigned long long number = PyLong_AsUnsignedLongLong(value);
  if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return PyError::fetch();
  return static_cast<std::uint64_t>(number);
}

// `_restore_hook(kind, process, token)`: the hook a pickle names.
PyResult<Ref> restore_hook(PyObject* const* args, Py_ssize_t count) {
  if (count != 3) {
    return type_error("_restore_hook() takes 3 positional arguments (" + std::to_string(count) + " given)");
  }
  VT_PY_TRY(std::uint64_t kind, token_argument(args[0]));
  if (kind > static_cast<std::uint64_t>(HookKind::async)) {
    return value_error("unknown hook kind " + std::to_string(kind));
  }
  VT_PY_TRY(std::uint64_t process, token_argument(args[1]));
  VT_PY_TRY(std::uint64_t token, token_argument(args[2]));
  return new_response_hook(type_of(static_cast<HookKind>(kind)), map_of_token(process, token));
}

PyObject* restore_hook_entry(PyObject*, PyObject* const* args, Py_ssize_t count) {
  return guarded([&] { return restore_hook(args, count); });
}

constexpr const char* kRestorerName = "_restore_hook";

PyMethodDef restorer_definitions[] = {
    {kRestorerName, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(restore_hook_entry)),
     METH_FASTCALL,
     "_restore_hook(kind, process, token)\n--\n\nA response hook made again from its pickled form."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* hook_restorer() { return restorer_definitions; }

PyResult<Ref> reduce_hook(PluginObject& self) {
  VT_PY_TRY(Ref module, owned(PyImport_ImportModule("veldmark_tessaly")));
  VT_PY_TRY(Ref restorer, read_attribute(module.get(), kRestorerName));
  const std::uint64_t token = has_map(self) ? token_of(self) : 0;
  return owned(Py_BuildValue("(O(lKK))", restorer.get(), static_cast<long>(kind_of(&self.header)),
                             static_cast<unsigned long long>(process_number()),
                             static_cast<unsigned long long>(token)));
}

PyResult<Ref> copy_hook(PluginObject& self) { return Ref::borrow(&self.header); }

PyResult<Ref> deep_copy_hook(PluginObject& self, const BoundArgs&) { return Ref::borrow(&self.header); }

void dealloc_hook(PyObject* object) {
  MapReference& hook = instance_of<MapReference>(object)->contents;
  if (std::uint64_t token = hook.pickled_as.load(std::memory_order_acquire); token != 0) {
    PickledHooks& table = pickled_hooks();
    std::lock_guard lock(table.mutex);
    table.maps.erase(token);
  }
  dealloc_instance<MapReference>(object);
}

}  // namespace vt::python
