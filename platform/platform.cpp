// Program lookup and other operating-system services, on GLib/POSIX.
#include "platform.h"

#include <glib.h>

std::string platform_find_program(const char *name) {
  if (name == nullptr || *name == '\0') {
    return std::string();
  }
  char *path = g_find_program_in_path(name);
  std::string ret = path != nullptr ? path : "";
  g_free(path);
  return ret;
}
