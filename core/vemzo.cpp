// The GUI program's start-up, main window, main loop and shutdown, in the
// order the rest of the program relies on.
#include "core/vemzo.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <libintl.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/hooks.h>
#include <vemzo/lang.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/console.h"
#include "commands/exec_callback.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/instance.h"
#include "core/dlgutils.h"
#include "core/fonts.h"
#include "core/netprogress.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo_actions.h"
#include "core/varlist.h"
#include "core/vemzowin32.h"
#include "core/workdir.h"
#include "data/database.h"
#include "data/datafiles.h"
#include "dialogs/txdlg.h"
#include "libvemzo/plugins/lpsolve/vemzo_lpsolve.h"
#include "models/session.h"
#include "packages/fncall.h"
#include "packages/fnsave.h"
#include "plots/plotwin.h"
#include "windows/helpsys.h"
#include "windows/menustate.h"
#include "windows/textbuf.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

Dataset *dataset = nullptr;
Model *model = nullptr;
ViewerWindow *mdata = nullptr;

char tryfile[MAXLEN];
char datafile[MAXLEN];
char scriptfile[MAXLEN];

int data_status = 0;
float gui_scale = 1.0f;

namespace {

// The option variables, set by the option parser.
gboolean optrun;
char *optdb;
char *optwebdb;
char *optpkg;
gboolean opteng;
gboolean optbasque;
gboolean optdump;
gboolean ignore_rc;
gboolean optdebug;
gboolean optver;
gboolean optnew;
gboolean optsingle;
char **remaining_args;

GOptionEntry options[] = {
    {"run", 'r', 0, G_OPTION_ARG_NONE, &optrun, N_("open a script file on startup"), nullptr},
    {"db", 'd', 0, G_OPTION_ARG_STRING, &optdb, N_("open a database on startup"), "DATABASE"},
    {"webdb", 'w', 0, G_OPTION_ARG_STRING, &optwebdb, N_("open a remote (web) database on startup"),
     "REMOTE_DB"},
    {"pkg", 'p', 0, G_OPTION_ARG_STRING, &optpkg, N_("open (edit) a function package on startup"),
     "FUNCPKG"},
    {"english", 'e', 0, G_OPTION_ARG_NONE, &opteng, N_("force use of English"), nullptr},
    {"basque", 'q', 0, G_OPTION_ARG_NONE, &optbasque, N_("force use of Basque"), nullptr},
    {"dump", 'c', 0, G_OPTION_ARG_NONE, &optdump, N_("dump vemzo configuration to file"), nullptr},
    {"ignore", 'i', 0, G_OPTION_ARG_NONE, &ignore_rc, N_("ignore vemzo configuration file"),
     nullptr},
    {"debug", 'b', 0, G_OPTION_ARG_NONE, &optdebug, N_("send debugging info to console"), nullptr},
    {"version", 'v', 0, G_OPTION_ARG_NONE, &optver, N_("print version information"), nullptr},
    {"new", 'n', 0, G_OPTION_ARG_NONE, &optnew, N_("start a new vemzo instance unconditionally"),
     nullptr},
    {"single", 's', 0, G_OPTION_ARG_NONE, &optsingle,
     N_("reuse an existing vemzo instance unconditionally"), nullptr},
    // The file argument (not one of the 12 options).
    {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &remaining_args, nullptr, nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

GtkActionGroup *main_actions = nullptr;

// Start-up and shutdown steps are reported on standard error with --debug.
void trace(const char *step) {
  if (optdebug) {
    fprintf(stderr, "vemzo: %s\n", step);
  }
}

// Command-line errors end the program before anything of the GUI exists.
[[noreturn]] void command_line_error(const char *msg) {
  printf("%s\n", msg);
  fflush(stdout);
  exit(EXIT_FAILURE);
}

// Copies a name from the command line into a 512-byte buffer: a name that
// does not fit is refused rather than cut.
void copy_arg(char *targ, const char *src) {
  if (strlen(src) >= static_cast<size_t>(MAXLEN)) {
    char *msg = g_strdup_printf(_("%s: name too long (at most %d bytes)"), src, MAXLEN - 1);
    command_line_error(msg);
  }
  strcpy(targ, src);
}

// The program's banner for --version.
void print_banner(void) {
  printf("vemzo version %s\n", VEMZO_VERSION);
  printf("%s\n", _("This is free software with ABSOLUTELY NO WARRANTY"));
}

// Hands the file to open to a running copy of this user when there is one
// (asking first unless --single) and exits; otherwise start-up goes on.
void maybe_hand_over(const char *filearg, const char *dbname) {
  long pid = vemzo_prior_instance();
  if (pid <= 0 ||
      (!optsingle && no_yes_dialog(_("vemzo"), _("Start a new vemzo instance?")) == ANSWER_YES)) {
    return;
  }
  const char *name = tryfile[0] != '\0' ? tryfile : filearg[0] != '\0' ? filearg : dbname;
  std::string path = name;
  if (!path.empty() && !g_path_is_absolute(name)) {
    char *abs = g_canonicalize_filename(name, nullptr);
    path = abs;
    g_free(abs);
  }
  if (forward_open_request(pid, path.c_str()) == 1) {
    trace("file handed to the running instance");
    exit(0);
  }
}

} // namespace

GOptionContext *program_option_context(const GOptionEntry *entries) {
  GOptionContext *ctx = g_option_context_new(
      _("\nYou may supply the name of a data or script file on the command line"));
  g_option_context_add_main_entries(ctx, entries, "vemzo");
  g_option_context_set_translation_domain(ctx, "vemzo");
  // GTK's own options are parsed here too; the display is opened only once
  // the options that print and stop have had their say.
  g_option_context_add_group(ctx, gtk_get_option_group(FALSE));
  return ctx;
}

void gui_nls_init(void) {
  const char *envlang = getenv("VEMZO_LANG");
  if (envlang != nullptr &&
      (g_ascii_strcasecmp(envlang, "english") == 0 || g_ascii_strcasecmp(envlang, "C") == 0)) {
    return;
  }
  char *loc = setlocale(LC_ALL, "");
  record_win32_locale(loc);
  std::string localedir = std::string(vemzo_home()) + "locale";
  bindtextdomain("vemzo", localedir.c_str());
  textdomain("vemzo");
  bind_textdomain_codeset("vemzo", "UTF-8");
}

namespace {

// The file argument as a UTF-8 path: a "file://" address becomes its path.
std::string file_argument(const char *arg) {
  std::string s = arg;
  if (!g_utf8_validate(arg, -1, nullptr)) {
    char *u = g_filename_to_utf8(arg, -1, nullptr, nullptr, nullptr);
    if (u != nullptr) {
      s = u;
      g_free(u);
    }
  }
  if (g_str_has_prefix(s.c_str(), "file://")) {
    char *path = g_filename_from_uri(s.c_str(), nullptr, nullptr);
    if (path != nullptr) {
      s = path;
      g_free(path);
    } else {
      s.erase(0, 7);
    }
  }
  return s;
}

// The --db name: ".bin" unless it names a database kind; looked for as given,
// then in the installation's "db" folder.
void set_db_startup_name(char *targ, const char *name) {
  copy_arg(targ, name);
  if (strstr(targ, ".bin") == nullptr && strstr(targ, ".rat") == nullptr &&
      strstr(targ, ".RAT") == nullptr && strstr(targ, ".bn7") == nullptr) {
    std::string withsuffix = std::string(targ) + ".bin";
    copy_arg(targ, withsuffix.c_str());
  }
  if (vemzo_test_fopen(targ, "rb") != 0 && !g_path_is_absolute(targ)) {
    std::string alt = std::string(vemzo_home()) + "db/" + targ;
    if (alt.size() < static_cast<size_t>(MAXLEN) && vemzo_test_fopen(alt.c_str(), "rb") == 0) {
      strcpy(targ, alt.c_str());
    }
  }
  vemzo_error_clear();
}

// Reads the installation's menu definition and builds the menu bar into
// mdata->mbar. 0, or 1 after the failure has been reported.
int make_main_menus(void) {
  char *fname = g_strdup_printf("%sui%cvemzomain.xml", vemzo_home(), '/');
  char *xml = nullptr;
  int err = vemzo_file_get_contents(fname, &xml, nullptr);
  g_free(fname);
  if (err) {
    return 1;
  }

  mdata->ui = gtk_ui_manager_new();
  main_actions = gtk_action_group_new("Actions");
  gtk_action_group_set_translation_domain(main_actions, "vemzo");
  int n_entries = 0;
  const GtkActionEntry *entries = main_action_entries(&n_entries);
  gtk_action_group_add_actions(main_actions, entries, n_entries, mdata);
  gtk_ui_manager_insert_action_group(mdata->ui, main_actions, 0);
  g_object_unref(main_actions);
  gtk_window_add_accel_group(GTK_WINDOW(mdata->window), gtk_ui_manager_get_accel_group(mdata->ui));

  GError *gerr = nullptr;
  guint id = gtk_ui_manager_add_ui_from_string(mdata->ui, xml, -1, &gerr);
  g_free(xml);
  if (id == 0) {
    g_message("building menus failed: %s", gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    return 1;
  }

  add_main_menu_items_by_code(mdata->ui);
  maybe_add_packages_to_menus(mdata);

  mdata->mbar = gtk_ui_manager_get_widget(mdata->ui, "/menubar");
  if (mdata->mbar == nullptr) {
    fputs("/menubar widget is NULL!\n", stderr);
    return 1;
  }
  GtkWidget *data_menu = gtk_ui_manager_get_widget(mdata->ui, "/menubar/Data");
  if (data_menu == nullptr) {
    fputs("/menubar/Data widget is NULL!\n", stderr);
    mdata->mbar = nullptr;
    return 1;
  }
  g_signal_connect(data_menu, "activate", G_CALLBACK(check_var_labels_state), mdata);
  set_main_menu_tooltips(mdata->ui);
  return 0;
}

// The status row, the series list and the foot label of the main window.
void make_main_window_content(void) {
  if (swallow) {
    GtkWidget *topbox = GTK_WIDGET(g_object_get_data(G_OBJECT(mdata->window), "topbox"));
    gtk_box_pack_start(GTK_BOX(topbox), mdata->mbar, TRUE, TRUE, 0);
  } else {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(hbox), mdata->mbar, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(mdata->vbox), hbox, FALSE, FALSE, 0);
  }

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *status_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *dlabel = gtk_label_new(_(" No datafile loaded "));
  g_object_set_data(G_OBJECT(mdata->window), "dlabel", dlabel);
  gtk_box_pack_start(GTK_BOX(status_row), dlabel, FALSE, FALSE, 0);

  GtkWidget *wlabel = gtk_label_new(nullptr);
  GtkWidget *ebox = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(ebox), wlabel);
  g_object_set_data(G_OBJECT(mdata->window), "wlabel", wlabel);
  gtk_widget_set_tooltip_text(ebox, _("Working directory: click to configure"));
  g_signal_connect(ebox, "button-press-event", G_CALLBACK(workdir_dialog1), nullptr);
  gtk_box_pack_end(GTK_BOX(status_row), ebox, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), status_row, FALSE, FALSE, 0);

  const char *titles[] = {N_("ID #"), N_("Variable name"), N_("Descriptive label")};
  GType types[] = {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING};
  vwin_add_list_box(mdata, GTK_BOX(box), 3, 0, types, titles, 1);
  gtk_drag_dest_set(mdata->listbox, GTK_DEST_DEFAULT_ALL, vemzo_drag_targets, 2, GDK_ACTION_COPY);
  g_signal_connect(mdata->listbox, "drag-data-received", G_CALLBACK(mdata_handle_drag), nullptr);
  g_signal_connect(mdata->listbox, "key-press-event", G_CALLBACK(catch_mdata_key), mdata);
  gtk_box_pack_start(GTK_BOX(mdata->vbox), box, TRUE, TRUE, 0);

  mdata->status = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(mdata->vbox), mdata->status, FALSE, FALSE, 0);
}

// Tests end a run with the Quit action after the given number of
// milliseconds (VEMZO_TEST_QUIT_AFTER_MS), through the normal quit path.
gboolean test_quit_callback(gpointer) {
  GtkAction *quit = gtk_action_group_get_action(main_actions, "Quit");
  if (quit != nullptr) {
    gtk_action_activate(quit);
  }
  return TRUE; // asked again while the quit check refuses
}

} // namespace

int set_startup_tryfile(const char *arg) {
  std::string name = file_argument(arg);
  if (!name.empty() && name[0] == '.') {
    // "./x.csv" and "../x.csv" become plain absolute names, as the recent
    // lists and the command log want them.
    char *full = g_canonicalize_filename(name.c_str(), nullptr);
    name = full;
    g_free(full);
  }
  if (name.size() >= static_cast<size_t>(MAXLEN)) {
    return 1;
  }
  g_strlcpy(tryfile, name.c_str(), MAXLEN);
  return 0;
}

int should_ignore_rc(void) {
  return ignore_rc ? 1 : 0;
}

float scale_from_font(const char *fontname) {
  if (fontname == nullptr) {
    return 1.0f;
  }
  const char *p = strrchr(fontname, ' ');
  if (p == nullptr) {
    return 1.0f;
  }
  char *end = nullptr;
  double size = g_ascii_strtod(p + 1, &end);
  if (end == p + 1) {
    return 1.0f;
  }
  if (size > 10 && size < 50) {
    return static_cast<float>(size / 10.0);
  }
  return 1.0f;
}

void compute_mainwin_size(float scale, int screen_width, int screen_height, int embedded,
                          int *width, int *height) {
  int w = static_cast<int>(650 * scale);
  int h = static_cast<int>(460 * scale);
  if (embedded) {
    w = static_cast<int>(w * 1.7);
  }
  if (screen_height > 0 && screen_height / 2.1 > h) {
    h = static_cast<int>(screen_height / 2.1);
    double ratio = static_cast<double>(screen_width) / screen_height;
    int minw = (ratio > 1.35) ? static_cast<int>(h * 1.4) : static_cast<int>(h * 1.25);
    if (w < minw) {
      w = minw;
    }
  }
  *width = w;
  *height = h;
}

gboolean mainwin_config(GtkWidget *w, GdkEventConfigure *event, gpointer) {
  mainwin_width = event->width;
  mainwin_height = event->height;
  GdkWindow *gw = gtk_widget_get_window(w);
  if (gw != nullptr) {
    gdk_window_get_root_origin(gw, &main_x, &main_y);
  }
  return FALSE;
}

GtkActionGroup *main_action_group(void) {
  return main_actions;
}

namespace {

// Asking the main loop for pending events at every call would cost more than
// a short loop iteration itself: events wait at most this long.
constexpr gint64 ACTIVITY_INTERVAL_US = 8000;
gint64 last_activity = 0;

} // namespace

void gui_show_activity(void) {
  gint64 now = g_get_monotonic_time();
  if (last_activity != 0 && now - last_activity < ACTIVITY_INTERVAL_US) {
    return;
  }
  last_activity = now;
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

void gui_show_activity_restart(void) {
  last_activity = 0;
}

void noalloc(void) {
  fputs("Out of memory!\n", stderr);
  exit(EXIT_FAILURE);
}

int vemzo_make_main_window(void) {
  mdata = vemzo_viewer_new(ROLE_MAIN_WINDOW, "vemzo", nullptr);
  if (mdata == nullptr) {
    noalloc();
  }

  const char *fontname = get_app_fontname();
  char *gtk_font = nullptr;
  if (fontname == nullptr || *fontname == '\0') {
    GtkSettings *settings = gtk_settings_get_default();
    if (settings != nullptr) {
      g_object_get(settings, "gtk-font-name", &gtk_font, nullptr);
    }
    fontname = gtk_font;
  }
  gui_scale = fontname != nullptr ? scale_from_font(fontname) : 1.0f;
  g_free(gtk_font);

  GdkScreen *screen = gdk_screen_get_default();
  int sw = screen != nullptr ? gdk_screen_get_width(screen) : 0;
  int sh = screen != nullptr ? gdk_screen_get_height(screen) : 0;
  compute_mainwin_size(gui_scale, sw, sh, swallow, &mainwin_width, &mainwin_height);

  g_signal_connect(mdata->window, "configure-event", G_CALLBACK(mainwin_config), nullptr);
  g_signal_connect(mdata->window, "delete-event", G_CALLBACK(exit_check), nullptr);
  g_signal_connect(mdata->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_set_default_size(GTK_WINDOW(mdata->window), mainwin_width, mainwin_height);

  if (make_main_menus() != 0) {
    return 1;
  }

  make_main_window_content();
  if (dataset != nullptr && dataset->series_count > 0) {
    populate_varlist();
  }
  add_mainwin_toolbar(mdata->vbox);
  // The window list joins here as that part arrives.
  if (swallow) {
    vemzo_show_console();
  }
  gtk_widget_show_all(mdata->window);
  set_workdir_label();
  session_menu_state(FALSE);
  sample_menubar_state(FALSE);
  dataset_menubar_state(FALSE);
  return 0;
}

ViewerWindow *console_window(int hsize, int vsize) {
  // Embedded in the main window the console has no title (nor a toplevel).
  const char *title = swallow ? nullptr : _("vemzo console");
  ViewerWindow *vwin = vemzo_viewer_new(ROLE_CONSOLE, title, nullptr);
  if (vwin == nullptr) {
    return nullptr;
  }
  vwin->flags |= VWIN_FLAG_FOOTER_FINDER;
  vwin_add_viewbar(vwin, VIEWBAR_EDITABLE);
  create_console(vwin, hsize, vsize);
  text_table_setup(vwin->vbox, vwin->text);
  vwin_connect_text_popup(vwin);
  g_signal_connect(vwin->text, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  gtk_widget_show(vwin->vbox);
  if (vwin->window != vwin->vbox) {
    gtk_widget_show(vwin->window);
  }
  return vwin;
}

int vemzo_main(int argc, char **argv) {
  char dbname[MAXLEN] = "";
  char filearg[MAXLEN] = "";

  // The installation folder is fixed when building (or by VEMZO_SHAREDIR).
  gui_nls_init();

  tryfile[0] = '\0';
  scriptfile[0] = '\0';
  datafile[0] = '\0';

  GOptionContext *ctx = program_option_context(options);
  GError *opterr = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &opterr)) {
    std::string msg = opterr != nullptr ? opterr->message : "";
    g_clear_error(&opterr);
    g_option_context_free(ctx);
    command_line_error(msg.c_str());
  }
  g_option_context_free(ctx);
  if (remaining_args != nullptr && remaining_args[0] != nullptr) {
    copy_arg(filearg, file_argument(remaining_args[0]).c_str());
  }

  vemzo_win32_debug_init(optdebug);
  libvemzo_init();
  vemzo_set_gui_mode(1);
  // Plug-ins the GUI program carries: seasonal adjustment with its dialog, lpsolve.
  if (gui_register_tx_plugins() != 0 || vemzo_lpsolve_register() != 0) {
    g_printerr("vemzo: %s\n", vemzo_errmsg_get());
  }
  vemzo_win32_init(optdebug, ignore_rc);
  set_vemzo_startdir();
  trace("configuration read");

  if (optver) {
    print_banner();
    libvemzo_cleanup();
    return 0;
  }
  if (optdump) {
    int err = dump_rc();
    libvemzo_cleanup();
    return err ? EXIT_FAILURE : 0;
  }

  if (optdb != nullptr) {
    set_db_startup_name(dbname, optdb);
  } else if (optwebdb != nullptr) {
    copy_arg(dbname, optwebdb);
  } else if (optpkg != nullptr) {
    copy_arg(dbname, optpkg);
  }

  if (opteng) {
    force_language(VEMZO_LANG_ENGLISH);
    force_english_help();
  } else if (optbasque) {
    force_language(VEMZO_LANG_BASQUE);
  }

  // The call-backs of the core library, in this order.
  set_workdir_callback(gui_set_working_dir);
  set_show_activity_func(gui_show_activity);
  net_progress_init();
  set_gui_model_list_callback(get_or_send_gui_models);
  gui_exec_callback_init();
  plot_window_init();
  trace("core library call-backs registered");

  dataset = datainfo_new();
  if (dataset == nullptr) {
    noalloc();
  }
  // The library's sample queries read the dataset in use from here.
  vemzo_set_current_dataset(dataset);
  model = allocate_working_model();
  if (model == nullptr) {
    noalloc();
  }
  trace("dataset and working model allocated");

  if (library_command_init() != 0) {
    noalloc();
  }
  trace("command layer initialised");
  helpfile_init();
  session_init();
  // The recent-file lists are set up here as they arrive.

  if (filearg[0] != '\0' && set_startup_tryfile(filearg) != 0) {
    // Joined to the current folder it no longer fits.
    char *msg = g_strdup_printf(_("%s: name too long (at most %d bytes)"), filearg, MAXLEN - 1);
    command_line_error(msg);
  }

  if (!gtk_init_check(&argc, &argv)) {
    fputs("vemzo: cannot open the display\n", stderr);
    destroy_working_model(model);
    vemzo_set_current_dataset(nullptr);
    destroy_dataset(dataset);
    libvemzo_cleanup();
    return EXIT_FAILURE;
  }

  // GTK set the locale from the environment: the number format follows the
  // lcnumeric setting again.
  apply_lcnumeric();

  if (!optnew) {
    maybe_hand_over(filearg, dbname);
  }
  if (write_pid_to_file() == 0) {
    atexit(delete_pid_from_file);
  }

  if (optnew) {
    set_main_winpos(GTK_WIN_POS_NONE);
  }

  vemzo_stock_icons_init();
  set_up_windows_look();
  set_fixed_font(nullptr, 0);
  set_app_font(nullptr, 0);
  if (vemzo_make_main_window() != 0) {
    return EXIT_FAILURE;
  }
  trace("main window shown");
  install_open_handler();
  record_vemzo_binary_path(argv[0]);

  if (tryfile[0] != '\0') {
    open_tryfile(TRUE, FALSE);
  }
  if (optdb != nullptr) {
    open_named_db_index(dbname, sizeof dbname);
  } else if (optwebdb != nullptr) {
    open_named_remote_db_index(dbname);
  } else if (optpkg != nullptr) {
    edit_specified_package(dbname);
  }

  const char *quit_after = getenv("VEMZO_TEST_QUIT_AFTER_MS");
  if (quit_after != nullptr && atoi(quit_after) > 0) {
    g_timeout_add(static_cast<guint>(atoi(quit_after)), test_quit_callback, nullptr);
  }

  trace("main loop started");
  gtk_main();
  trace("main loop ended");

  free_session(TRUE);
  trace("session freed");
  destroy_working_model(model);
  model = nullptr;
  trace("working model destroyed");
  library_command_free();
  trace("command layer freed");
  libvemzo_cleanup();
  trace("core library cleaned up");
  // The empty dataset is freed too, not only a loaded one.
  vemzo_set_current_dataset(nullptr);
  destroy_dataset(dataset);
  dataset = nullptr;
  trace("dataset destroyed");
  destroy_file_collections();
  trace("file collections freed");
  destroy_gui_package_info();
  trace("package registry freed");
  free_command_stack();
  trace("command log freed");

  g_strfreev(remaining_args);
  g_free(optdb);
  g_free(optwebdb);
  g_free(optpkg);
  return 0;
}
