/*
 * Turns the progress reports of a transfer into a small window with a Cancel button. No signal
 * marks the start or end: the first report after a quiet spell starts a transfer, a report re-arms
 * a timeout, and the timeout running out ends the transfer and resets the state. That state is one
 * shared Progress, so one transfer is tracked at a time. A click on Cancel just sets a flag, which
 * the callback's return value carries back.
 */
#include "core/netprogress.h"

#include <glib/gi18n.h>

#include <vemzo/netio.h>

#include "core/vemzo.h"
#include "windows/viewers.h"

namespace {

// A transfer shorter than this never shows a window.
constexpr gint64 SHOW_AFTER_US = 300000;
// The window is taken down when no report came for this long: the transfer is over.
constexpr guint HIDE_AFTER_MS = 400;

struct Progress {
  GtkWidget *window = nullptr;
  GtkWidget *label = nullptr;
  GtkWidget *bar = nullptr;
  gint64 first_call = 0; // start of the current transfer (0: none running)
  // Source id of the pending timeout, 0 when none is pending; a stale id here would make
  // g_source_remove act on the wrong source.
  guint hide_id = 0;
  bool cancelled = false;
};

Progress prog;

// The widget pointers are not reset here: destroying the window runs on_destroy, which does that.
void take_down(void) {
  if (prog.hide_id != 0) {
    g_source_remove(prog.hide_id);
    prog.hide_id = 0;
  }
  if (prog.window != nullptr) {
    gtk_widget_destroy(prog.window);
  }
  prog.first_call = 0;
  prog.cancelled = false;
}

gboolean transfer_over(gpointer) {
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first and take_down does
  // not try to remove it too.
  prog.hide_id = 0;
  take_down();
  return G_SOURCE_REMOVE;
}

void on_cancel(GtkWidget *, gpointer) {
  // The callback stops updating the label once this is set, so the text below stays until the
  // window goes.
  prog.cancelled = true;
  if (prog.label != nullptr) {
    gtk_label_set_text(GTK_LABEL(prog.label), _("Cancelling..."));
  }
}

// Runs both for take_down and for a window the user closes, so the pointers do not outlive the
// widgets.
void on_destroy(GtkWidget *, gpointer) {
  prog.window = nullptr;
  prog.label = nullptr;
  prog.bar = nullptr;
}

void make_window(void) {
  prog.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(prog.window), _("vemzo: transfer"));
  gtk_window_set_resizable(GTK_WINDOW(prog.window), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(prog.window), 10);
  GtkWidget *parent = mdata != nullptr ? vwin_toplevel(mdata) : nullptr;
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(prog.window), GTK_WINDOW(parent));
    gtk_window_set_position(GTK_WINDOW(prog.window), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  prog.label = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(prog.label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_width_chars(GTK_LABEL(prog.label), 40);
  prog.bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(prog.bar), TRUE);
  GtkWidget *cancel = gtk_button_new_with_mnemonic(_("_Cancel"));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_end(GTK_BOX(hbox), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), prog.label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), prog.bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(prog.window), vbox);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), nullptr);
  g_signal_connect(prog.window, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_widget_show_all(prog.window);
}

} // namespace

void net_progress_init(void) {
  vemzo_set_net_progress_func(net_progress_callback, nullptr);
}

int net_progress_callback(int64_t done, int64_t total, const char *what, void *) {
  const gint64 now = g_get_monotonic_time();
  // The timeout goes before the event loop below runs; otherwise it could fire there and take the
  // window down in the middle of a report.
  if (prog.hide_id != 0) {
    g_source_remove(prog.hide_id);
    prog.hide_id = 0;
  }
  if (prog.first_call == 0) {
    prog.first_call = now;
    prog.cancelled = false;
  }
  // With reports at 0, 0.1 and 0.35 s, the third makes the window. Without a report nothing
  // appears.
  if (prog.window == nullptr && now - prog.first_call >= SHOW_AFTER_US) {
    make_window();
  }
  if (prog.window != nullptr && !prog.cancelled) {
    char *msg = g_strdup_printf(_("Transferring %s"), what != nullptr ? what : "");
    gtk_label_set_text(GTK_LABEL(prog.label), msg);
    g_free(msg);
    if (total > 0) {
      // 524288 of 2097152 bytes gives 0.25 and the text "512 of 2048 kB"; a count past the total
      // stays at 1.0.
      const double frac = done >= total ? 1.0 : static_cast<double>(done) / total;
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(prog.bar), frac);
      char *txt = g_strdup_printf(_("%.0f of %.0f kB"), done / 1024.0, total / 1024.0);
      gtk_progress_bar_set_text(GTK_PROGRESS_BAR(prog.bar), txt);
      g_free(txt);
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(prog.bar));
      char *txt = g_strdup_printf(_("%.0f kB"), done / 1024.0);
      gtk_progress_bar_set_text(GTK_PROGRESS_BAR(prog.bar), txt);
      g_free(txt);
    }
  }
  // pending events: the window is drawn and Cancel can be clicked
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
  // Read after the events have run, so a click handled during this report is already returned by
  // it.
  const int cancel = prog.cancelled ? 1 : 0;
  // the transfer is over when the reports stop; the next report starts a new one
  prog.hide_id = g_timeout_add(HIDE_AFTER_MS, transfer_over, nullptr);
  return cancel;
}

GtkWidget *net_progress_window(void) {
  return prog.window;
}
