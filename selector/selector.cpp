// The selector record's accessors and what the selector remembers between dialogs: the preset
// series, the deterministic case of cointegration tests, the export list, earlier choices.
#include "selector/selector.h"

#include "commands/library.h"

#include <vector>

#include <glib.h>

namespace {

int det_case = 2;
int preset_varnum = 0;
char *storelist = nullptr;
std::vector<int> remembered;

} // namespace

int selector_error(const Selector *sr) {
  return sr != nullptr ? sr->error : 1;
}

const char *selector_list(const Selector *sr) {
  return (sr == nullptr || sr->cmdlist == nullptr || sr->cmdlist[0] == '\0') ? nullptr
                                                                             : sr->cmdlist;
}

int selector_code(const Selector *sr) {
  if (sr == nullptr) {
    return 0;
  }
  return (sr->ci == CMD_PANEL_WLS || sr->ci == CMD_PANEL_B) ? CMD_PANEL : sr->ci;
}

int selector_get_opts(const Selector *sr) {
  if (sr == nullptr) {
    return 0;
  }
  int o = sr->opts;
  if (sr->ci == CMD_FE_LOGISTIC) {
    o |= vemzo_opt('F');
  } else if (sr->ci == CMD_PANEL_B) {
    o |= vemzo_opt('B');
  } else if (sr->ci == CMD_COINT2 || sr->ci == CMD_VECM) {
    if (o & vemzo_opt('N')) {
      det_case = 0;
    } else if (o & vemzo_opt('R')) {
      det_case = 1;
    } else if (o & vemzo_opt('A')) {
      det_case = 3;
    } else if (o & vemzo_opt('T')) {
      det_case = 4;
    } else {
      det_case = 2;
    }
  }
  return o;
}

void *selector_get_data(const Selector *sr) {
  return sr != nullptr ? sr->data : nullptr;
}

void *selector_get_extra_data(const Selector *sr) {
  return sr != nullptr ? sr->extra_data : nullptr;
}

int selector_remembered_det_case(void) {
  return det_case;
}

void selector_set_varnum(int v) {
  preset_varnum = v > 0 ? v : 0;
}

int selector_get_varnum(void) {
  return preset_varnum;
}

void selector_register_hc_choice(void) {}

char *get_selector_storelist(void) {
  char *ret = storelist;
  storelist = nullptr;
  return ret;
}

void set_selector_storelist(const char *s) {
  g_free(storelist);
  storelist = (s != nullptr && *s != '\0') ? g_strdup(s) : nullptr;
}

void selector_remember_series(int v) {
  if (v > 0) {
    remembered.push_back(v);
  }
}

void maybe_clear_selector(const int *dlist) {
  if (dlist == nullptr || dlist[0] < 1) {
    return;
  }
  int lowest = dlist[1];
  for (int i = 2; i <= dlist[0]; i++) {
    lowest = dlist[i] < lowest ? dlist[i] : lowest;
  }
  bool clear = preset_varnum >= lowest && preset_varnum > 0;
  for (int v : remembered) {
    clear = clear || v >= lowest;
  }
  if (clear) {
    remembered.clear();
    preset_varnum = 0;
  }
}
