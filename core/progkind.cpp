// The program-kind switch the shared window code asks, and the editor's hooks.
#include "core/progkind.h"

namespace {
bool editor_program = false;
EditorHooks editor_hooks = {};
} // namespace

void vemzo_set_editor_program(void) {
  editor_program = true;
}

bool vemzo_is_editor(void) {
  return editor_program;
}

void vemzo_set_editor_hooks(const EditorHooks *hooks) {
  editor_hooks = hooks != nullptr ? *hooks : EditorHooks{};
}

const EditorHooks *vemzo_editor_hooks(void) {
  return &editor_hooks;
}
