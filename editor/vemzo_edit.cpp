// vemzo_edit: the standalone script editor. The shared window code asks
// which program it runs in, so the switch is set before anything else.
#include "core/progkind.h"
#include "editor/editor_window.h"

int main(int argc, char **argv) {
  vemzo_set_editor_program();
  return editor_main(argc, argv);
}
