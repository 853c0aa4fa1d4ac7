// Dataset attributes: series names and descriptions, observation markers, series labels, the
// dataset's description and its observations. Each change goes to the core directly and the
// equivalent command line to the log, user text quoted so that the line reads back exactly.
#include "commands/dataattrs.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/objstack.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/forecasts.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/rangedlg.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Records "head--opt=TEXT" with text quoted for the parser. 0, or E_DATA after the error box
// when the text cannot stand on a command line.
int record_with_quoted(const std::string &head, const char *text) {
  std::string q;
  // A NULL text is recorded as an empty quoted one, so clearing a description still yields a
  // complete command line.
  if (!quote_command_text(text != nullptr ? text : "", &q)) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const std::string line = head + q;
  return add_command_to_stack(line.c_str(), 0);
}

// After writing path: on failure the file box and the error, else head + the quoted path
// recorded and 0.
int finish_write(int err, const char *path, const std::string &head) {
  if (err) {
    file_write_errbox(path);
    return err;
  }
  // The result of the recording is ignored on purpose of the return value: the file has been
  // written, so the caller gets 0 even if the path could not be quoted for the log.
  record_with_quoted(head, path);
  return 0;
}

bool has_markers(const Dataset *dset) {
  // An allocated marker array is not enough; with the kind MARKERS_NONE the dataset counts as
  // having no markers.
  return dset != nullptr && dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE;
}

} // namespace

int run_and_record_line(const std::string &line, PrintBuffer *prn) {
  int err = run_command_line(line, prn);
  // A failed line stays out of the log. Errors are returned without a box, as in run_command_line,
  // so showing them is up to the caller.
  if (!err) {
    record_command_verbatim();
  }
  return err;
}

int run_command_line(const std::string &line, PrintBuffer *prn) {
  int err = lib_command_strcpy(line.c_str());
  if (!err) {
    err = parse_lib_command();
  }
  if (err) {
    return err;
  }
  PrintBuffer *own = nullptr;
  // With no printout given, the output goes to a temporary buffer that is thrown away at the end.
  // A caller's own buffer is left open for it to show or destroy.
  if (prn == nullptr && bufopen(&own)) {
    return E_ALLOC;
  }
  void *obj = nullptr;
  err = exec_parsed_line_capturing(prn != nullptr ? prn : own, EXEC_CB_MODEL, &obj);
  // A line that estimates a model hands back a reference to it through obj. It is released here,
  // after failures as well, because this function has no use for the model and would otherwise
  // leak it.
  if (obj != nullptr) {
    vemzo_object_unref(obj, VEMZO_OBJ_MODEL);
  }
  vemzo_print_destroy(own);
  return err;
}

int do_rename_variable(int v, const char *name, GtkWidget *parent) {
  if (dataset == nullptr || v <= 0 || v >= dataset->series_count || name == nullptr) {
    return E_DATA;
  }
  // Keeping the same name is a success with nothing to log. This must come before the search for
  // duplicates, which would find the series itself and report its own name as taken.
  if (strcmp(dataset->series_names[v], name) == 0) {
    return 0;
  }
  if (current_series_index(dataset, name) > 0) {
    errbox_printf(_("A series named %s already exists"), name);
    return E_DATA;
  }
  int err = gui_validate_varname(name, TYPE_SERIES, parent);
  if (err) {
    return err;
  }
  err = dataset_rename_series(dataset, v, name);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  mark_dataset_as_modified();
  // The series is identified by number because its old name is already gone from the dataset by
  // now: renaming series 3 to income records "rename 3 income".
  char *line = g_strdup_printf("rename %d %s", v, name);
  add_command_to_stack(line, 0);
  g_free(line);
  return 0;
}

int record_varlabel_change(int v, int desc_changed, int gname_changed) {
  if (dataset == nullptr || v <= 0 || v >= dataset->series_count) {
    return E_DATA;
  }
  const std::string head = std::string("setinfo ") + dataset->series_names[v];
  if (desc_changed) {
    // The text is read back from the dataset, not passed in, so the change must have been stored
    // before this function is called.
    return record_with_quoted(head + " --description=", series_get_label(dataset, v));
  }
  if (gname_changed) {
    return record_with_quoted(head + " --graph-name=", series_get_display_name(dataset, v));
  }
  return 0;
}

void markers_callback(void) {
  if (dataset == nullptr) {
    return;
  }
  if (has_markers(dataset)) {
    const char *opts[] = {_("Export the markers to file"), _("Remove the markers")};
    int resp = radio_dialog("vemzo", _("The dataset has observation markers.\nWould you like to:"),
                            opts, 2, 0, 0, nullptr);
    // Exporting changes nothing in the dataset and so marks nothing as modified, unlike removal.
    // Any answer other than these two leaves the markers as they are.
    if (resp == 0) {
      file_selector(FC_SAVE_MARKERS, FC_SRC_NONE, nullptr);
    } else if (resp == 1) {
      dataset_destroy_obs_markers(dataset);
      mark_dataset_as_modified();
      add_command_to_stack("markers --delete", 0);
    }
  } else if (yes_no_dialog("vemzo",
                           _("The dataset has no observation markers.\nAdd some from file now?"),
                           nullptr) == ANSWER_YES) {
    file_selector(FC_OPEN_MARKERS, FC_SRC_NONE, nullptr);
  }
}

int do_add_markers(const char *path) {
  int err = add_obs_markers_from_file(dataset, path);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  mark_dataset_as_modified();
  // The markers are in the dataset by this point, so trouble with quoting the path costs the log
  // line but doesn't turn the result into a failure.
  record_with_quoted("markers --from-file=", path);
  return 0;
}

int do_save_markers(const char *path) {
  if (!has_markers(dataset)) {
    return E_DATA;
  }
  return finish_write(save_obs_markers_to_file(dataset, path), path, "markers --to-file=");
}

void labels_callback(void) {
  if (dataset == nullptr) {
    return;
  }
  if (dataset_has_var_labels(dataset)) {
    const char *opts[] = {_("Export the labels to file"), _("Remove the labels")};
    int resp = radio_dialog("vemzo", _("The dataset has variable labels.\nWould you like to:"),
                            opts, 2, 0, FC_SAVE_LABELS, nullptr);
    if (resp == 0) {
      file_selector(FC_SAVE_LABELS, FC_SRC_NONE, nullptr);
    } else if (resp == 1) {
      // Labels are removed by setting each to an empty string, starting from series 1; series 0 is
      // left alone. The display is refreshed afterwards because the dataset was changed directly.
      for (int v = 1; v < dataset->series_count; v++) {
        series_set_label(dataset, v, "");
      }
      add_command_to_stack("labels --delete", 0);
      refresh_data();
      mark_dataset_as_modified();
    }
  } else if (yes_no_help_dialog(_("The dataset has no variable labels.\nAdd some from file now?"),
                                FC_OPEN_LABELS, nullptr) == ANSWER_YES) {
    file_selector(FC_OPEN_LABELS, FC_SRC_NONE, nullptr);
  }
}

int do_add_labels(const char *path) {
  int err = add_var_labels_from_file(dataset, path);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  record_with_quoted("labels --from-file=", path);
  refresh_data();
  mark_dataset_as_modified();
  return 0;
}

int do_save_labels(const char *path) {
  return finish_write(save_var_labels_to_file(dataset, path), path, "labels --to-file=");
}

void dataset_info(void) {
  if (dataset == nullptr) {
    return;
  }
  // A NULL description and an empty one are treated alike: the user is asked first, and the editor
  // opens only on a clear yes.
  if (dataset->description == nullptr || *dataset->description == '\0') {
    if (yes_no_dialog(_("vemzo: add info"),
                      _("The data file contains no informative comments.\n"
                        "Would you like to add some now?"),
                      nullptr) != ANSWER_YES) {
      return;
    }
    // The editor gets the address of the pointer, not the text, since there may be no string yet
    // and a new one has to be put in its place.
    edit_buffer(&dataset->description, 80, 400, _("vemzo: edit data info"), ROLE_DATA_INFO_EDITOR);
  } else if (data_status & DATA_SAMPLE_FILE) {
    // a sample file's text is shown, never edited: it belongs to the installation
    PrintBuffer *prn = nullptr;
    if (bufopen(&prn)) {
      return;
    }
    pputs(prn, dataset->description);
    view_buffer(prn, 80, 400, _("vemzo: data info"), ROLE_INFO, nullptr);
  } else {
    edit_buffer(&dataset->description, 80, 400, _("vemzo: edit data info"), ROLE_DATA_INFO_EDITOR);
  }
}

void do_add_obs(void) {
  if (dataset == nullptr) {
    return;
  }
  const int panel = dataset_is_panel(dataset);
  int add_periods = 0;
  // Only a panel has two ways to grow, so the dialog gets a place for that choice only then. For
  // other data add_periods stays 0 and option A is used.
  int n = add_obs_dialog(nullptr, panel, panel ? &add_periods : nullptr, nullptr);
  if (n <= 0) {
    return;
  }
  // The count is taken before the core enlarges the dataset; afterwards the old size could no
  // longer be read from it.
  const int n_before = dataset->obs_count;
  int err = dataset_add_observations(dataset, n, add_periods ? vemzo_opt('T') : vemzo_opt('A'));
  if (err) {
    gui_errmsg(err);
    return;
  }
  // what "Remove extra observations" takes away again
  if (get_original_n() <= 0) {
    // The first addition sets the size to go back to, and later ones keep it: from 100
    // observations, adding 10 and then 5 leaves 100 here, so do_remove_obs offers to drop all 15.
    set_original_n(n_before);
  }
  drop_obs_state(TRUE);
  mark_dataset_as_modified();
}

void do_remove_obs(void) {
  if (dataset == nullptr) {
    return;
  }
  if (complex_subsampled()) {
    errbox(_("The data set is currently sub-sampled.\n"));
    drop_obs_state(FALSE);
    errbox(_("There are no extra observations to drop"));
    return;
  }
  const int orig = get_original_n();
  // An original size of 0 means that nothing was added, and the difference is then set to 0 rather
  // than to the full count, which would offer the whole dataset for deletion.
  const int drop = orig > 0 ? dataset->obs_count - orig : 0;
  if (drop <= 0) {
    errbox(_("There are no extra observations to drop"));
    drop_obs_state(FALSE);
    return;
  }
  char *msg = g_strdup_printf(_("Really delete the last %d observations?"), drop);
  int resp = yes_no_dialog(_("vemzo: drop observations"), msg, nullptr);
  g_free(msg);
  if (resp == ANSWER_NO) {
    return;
  }
  if (resp == ANSWER_YES) {
    int err = dataset_drop_observations(dataset, drop);
    if (err) {
      gui_errmsg(err);
    } else {
      // Clearing the stored size lets the next do_add_obs note a fresh starting point. After a
      // failed drop it is kept, since the extra observations may still be there.
      set_original_n(0);
      mark_dataset_as_modified();
    }
  }
  drop_obs_state(FALSE);
}

void do_pad_daily(void) {
  if (dataset == nullptr) {
    return;
  }
  int wkdays = dataset->frequency;
  // The week can't be made shorter than the data's own: with frequency 5 the choice runs from 5 to
  // 7. Any result but 0 from the dialog leaves the dataset unpadded.
  if (spin_dialog(nullptr, _("Pad incomplete daily data"), &wkdays, _("Days per week"),
                  dataset->frequency, 7, 0, nullptr) != 0) {
    return;
  }
  int err = dataset_pad_daily(dataset, wkdays);
  if (err) {
    gui_errmsg(err);
    return;
  }
  // The line is written after the padding has succeeded, with the number of days the user settled
  // on: choosing 7 records "dataset pad-daily 7".
  char *line = g_strdup_printf("dataset pad-daily %d", wkdays);
  add_command_to_stack(line, 0);
  g_free(line);
  mark_dataset_as_modified();
}
