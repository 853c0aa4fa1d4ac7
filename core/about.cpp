// The about box: the logo, the program's name and version, its platform,
// build date and address, and its news (or rationale) and license.
#include "core/about.h"

#include <string>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/paths.h>
#include <vemzo/version.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzowin32.h"
#include "windows/viewers.h"

namespace {

// Builds and shows the about box, with wording and a first button that depend on whether the
// program runs as the script editor. about_dialog packs the logo, heading, link, warranty line and
// translator credits, then connects the buttons and returns without waiting for an answer. From
// then on the work is done by signal handlers, which open installed texts, the help or the project
// page, or destroy the dialog. The handlers share no state beyond the pointers passed when they
// are connected.
constexpr const char *PROJECT_URL = "https://vemzo.org/";

// A text of the installation shown read-only.
void show_installed_text(const char *name) {
  // The name is appended directly, so vemzo_home() has to end with a directory separator.
  std::string path = std::string(vemzo_home()) + name;
  // A missing file or a directory of that name leads to the error box instead of an empty viewer.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    view_file(path.c_str(), 0, 0, 78, 350, ROLE_DOC_VIEW);
  } else {
    errbox_printf(_("Couldn't open %s"), path.c_str());
  }
}

void rationale_clicked(GtkButton *b, gpointer) {
  // The help code travels inside the pointer argument; it is a number and must not be
  // dereferenced.
  context_help(GTK_WIDGET(b), GINT_TO_POINTER(CMD_SCRIPT_EDITOR));
}

void news_clicked(GtkButton *, gpointer) {
  show_installed_text("NEWS");
}

void license_clicked(GtkButton *, gpointer) {
  show_installed_text("COPYING");
}

void close_clicked(GtkButton *, gpointer dlg) {
  gtk_widget_destroy(GTK_WIDGET(dlg));
}

gboolean link_released(GtkWidget *, GdkEventButton *, gpointer) {
  if (browser_open(PROJECT_URL) != 0) {
    errbox(_("Failed to open URL"));
  }
  // TRUE marks the event as handled and stops it from reaching the parent widgets.
  return TRUE;
}

// Serves both entering and leaving. On leaving, hand stays null, and setting a null cursor makes
// the window use its parent's cursor again.
gboolean link_crossed(GtkWidget *w, GdkEventCrossing *event, gpointer) {
  GdkWindow *win = gtk_widget_get_window(w);
  if (win != nullptr) {
    GdkCursor *hand = nullptr;
    if (event->type == GDK_ENTER_NOTIFY) {
      hand = gdk_cursor_new_from_name(gtk_widget_get_display(w), "pointer");
    }
    gdk_window_set_cursor(win, hand);
    if (hand != nullptr) {
      // The window keeps its own reference to the cursor, so the one obtained here is released.
      g_object_unref(hand);
    }
  }
  return FALSE;
}

// The logo of the installation; a load failure is told and the box goes on.
void pack_logo(GtkWidget *vbox) {
  std::string path = std::string(vemzo_home()) + "vemzo-logo.png";
  GError *err = nullptr;
  GdkPixbuf *pix = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (pix == nullptr) {
    // Uses the loader's message when there is one and otherwise names the path that was tried.
    errbox(err != nullptr ? err->message : path.c_str());
    g_clear_error(&err);
    return;
  }
  GtkWidget *image = gtk_image_new_from_pixbuf(pix);
  // The image widget holds its own reference to the pixbuf.
  g_object_unref(pix);
  gtk_widget_set_name(image, "about-logo");
  gtk_box_pack_start(GTK_BOX(vbox), image, FALSE, FALSE, 20);
}

GtkWidget *small_label(const char *text) {
  GtkWidget *label = gtk_label_new(nullptr);
  // Escaping matters because translated text may contain characters such as & or <, which would
  // otherwise break the markup.
  char *markup = g_markup_printf_escaped("<span size=\"small\">%s</span>", text);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  return label;
}

void pack_link(GtkWidget *vbox) {
  GtkWidget *ebox = gtk_event_box_new();
  // A label has no window of its own to receive pointer events, so an event box wraps it; keeping
  // that box's window invisible lets the dialog background show through.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(ebox), FALSE);
  GtkWidget *label = gtk_label_new(nullptr);
  char *markup =
      g_markup_printf_escaped("<span color=\"%s\">%s</span>", blue_for_text(), PROJECT_URL);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  gtk_widget_set_name(ebox, "about-link");
  gtk_container_add(GTK_CONTAINER(ebox), label);
  // Without these masks the release and crossing signals connected below might not be delivered.
  gtk_widget_add_events(ebox,
                        GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(ebox, "button-release-event", G_CALLBACK(link_released), nullptr);
  g_signal_connect(ebox, "enter-notify-event", G_CALLBACK(link_crossed), nullptr);
  g_signal_connect(ebox, "leave-notify-event", G_CALLBACK(link_crossed), nullptr);
  gtk_box_pack_start(GTK_BOX(vbox), ebox, FALSE, FALSE, 0);
}

} // namespace

// Returns the dialog already shown, without running a loop of its own, so the caller regains
// control while the box is open.
GtkWidget *about_dialog(GtkWidget *parent) {
  bool editor = vemzo_is_editor();
  const char *prog = editor ? "vemzo_edit" : "vemzo";
  char *title = g_strdup_printf(_("About %s"), prog);
  GtkWidget *dlg = vemzo_dialog_new(title, parent, 0);
  g_free(title);
  gtk_widget_set_name(dlg, "about-dialog");
  gtk_window_set_position(GTK_WINDOW(dlg), GTK_WIN_POS_MOUSE);

  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  gtk_container_set_border_width(GTK_CONTAINER(ca), 5);
  gtk_container_set_border_width(GTK_CONTAINER(aa), 5);
  gtk_box_set_spacing(GTK_BOX(ca), 5);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(hbox), 5);
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  pack_logo(vbox);

  GtkWidget *heading = gtk_label_new(nullptr);
  const char *motto = editor ? _("A script editor for vemzo") : _("Statistics and econometrics");
  // The third and fourth arguments join to "Linux (x86_64, gtk3)", with the closing bracket coming
  // from the format. __DATE__ is the day this source file was compiled, so rebuilding only other
  // files leaves it unchanged.
  char *markup = g_markup_printf_escaped(
      "<span weight=\"bold\" size=\"x-large\">%s %s</span>\n%s%s)\n%s %s\n\n%s", prog,
      VEMZO_VERSION, "Linux (x86_64, ", "gtk3", _("build date"), __DATE__, motto);
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  g_free(markup);
  gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
  // Lets the user select and copy the version and build details.
  gtk_label_set_selectable(GTK_LABEL(heading), TRUE);
  gtk_widget_set_name(heading, "about-heading");
  gtk_box_pack_start(GTK_BOX(vbox), heading, FALSE, FALSE, 0);

  pack_link(vbox);
  gtk_box_pack_start(GTK_BOX(vbox),
                     small_label(_("This is free software with ABSOLUTELY NO WARRANTY")), FALSE,
                     FALSE, 0);
  const char *credits = _("translator_credits");
  // gettext returns the message id itself when there is no translation, so an equal string means
  // there are no credits to show.
  if (strcmp(credits, "translator_credits") != 0) {
    gtk_box_pack_start(GTK_BOX(vbox), small_label(credits), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(hbox), vbox, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(ca), hbox, TRUE, TRUE, 0);

  GtkWidget *first = gtk_button_new_with_label(editor ? _("Rationale") : _("News"));
  // The choice between the two handlers uses the same flag as the label above, so text and action
  // always match.
  g_signal_connect(first, "clicked", G_CALLBACK(editor ? rationale_clicked : news_clicked),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(aa), first);
  GtkWidget *license = gtk_button_new_with_label(_("License"));
  g_signal_connect(license, "clicked", G_CALLBACK(license_clicked), nullptr);
  gtk_container_add(GTK_CONTAINER(aa), license);
  GtkWidget *close = close_button(aa);
  // The dialog is passed as user data because close_clicked destroys that pointer, not the button
  // that was clicked.
  g_signal_connect(close, "clicked", G_CALLBACK(close_clicked), dlg);
  // Makes Close the default button, so pressing Enter can dismiss the box.
  gtk_widget_grab_default(close);

  gtk_widget_show_all(dlg);
  return dlg;
}
