// Plug-in functions: a table of optional routines that modules of the library
// register under a name and callers look up at run time.
#include "vemzo/plugins.h"

#include <map>
#include <mutex>
#include <string>

#include "vemzo/errors.h"

namespace {

std::mutex g_mutex;

std::map<std::string, void *> &registry() {
  static std::map<std::string, void *> table;
  return table;
}

} // namespace

int vemzo_register_plugin_function(const char *name, void *fn) {
  if (name == nullptr || *name == '\0' || fn == nullptr) {
    vemzo_errmsg_set("A plugin function needs a name and a function");
    return E_INVARG;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto [it, added] = registry().emplace(name, fn);
  if (!added && it->second != fn) {
    vemzo_errmsg_sprintf("plugin function %s is already registered", name);
    return E_INVARG;
  }
  return 0;
}

void *get_plugin_function(const char *name) {
  if (name == nullptr) {
    vemzo_errmsg_set("plugin function (null) not found");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry().find(name);
    if (it != registry().end()) {
      return it->second;
    }
  }
  vemzo_errmsg_sprintf("plugin function %s not found", name);
  return nullptr;
}

void vemzo_plugins_clear(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  registry().clear();
}
