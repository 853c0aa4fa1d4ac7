// The about box: the program's name and version, its news or rationale and
// its license.
#include "core/about.h"

#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/paths.h>
#include <vemzo/version.h>

#include "commands/library.h"
#include "core/dlgutils.h"
#include "core/progkind.h"
#include "core/treeutils.h"
#include "windows/viewers.h"

namespace {

// A text of the installation shown read-only, or said to be missing.
void show_installed_text(const char *name, const char *what) {
  std::string path = std::string(vemzo_home()) + name;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    view_file(path.c_str(), 0, 0, 78, 350, ROLE_FILE_VIEW);
  } else {
    not_available_yet(what);
  }
}

void rationale_clicked(GtkButton *b, gpointer) {
  context_help(GTK_WIDGET(b), GINT_TO_POINTER(CMD_SCRIPT_EDITOR));
}

void news_clicked(GtkButton *, gpointer) {
  show_installed_text("NEWS", _("The list of changes"));
}

void license_clicked(GtkButton *, gpointer) {
  show_installed_text("COPYING", _("The license text"));
}

void close_clicked(GtkButton *, gpointer dlg) {
  gtk_widget_destroy(GTK_WIDGET(dlg));
}

} // namespace

GtkWidget *about_dialog(GtkWidget *parent) {
  bool editor = vemzo_is_editor();
  const char *prog = editor ? "vemzo_edit" : "vemzo";
  char *title = g_strdup_printf(_("About %s"), prog);
  GtkWidget *dlg = vemzo_dialog_new(title, parent, 0);
  g_free(title);
  gtk_widget_set_name(dlg, "about-dialog");

  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *heading = gtk_label_new(nullptr);
  char *markup = g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s %s</span>",
                                         prog, VEMZO_VERSION);
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  g_free(markup);
  gtk_widget_set_name(heading, "about-heading");
  gtk_box_pack_start(GTK_BOX(ca), heading, FALSE, FALSE, 10);
  GtkWidget *blurb =
      gtk_label_new(editor ? _("A script editor for vemzo") : _("Statistics and econometrics"));
  gtk_box_pack_start(GTK_BOX(ca), blurb, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  GtkWidget *first = gtk_button_new_with_label(editor ? _("Rationale") : _("News"));
  g_signal_connect(first, "clicked", G_CALLBACK(editor ? rationale_clicked : news_clicked),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(aa), first);
  GtkWidget *license = gtk_button_new_with_label(_("License"));
  g_signal_connect(license, "clicked", G_CALLBACK(license_clicked), nullptr);
  gtk_container_add(GTK_CONTAINER(aa), license);
  GtkWidget *close = close_button(aa);
  g_signal_connect(close, "clicked", G_CALLBACK(close_clicked), dlg);
  gtk_widget_grab_default(close);

  gtk_widget_show_all(dlg);
  return dlg;
}
