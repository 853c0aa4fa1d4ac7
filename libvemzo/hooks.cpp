// The call-backs the core library makes into the program that uses it.
#include "vemzo/hooks.h"

#include <atomic>

#include "vemzo/paths.h"

namespace {

// Registered once from the main thread at start-up; read from the thread
// that runs scripts.
std::atomic<WorkdirCallback> workdir_cb{nullptr};
std::atomic<ShowActivityFunc> activity_cb{nullptr};
std::atomic<GuiModelListCallback> models_cb{nullptr};
std::atomic<ExecCallback> gui_cb{nullptr};

} // namespace

void set_workdir_callback(WorkdirCallback func) {
  workdir_cb = func;
}

int vemzo_change_workdir(const char *path) {
  WorkdirCallback cb = workdir_cb;
  return cb != nullptr ? cb(path) : vemzo_set_workdir(path);
}

void set_show_activity_func(ShowActivityFunc func) {
  activity_cb = func;
}

void vemzo_show_activity(void) {
  ShowActivityFunc cb = activity_cb;
  if (cb != nullptr) {
    cb();
  }
}

void set_gui_model_list_callback(GuiModelListCallback func) {
  models_cb = func;
}

GList *vemzo_get_gui_models(void) {
  GuiModelListCallback cb = models_cb;
  return cb != nullptr ? cb(nullptr) : nullptr;
}

void vemzo_send_gui_models(GList *list) {
  if (list == nullptr) {
    return;
  }
  GuiModelListCallback cb = models_cb;
  if (cb != nullptr) {
    GList *rest = cb(list);
    g_list_free(rest);
  } else {
    g_list_free(list);
  }
}

void set_gui_callback(ExecCallback func) {
  gui_cb = func;
}

ExecCallback get_gui_callback(void) {
  return gui_cb;
}

void vemzo_hooks_clear(void) {
  workdir_cb = nullptr;
  activity_cb = nullptr;
  models_cb = nullptr;
  gui_cb = nullptr;
}
