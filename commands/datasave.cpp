// Saving and exporting the dataset: every write is phrased as a "store"
// command, parsed by the core, written by the core's writer and logged in
// its canonical form.
#include "commands/datasave.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dbread.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>

#include "commands/cmdstack.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/exchange.h"
#include "models/session.h"
#include "data/ssheet.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "windows/menustate.h"

namespace {

int csv_exclude_obs = 0;

// The store option each export code asks for (0: the suffix decides).
OptionFlags export_option(int code) {
  switch (code) {
  case FC_EXPORT_OCTAVE:
    return vemzo_opt('M');
  case FC_EXPORT_R:
    return vemzo_opt('R');
  case FC_EXPORT_DAT:
    return vemzo_opt('G');
  case FC_EXPORT_JMULTI:
    return vemzo_opt('J');
  case FC_EXPORT_DB:
    return vemzo_opt('D');
  case FC_EXPORT_CSV:
    return csv_exclude_obs ? vemzo_opt('X') : 0;
  default:
    return 0;
  }
}

bool saves_whole_data(int code) {
  return code == FC_SAVE_DATA || code == FC_SAVE_DATA_AS || code == FC_SAVE_DATA_COPY ||
         code == FC_SAVE_GEOJSON;
}

// The writes that may carry the series chosen in the export dialog.
bool takes_series_choice(int code) {
  return (code >= FC_EXPORT_OCTAVE && code <= FC_SAVE_BINARY_DATA) || code == FC_SAVE_GEOJSON ||
         code == FC_SAVE_BOOTSTRAP_DATA;
}

bool takes_compression(int code) {
  return code == FC_SAVE_DATA_AS || code == FC_SAVE_DATA_COPY || code == FC_SAVE_SELECTION ||
         code == FC_SAVE_BOOTSTRAP_DATA;
}

// The level the chooser's compression widget left (0: none).
int chosen_compression_level(void) {
  int err = 0;
  int level = get_optval_int(CMD_STORE, vemzo_opt('Z'), &err);
  return (err || level < 0) ? 0 : (level > 9 ? 9 : level);
}

bool file_is_empty_or_missing(const char *fname) {
  GStatBuf st;
  return g_stat(fname, &st) != 0 || st.st_size == 0;
}

// The data saved as a whole are now those of fname (switching to the
// sub-sample when it was saved and the user agrees).
void adopt_saved_file(const char *fname, int code) {
  char listed[FILE_LIST_PATHLEN];
  g_strlcpy(listed, fname, sizeof listed);
  mkfilelist(FILE_LIST_DATA, listed, 0);

  const bool was_modified = (data_status & DATA_MODIFIED) != 0;
  bool switched = true;
  if (dataset_is_subsampled(dataset)) {
    bool same = datafile[0] != '\0' && filelist_names_match(fname, datafile);
    int ans = ANSWER_YES;
    if (!same) {
      ans = yes_no_dialog(_("vemzo: revised data set"),
                          _("You have saved a reduced version of the current data set.\n"
                            "Do you want to switch to the reduced version now?"),
                          nullptr);
    }
    if (ans != ANSWER_YES) {
      // The data in use stay the full set, which no file holds: they keep
      // their name and their unsaved changes, so the exit check still asks.
      switched = false;
    } else {
      if (dataset_is_complex_subsampled(dataset)) {
        maybe_free_full_dataset(dataset);
      }
      int err = dataset_shrink_obs_range(dataset);
      if (err) {
        gui_errmsg(err);
      }
      sample_related_menu_state();
    }
  }
  if (!switched) {
    return;
  }
  if (code == FC_SAVE_GEOJSON) {
    dataset_set_mapfile(dataset, fname);
  }
  if (fname != datafile) {
    g_strlcpy(datafile, fname, MAXLEN);
  }
  data_status = DATA_LOADED | DATA_USER_FILE;
  if (code == FC_SAVE_GEOJSON && was_modified) {
    data_status |= DATA_MODIFIED;
  }
  if (datafile[0] != '\0' && file_is_gzipped(datafile)) {
    data_status |= DATA_GZIPPED;
  }
  if (mdata != nullptr) {
    set_sample_label(dataset);
  }
}

// The core's message, then the question whether to replace the series the
// database holds already.
bool overwrite_db_series_ok(void) {
  char *msg = g_strdup_printf("%s\n%s", vemzo_errmsg_get(), _("OK to overwrite?"));
  int ans = yes_no_dialog("vemzo", msg, nullptr);
  g_free(msg);
  return ans == ANSWER_YES;
}

// "store FILE" for a whole-dataset map, written with no options.
int store_map(const char *fname) {
  std::string quoted;
  if (!quote_command_text(fname, &quoted)) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  int err = gui_write_data(fname, nullptr, dataset, 0);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  std::string line = "store " + quoted;
  add_command_to_stack(line.c_str(), 0);
  return 0;
}

} // namespace

int file_is_gzipped(const char *fname) {
  FILE *fp = fname != nullptr ? g_fopen(fname, "rb") : nullptr;
  if (fp == nullptr) {
    return 0;
  }
  unsigned char b[2] = {0, 0};
  size_t n = fread(b, 1, 2, fp);
  fclose(fp);
  return n == 2 && b[0] == 0x1f && b[1] == 0x8b;
}

int maybe_restore_full_data(int code) {
  if (dataset == nullptr || !dataset_is_subsampled(dataset)) {
    return 0;
  }
  int ans = ANSWER_CANCEL;
  if (code == FC_SAVE_DATA_AS) {
    ans = yes_no_cancel_dialog(_("vemzo: save data"),
                               _("The data set is currently sub-sampled.\n"
                                 "Would you like to restore the full range?"),
                               nullptr);
    if (ans == ANSWER_NO) {
      return 0;
    }
  } else if (code == CMD_COMPACT || code == CMD_EXPAND) {
    const char *what = code == CMD_COMPACT ? _("compacting") : _("expanding");
    char *msg = g_strdup_printf(_("The data set is currently sub-sampled.\n"
                                  "You must restore the full range before %s.\n"
                                  "Restore the full range now?"),
                                what);
    ans = yes_no_dialog(code == CMD_COMPACT ? _("vemzo: Compact data") : _("vemzo: Expand data"),
                        msg, nullptr);
    g_free(msg);
  }
  if (ans != ANSWER_YES) {
    return 1;
  }
  return gui_restore_sample(dataset) != 0 ? 1 : 0;
}

int get_csv_exclude_obs(void) {
  return csv_exclude_obs;
}

void set_csv_exclude_obs(int s) {
  csv_exclude_obs = s != 0;
}

int do_store(const char *fname, int code, void *) {
  if (fname == nullptr || *fname == '\0' || dataset == nullptr) {
    return E_FOPEN;
  }
  if (code == FC_WRITE_GEOJSON) {
    return store_map(fname);
  }
  if (maybe_restore_full_data(FC_SAVE_DATA_AS) != 0) {
    return 0; // the user stopped: nothing was written
  }
  OptionFlags opt = export_option(code);
  // passed to the writer but not part of the logged line
  OptionFlags hidden = 0;
  int level = 0;
  if (code == FC_SAVE_DATA) {
    // a compressed native file stays compressed
    if (has_suffix(fname, ".vmd") && file_is_gzipped(fname)) {
      level = 1;
    }
    code = FC_SAVE_DATA_AS;
  } else if (takes_compression(code)) {
    level = chosen_compression_level();
    if (has_suffix(fname, ".vmdb")) {
      warnbox(_("Data files written in the current vmdb binary format\n"
                "cannot be read by older versions of vemzo"));
    }
  }
  if ((code == FC_SAVE_DATA_COPY && session_file_is_open()) || code == FC_SAVE_SELECTION) {
    hidden = vemzo_opt('X');
  }
  // the chooser's remembered level is put back once the line is parsed: a
  // save over a compressed file must not choose compression for the next
  // "Save as"
  const int chooser_level = chosen_compression_level();
  if (level > 0) {
    opt |= vemzo_opt('Z');
    set_optval_int(CMD_STORE, vemzo_opt('Z'), level);
  }

  std::string quoted;
  if (!quote_command_text(fname, &quoted)) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  // the series chosen in the export dialog, handed over once
  char *chosen = takes_series_choice(code) ? get_selector_storelist() : nullptr;
  lib_command_sprintf("store %s", quoted.c_str());
  if (chosen != nullptr) {
    lib_command_strcat(chosen);
    g_free(chosen);
  }
  if (opt != 0) {
    lib_command_strcat(print_flags(opt, CMD_STORE));
  }
  if (lib_command_overflowed()) {
    // never a line cut short: it would store other series than those chosen
    set_optval_int(CMD_STORE, vemzo_opt('Z'), chooser_level);
    gui_errmsg(E_TOOLONG);
    return E_TOOLONG;
  }
  int err = parse_lib_command();
  set_optval_int(CMD_STORE, vemzo_opt('Z'), chooser_level);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  CommandRecord *cmd = get_lib_cmd();
  const bool to_db = (cmd->opt & vemzo_opt('D')) != 0;

  if (!to_db && code != FC_SAVE_GEOJSON && !file_is_empty_or_missing(fname)) {
    std::string backup = std::string(fname) + "~";
    err = copyfile(fname, backup.c_str()); // shows its own error
    if (err) {
      return err;
    }
  }
  err = write_data(fname, cmd->list, dataset, cmd->opt | hidden, level);
  if (err == E_EXISTS && to_db) {
    if (!overwrite_db_series_ok()) {
      return 1;
    }
    err = write_db_data(fname, cmd->list, vemzo_opt('F'), dataset);
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  if (!saves_whole_data(code)) {
    if (to_db) {
      database_description_dialog(fname);
    } else {
      real_record_lib_command(0);
    }
    return 0;
  }
  adopt_saved_file(fname, code);
  if (code != FC_SAVE_GEOJSON) {
    real_record_lib_command(0);
  }
  return 0;
}

void real_delete_vars(int v) {
  if (dataset == nullptr || dataset_locked()) {
    return;
  }
  std::unique_ptr<int, decltype(&vemzo_list_free)> list(nullptr, vemzo_list_free);
  std::string line;
  if (v > 0) {
    if (v >= dataset->series_count) {
      return;
    }
    list.reset(vemzo_list_new(1));
    list.get()[1] = v;
    const char *name = dataset->series_names[v];
    if (maybe_prune_delete_list(list.get()) > 0) {
      errbox_printf(_("Cannot delete %s; variable is in use"), name);
      return;
    }
    char *msg = g_strdup_printf(_("Really delete %s?"), name);
    int resp = yes_no_dialog(_("vemzo: delete"), msg, nullptr);
    g_free(msg);
    if (resp != ANSWER_YES) {
      return;
    }
    line = std::string("delete ") + name;
  } else {
    list.reset(main_window_selection_as_list());
    int *l = list.get();
    if (l == nullptr) {
      return;
    }
    // the constant is listed but never deleted
    int k = 0;
    for (int i = 1; i <= l[0]; i++) {
      if (l[i] > 0 && l[i] < dataset->series_count) {
        l[++k] = l[i];
      }
    }
    l[0] = k;
    if (k == 0) {
      return;
    }
    if (yes_no_dialog(_("vemzo: delete"), _("Really delete the selected variables?"), nullptr) !=
        ANSWER_YES) {
      return;
    }
    if (maybe_prune_delete_list(l) > 0) {
      warnbox(_("Cannot delete all of the specified variables"));
      if (l[0] == 0) {
        return;
      }
    }
    int err = 0;
    char *names = vemzo_list_to_string(l, dataset, &err);
    if (names == nullptr || err != 0) {
      g_free(names);
      gui_errmsg(err != 0 ? err : E_ALLOC);
      return;
    }
    line = std::string("delete") + names;
    g_free(names);
  }
  // the selector's remembered choices still name the series by their old numbers here
  maybe_clear_selector(list.get());
  int renumbered = 0;
  int err = dataset_drop_listed_variables(list.get(), dataset, &renumbered, nullptr);
  if (err != 0) {
    gui_errmsg(err);
    return;
  }
  add_command_to_stack(line.c_str(), 0);
  refresh_data();
  if (renumbered) {
    infobox(_("Take note: variables have been renumbered"));
  }
  mark_dataset_as_modified();
}

void delete_single_var(int v) {
  real_delete_vars(v);
}

void delete_selected_vars(void) {
  real_delete_vars(0);
}
