// The standalone script editor's start-up and its one tabbed window. The
// window itself is the shared tabbed window (windows/tabwin), which in this
// program holds every kind of script and ends the program when it closes.
#include "editor/editor_window.h"

#include <cstdio>
#include <cstdlib>

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "editor/editor_menus.h"
#include "windows/helpsys.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"

namespace {

// The option variables the parser writes.
gboolean optver;
char **optfiles;

GOptionEntry options[] = {
    {"version", 'v', 0, G_OPTION_ARG_NONE, &optver, N_("print version information"), nullptr},
    {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &optfiles, nullptr, nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

void print_banner(void) {
  printf("vemzo_edit %s\n", VEMZO_VERSION);
  printf("%s\n", _("This is free software with ABSOLUTELY NO WARRANTY"));
}

// The application font of the settings, when one is set, for every widget.
void apply_app_font(void) {
  const char *font = get_app_fontname();
  GtkSettings *settings = gtk_settings_get_default();
  if (font != nullptr && *font != '\0' && settings != nullptr) {
    g_object_set(settings, "gtk-font-name", font, nullptr);
  }
}

// The tabbed window ends the main loop when it goes; a start-up that left
// only a window of another kind (a read-only view of an installed script)
// must end the program too once the user has closed it.
gboolean quit_when_no_windows(gpointer) {
  if (gtk_main_level() == 0) {
    return G_SOURCE_CONTINUE;
  }
  bool any = false;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr && !any; l = l->next) {
    GtkWindow *w = GTK_WINDOW(l->data);
    any = gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL &&
          gtk_widget_get_visible(GTK_WIDGET(w));
  }
  g_list_free(tops);
  if (!any) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

} // namespace

int editor_parse_args(int *argc, char ***argv, EditorOptions *opts, char **errmsg) {
  optver = FALSE;
  optfiles = nullptr;
  GOptionContext *ctx = program_option_context(options);
  GError *err = nullptr;
  int ret = 0;
  if (!g_option_context_parse(ctx, argc, argv, &err)) {
    if (errmsg != nullptr) {
      *errmsg = g_strdup(err != nullptr ? err->message : _("Invalid option"));
    }
    g_clear_error(&err);
    g_strfreev(optfiles);
    optfiles = nullptr;
    ret = 1;
  }
  g_option_context_free(ctx);
  opts->version = optver;
  opts->files = optfiles;
  optfiles = nullptr;
  return ret;
}

void editor_options_clear(EditorOptions *opts) {
  g_strfreev(opts->files);
  opts->files = nullptr;
  opts->version = FALSE;
}

int editor_role_for_file(const char *fname) {
  return fname != nullptr ? script_type(fname) : 0;
}

int editor_set_tryfile(const char *fname) {
  if (set_startup_tryfile(fname) != 0) {
    // cut to fit, the name would open (or later overwrite) another file
    clear_tryfile();
    name_too_long_errbox(fname, MAXLEN);
    return 1;
  }
  return 0;
}

int editor_open_tryfile(int check) {
  const char *fname = get_tryfile();
  if (editor_role_for_file(fname) == 0) {
    ViewerWindow *vwin = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
    warnbox_printf(_("%s: not a recognized script file"), fname);
    return vwin != nullptr ? 1 : 0;
  }
  // the GUI's opening of a script by its suffix, with its start-up question
  // for a file that cannot be read
  return open_tryfile(check ? TRUE : FALSE, FALSE);
}

int editor_open_files(char *const *files) {
  int opened = 0;
  for (int i = 0; files != nullptr && files[i] != nullptr; i++) {
    if (editor_set_tryfile(files[i]) == 0 && editor_open_tryfile(1)) {
      opened++;
    }
  }
  clear_tryfile();
  if (opened == 0 && editor_window() == nullptr) {
    // nothing could be opened: the program starts on a new script, not on nothing
    do_new_script(ROLE_SCRIPT_EDITOR, nullptr, nullptr);
  }
  return opened;
}

void editor_init_windows(void) {
  editor_stock_icons_init();
  helpfile_init();
  apply_app_font();
}

void editor_quit_with_last_window(void) {
  g_timeout_add(250, quit_when_no_windows, nullptr);
}

GtkWidget *editor_window(void) {
  return tabwin_script_window();
}

int editor_main(int argc, char **argv) {
  gui_nls_init();
  tryfile[0] = '\0';
  scriptfile[0] = '\0';

  EditorOptions opts;
  char *errmsg = nullptr;
  if (editor_parse_args(&argc, &argv, &opts, &errmsg) != 0) {
    g_print("%s\n", errmsg != nullptr ? errmsg : "");
    g_free(errmsg);
    return EXIT_FAILURE;
  }

  vemzo_win32_debug_init(0);
  libvemzo_init();
  vemzo_set_gui_mode(1);
  vemzo_win32_init(0, 0);

  if (opts.version) {
    print_banner();
    editor_options_clear(&opts);
    libvemzo_cleanup();
    return 0;
  }

  if (!gtk_init_check(&argc, &argv)) {
    fputs("vemzo_edit: cannot open the display\n", stderr);
    editor_options_clear(&opts);
    libvemzo_cleanup();
    return EXIT_FAILURE;
  }
  editor_init_windows();

  editor_open_files(opts.files);
  editor_options_clear(&opts);

  editor_quit_with_last_window();
  gtk_main();
  libvemzo_cleanup();
  return 0;
}
