// Opening data files: asking before the loaded data go, reading the pending
// file through the core library's reader for its type, and registering the
// data with the series list and the rest of the main window.
#include "core/dataopen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <glib/gi18n.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/filelists.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/joindlg.h"
#include "dialogs/dialogs.h"
#include "dialogs/datawiz.h"
#include "dialogs/exchange.h"
#include "models/session.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

int orig_vars = 0;

namespace {

// Changed data change a session only when one is open: otherwise quitting
// would offer to save a session that holds nothing but those data.
void mark_open_session_changed(void) {
  if (session_is_open()) {
    mark_session_changed();
  }
}

bool is_gzipped(const char *fname) {
  FILE *fp = vemzo_fopen(fname, "rb");
  if (fp == nullptr) {
    return false;
  }
  unsigned char b[2] = {0, 0};
  size_t n = fread(b, 1, 2, fp);
  fclose(fp);
  return n == 2 && b[0] == 0x1f && b[1] == 0x8b;
}

// Whether fname lies under the installation's data folder.
bool is_sample_file(const char *fname) {
  std::string dir = std::string(vemzo_home()) + "data/";
  return g_str_has_prefix(fname, dir.c_str());
}

// The file's type, from its content where that settles it; a bare name is
// also looked for in the working and data folders and the full name found
// written back.
int data_file_type(char *fname, size_t size) {
  char path[FILENAME_MAX];
  g_strlcpy(path, fname, sizeof path);
  int ftype = detect_filetype(path, vemzo_opt('P'));
  if (strlen(path) < size) {
    g_strlcpy(fname, path, size);
  }
  return ftype;
}

// The reader's failure: a file error with the file-read box, else the
// library's message (or the reader's notes when it left none).
void report_read_error(int err, const char *fname, PrintBuffer *prn) {
  if (err == E_FOPEN) {
    file_read_errbox(fname);
    return;
  }
  const char *msg = vemzo_errmsg_get();
  if ((msg == nullptr || *msg == '\0') && prn != nullptr) {
    const char *notes = vemzo_print_get_trimmed_buffer(prn);
    if (notes != nullptr && *notes != '\0') {
      errbox(notes);
      return;
    }
  }
  gui_errmsg(err);
}

// The pending warning of a finished append, else (with say_ok) that it
// went well.
void show_append_outcome(bool say_ok) {
  const char *w = vemzo_warnmsg_get();
  if (w != nullptr && *w != '\0') {
    gui_warnmsg(0);
    vemzo_warning_clear();
  } else if (say_ok) {
    infobox(_("Data appended OK\n"));
  }
}

// After a failed read the series list and sample label show the dataset
// as the reader left it (an append may have stopped half-way).
void show_dataset_state(void) {
  if (mdata == nullptr) {
    return;
  }
  populate_varlist();
  set_sample_label(dataset);
  dataset_menubar_state(data_status ? TRUE : FALSE);
}

// ---- Reading on a worker thread ------------------------------------------
// A large file takes seconds to read: the reader runs on a thread of its own
// into a dataset nobody else sees, while the main loop goes on in a nested
// loop (so callers still get the outcome on return). The reader touches no
// GTK; the data are swapped in and registered on the main thread afterwards.

constexpr guint PROGRESS_DELAY_MS = 1000; // reads quicker than this show nothing
constexpr guint PULSE_MS = 100;

// One read: the worker fills newset, prn and the outcome; the main thread
// reads them only once the worker has been joined.
struct DataRead {
  std::string fname;
  int ftype = VEMZO_FILE_UNKNOWN;
  OptionFlags opt = 0;
  Dataset *newset = nullptr;
  PrintBuffer *prn = nullptr;
  int err = 0;
  // The core's messages are per thread: carried over from the worker.
  std::string errmsg;
  std::string warnmsg;
  GMainLoop *loop = nullptr;
  guint progress_timer = 0;
  guint pulse_timer = 0;
};

bool read_running = false;
GtkWidget *progress_window = nullptr;
int test_pause_ms = 0;

gboolean read_finished(gpointer p) {
  g_main_loop_quit(static_cast<DataRead *>(p)->loop);
  return G_SOURCE_REMOVE;
}

void run_reader(DataRead *job) {
  vemzo_error_clear();
  vemzo_warning_clear();
  if (test_pause_ms > 0) {
    g_usleep(static_cast<gulong>(test_pause_ms) * 1000);
  }
  job->err = vemzo_read_data_file(job->fname.c_str(), job->ftype, job->newset, job->opt, job->prn);
  if (job->err) {
    job->errmsg = vemzo_errmsg_get();
  }
  job->warnmsg = vemzo_warnmsg_get();
  vemzo_error_clear();
  vemzo_warning_clear();
}

void read_on_worker(DataRead *job) {
  run_reader(job);
  // Thread-safe: the main context wakes up and quits the nested loop.
  g_idle_add(read_finished, job);
}

gboolean pulse_progress(gpointer bar) {
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
  return G_SOURCE_CONTINUE;
}

// The progress window of a read that goes on for more than a second. Not a
// dialog: it asks nothing and cannot be closed; it goes when the read ends.
gboolean show_read_progress(gpointer p) {
  auto *job = static_cast<DataRead *>(p);
  job->progress_timer = 0;
  GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), _("vemzo: reading data"));
  gtk_window_set_deletable(GTK_WINDOW(w), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
  g_signal_connect(w, "delete-event", G_CALLBACK(gtk_true), nullptr);
  if (mdata != nullptr && GTK_IS_WINDOW(mdata->window)) {
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(mdata->window));
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  char *base = g_path_get_basename(job->fname.c_str());
  char *text = g_strdup_printf(_("Reading %s ..."), base);
  g_free(base);
  GtkWidget *label = gtk_label_new(text);
  g_free(text);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  GtkWidget *bar = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar), 0.05);
  gtk_widget_set_size_request(bar, 260, -1);
  atk_object_set_name(gtk_widget_get_accessible(bar), _("Reading data"));
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(w), box);
  job->pulse_timer = g_timeout_add(PULSE_MS, pulse_progress, bar);
  progress_window = w;
  gtk_widget_show_all(w);
  return G_SOURCE_REMOVE;
}

// Reads the file of type ftype into newset (an empty dataset) on a worker
// thread; returns the reader's error code, its message and warning set on
// this thread as the reader left them. The main window is insensitive,
// quitting and other blocking dialogs wait, and after a second a progress
// window shows, until the read ends.
int read_data_aside(const char *fname, int ftype, OptionFlags opt, Dataset *newset,
                    PrintBuffer *prn) {
  DataRead job;
  job.fname = fname;
  job.ftype = ftype;
  job.opt = opt;
  job.newset = newset;
  job.prn = prn;

  read_running = true;
  set_plugin_dialog_open(TRUE);
  GtkWidget *content = mdata != nullptr ? mdata->vbox : nullptr;
  if (content != nullptr) {
    gtk_widget_set_sensitive(content, FALSE);
  }
  job.loop = g_main_loop_new(nullptr, FALSE);
  job.progress_timer = g_timeout_add(PROGRESS_DELAY_MS, show_read_progress, &job);
  std::thread worker;
  try {
    worker = std::thread(read_on_worker, &job);
  } catch (const std::system_error &) {
    // No thread to be had: read here, the window waiting.
    run_reader(&job);
  }
  if (worker.joinable()) {
    g_main_loop_run(job.loop);
    worker.join();
  }
  g_main_loop_unref(job.loop);
  if (job.progress_timer != 0) {
    g_source_remove(job.progress_timer);
  }
  if (job.pulse_timer != 0) {
    g_source_remove(job.pulse_timer);
  }
  if (progress_window != nullptr) {
    gtk_widget_destroy(progress_window);
    progress_window = nullptr;
  }
  if (content != nullptr) {
    gtk_widget_set_sensitive(content, TRUE);
  }
  set_plugin_dialog_open(FALSE);
  read_running = false;

  vemzo_errmsg_set(job.errmsg.empty() ? nullptr : job.errmsg.c_str());
  vemzo_warnmsg_set(job.warnmsg.empty() ? nullptr : job.warnmsg.c_str());
  return job.err;
}

// A second open while a file is read is refused, and says why.
bool refused_while_reading(void) {
  if (!read_running) {
    return false;
  }
  if (progress_window != nullptr) {
    gtk_window_present(GTK_WINDOW(progress_window));
  }
  warnbox(_("A data file is being read: please wait until it is in."));
  return true;
}

} // namespace

int data_read_in_progress(void) {
  return read_running ? 1 : 0;
}

GtkWidget *data_read_progress_window(void) {
  return progress_window;
}

void set_data_read_test_pause(int ms) {
  test_pause_ms = ms > 0 ? ms : 0;
}

int ask_replace_data(GtkWidget *parent) {
  return yes_no_dialog(_("vemzo: open data"),
                       _("Opening a new data file will automatically\n"
                         "close the current one.  Any unsaved work\n"
                         "will be lost.  Proceed to open data file?"),
                       parent);
}

int verify_open_data(GtkWidget *parent, int append, gboolean check_append) {
  if (refused_while_reading() || dataset_locked()) {
    return 0;
  }
  if (data_status) {
    if (check_append) {
      const char *opts[] = {N_("Replace the current dataset (clears the current session)"),
                            N_("Try appending to the current dataset")};
      GtkWidget *top = parent != nullptr ? gtk_widget_get_toplevel(parent) : nullptr;
      int resp = radio_dialog(_("vemzo: open data"), nullptr, opts, 2, 0, 0, top);
      if (resp < 0) {
        return 0;
      }
      append = resp == 1;
    } else if (ask_replace_data(parent) != ANSWER_YES) {
      return 0;
    }
  }
  return do_open_data(parent, append);
}

int do_open_data(GtkWidget *parent, int append) {
  if (refused_while_reading()) {
    return 0;
  }
  char fname[MAXLEN];
  g_strlcpy(fname, get_tryfile(), sizeof fname);
  int ftype = data_file_type(fname, sizeof fname);

  if (!append && session_is_open()) {
    // new data end the session read from a session file (the question
    // before this said so)
    close_session(0);
  }
  if (ftype == VEMZO_FILE_MAP) {
    not_available_yet(_("Opening map files (GeoJSON, shapefile)"));
    return 0;
  }

  OptionFlags opt = 0;
  if (append && (ftype == VEMZO_FILE_VMD || ftype == VEMZO_FILE_VMDB || ftype == VEMZO_FILE_CSV)) {
    const char *opts[] = {N_("simple append"), N_("append with fixed sample range"),
                          N_("\"join\" (advanced)")};
    int resp = radio_dialog(_("vemzo: append data"), nullptr, opts, 3, 0, 0, parent);
    if (resp < 0) {
      return 0;
    }
    if (resp == 2) {
      gui_join_data(fname, ftype);
      return 0;
    }
    if (resp == 1) {
      opt |= vemzo_opt('X');
    }
  }

  bool text_import = ftype == VEMZO_FILE_CSV || ftype == VEMZO_FILE_OCTAVE;
  bool imported = ftype != VEMZO_FILE_VMD && ftype != VEMZO_FILE_VMDB;
  if (text_import && vemzo_test_fopen(fname, "r") != 0) {
    delete_from_filelist(FILE_LIST_DATA, fname);
    file_read_errbox(fname);
    return 0;
  }
  if (ftype == VEMZO_FILE_CSV) {
    int resp = csv_open_dialog(fname);
    if (resp < 0) {
      return 0; // cancelled: nothing opened, the loaded data stay
    }
    if (resp == 1) {
      opt |= vemzo_opt('A');
    }
  }

  int err = 0;
  PrintBuffer *prn = vemzo_print_new(3, &err);
  if (prn == nullptr) {
    gui_errmsg(err);
    return 0;
  }
  vemzo_error_clear();
  vemzo_warning_clear();
  // The file is read into a dataset of its own first: a failed read leaves
  // the loaded data as they were, and new data replacing them are swapped in
  // only after a good read.
  Dataset *newset = datainfo_new();
  if (newset == nullptr) {
    vemzo_print_destroy(prn);
    nomem();
    return 0;
  }
  err = read_data_aside(fname, ftype, opt, newset, prn);
  if (!err) {
    if (append && dataset_has_data(dataset)) {
      // On failure the loaded data are left untouched.
      err = dataset_append(dataset, newset, opt & vemzo_opt('X'), prn);
    } else {
      dataset_take_over(dataset, newset);
      if (!append) {
        data_status = 0;
      }
    }
  }
  destroy_dataset(newset);

  if (text_import) {
    // The import report is shown whether or not the import worked.
    char *title =
        g_strdup_printf(_("vemzo: import %s data"), ftype == VEMZO_FILE_CSV ? "CSV" : "Octave");
    if (err) {
      const char *msg = vemzo_errmsg_get();
      if (msg != nullptr && *msg != '\0') {
        pprintf(prn, "\n%s\n", msg);
      }
    }
    ViewerWindow *report = view_buffer(prn, 78, 350, title, ROLE_IMPORT_REPORT, nullptr);
    g_free(title);
    GtkWidget *top = report != nullptr ? vwin_toplevel(report) : nullptr;
    if (top != nullptr && mdata != nullptr && GTK_IS_WINDOW(top)) {
      gtk_window_set_transient_for(GTK_WINDOW(top), GTK_WINDOW(mdata->window));
    }
    if (err) {
      delete_from_filelist(FILE_LIST_DATA, fname);
      vemzo_error_clear();
      show_dataset_state();
      return 0;
    }
    finalize_data_open(fname, ftype, 1, append, nullptr, top);
    if (append) {
      show_append_outcome(false); // the import report tells the rest
    }
    return 1;
  }

  if (err) {
    delete_from_filelist(FILE_LIST_DATA, fname);
    report_read_error(err, fname, prn);
    vemzo_print_destroy(prn);
    vemzo_error_clear();
    show_dataset_state();
    return 0;
  }
  const char *notes = vemzo_print_get_buffer(prn);
  if (notes != nullptr && *notes != '\0') {
    fputs(notes, stderr);
  }
  vemzo_print_destroy(prn);
  if (parent != nullptr) {
    gtk_widget_destroy(gtk_widget_get_toplevel(parent));
    parent = nullptr;
  }
  if (append) {
    // The changed dataset is registered whether or not the append left a
    // warning; the warning then says what was left out.
    finalize_data_open(fname, ftype, imported, 1, nullptr, nullptr);
    show_append_outcome(true);
  } else {
    finalize_data_open(fname, ftype, imported, 0, nullptr, nullptr);
  }
  return 1;
}

void finalize_data_open(const char *fname, int ftype, int imported, int append,
                        const int *import_info, GtkWidget *parent) {
  if (imported) {
    data_status |= DATA_IMPORTED;
  }
  if (append) {
    real_register_data(REG_MODIFIED, nullptr, nullptr);
    return;
  }
  if (strstr(fname, "cliptmp.txt") != nullptr || strstr(fname, "cliptmp.vmd") != nullptr) {
    real_register_data(REG_PASTED, nullptr, nullptr);
  } else {
    g_strlcpy(datafile, fname, MAXLEN);
    real_register_data(REG_OPENED, nullptr, import_info);
  }
  if (!imported || mdata == nullptr) {
    return;
  }
  int s = dataset->structure;
  if (s == DS_TIME_SERIES || s == DS_STACKED_TIME_SERIES || s == DS_SPECIAL_TIME_SERIES) {
    return;
  }
  if (ftype == VEMZO_FILE_MAP) {
    return;
  }
  int resp = yes_no_dialog(_("vemzo: open data"),
                           _("The imported data have been interpreted as undated\n"
                             "(cross-sectional).  Do you want to give the data a\n"
                             "time-series or panel interpretation?"),
                           parent);
  if (resp == ANSWER_YES) {
    data_structure_dialog();
  }
}

void real_register_data(int flags, const char *fname, const int *import_info) {
  bool was_imported = (data_status & DATA_IMPORTED) != 0;
  data_status |= DATA_LOADED;
  orig_vars = dataset->series_count;

  if (flags & (REG_OPENED | REG_BY_COMMAND | REG_SESSION)) {
    if (!was_imported) {
      if (is_sample_file(datafile)) {
        data_status |= DATA_SAMPLE_FILE;
        data_status &= ~DATA_USER_FILE;
      } else {
        data_status |= DATA_USER_FILE;
        data_status &= ~DATA_SAMPLE_FILE;
      }
      if (is_gzipped(datafile)) {
        data_status |= DATA_GZIPPED;
      } else {
        data_status &= ~DATA_GZIPPED;
      }
      if (flags & REG_SESSION) {
        data_status |= DATA_SESSION;
      } else {
        data_status &= ~DATA_SESSION;
      }
    }
    if (flags & REG_MODIFIED) {
      mark_dataset_as_modified();
    }
  } else {
    data_status |= DATA_LOADED | DATA_NOT_FROM_FILE | DATA_MODIFIED;
    if (mdata != nullptr) {
      set_sample_label(dataset);
    }
    mark_open_session_changed();
  }

  if (mdata == nullptr) {
    return;
  }
  populate_varlist();
  set_sample_label(dataset);
  dataset_menubar_state(TRUE);
  session_menu_state(TRUE);
  if (flags & REG_OPENED) {
    gui_record_data_opening(fname, import_info);
  }
  if (!(flags & (REG_BY_COMMAND | REG_NO_FOCUS)) && mdata->listbox != nullptr) {
    gtk_widget_grab_focus(mdata->listbox);
  }
  drop_obs_state(FALSE);
}

void register_data(int flags) {
  real_register_data(flags, nullptr, nullptr);
}

void register_startup_data(const char *fname) {
  real_register_data(REG_OPENED, fname, nullptr);
}

char *data_opening_command(const char *fname, const int *import_info) {
  const char *name = fname != nullptr ? fname : datafile;
  std::string line = "open ";
  if (is_sample_file(name)) {
    char *base = g_path_get_basename(name);
    line += base;
    g_free(base);
  } else if (strchr(name, ' ') != nullptr || strchr(name, '"') != nullptr) {
    // Quoted so that the parser gives back the very name.
    char *q = quoted_command_text(name);
    if (q == nullptr) {
      return nullptr;
    }
    line += q;
    g_free(q);
  } else {
    line += name;
  }
  if (import_info != nullptr && import_info[0] == 3) {
    if (import_info[1] > 1) {
      line += " --sheet=" + std::to_string(import_info[1]);
    }
    if (import_info[2] > 0) {
      line += " --coloffset=" + std::to_string(import_info[2]);
    }
    if (import_info[3] > 0) {
      line += " --rowoffset=" + std::to_string(import_info[3]);
    }
  }
  return g_strdup(line.c_str());
}

void gui_record_data_opening(const char *fname, const int *import_info) {
  char *line = data_opening_command(fname, import_info);
  if (line == nullptr) {
    // A name that no command line can hold is not logged.
    vemzo_error_clear();
    return;
  }
  if (lib_command_strcpy(line) == 0) {
    record_command_verbatim();
  }
  g_free(line);
  if (datafile[0] != '\0') {
    char path[FILE_LIST_PATHLEN];
    g_strlcpy(path, datafile, sizeof path);
    mkfilelist(FILE_LIST_DATA, path, 0);
  }
}

void mark_dataset_as_modified(void) {
  data_status |= DATA_MODIFIED;
  if (mdata != nullptr) {
    set_sample_label(dataset);
  }
  mark_open_session_changed();
}
