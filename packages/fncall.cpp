// The registry of packages attached to the program's menus.
#include "packages/fncall.h"

#include <string>
#include <vector>

namespace {

// One package attached to a menu.
struct PackageMenuEntry {
  std::string name;
  std::string label;
  std::string menupath;
  std::string filepath;
};

std::vector<PackageMenuEntry> registry;
bool registry_changed = false;

} // namespace

void maybe_add_packages_to_menus(ViewerWindow *) {
  // Package menu items come with the package registry and the package call
  // dialog; until then no package is attached to a menu.
}

void destroy_gui_package_info(void) {
  // Nothing can change the registry before it is read, so there is nothing to
  // write back yet.
  registry_changed = false;
  registry.clear();
}
