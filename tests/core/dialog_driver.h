// Answers dialogs from inside their own nested main loops, as a user would:
// a timeout finds the dialog that appeared and clicks one of its buttons (or
// closes its window), so that the code under test can run modal dialogs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

// A mapped dialog other than `except`, the most recently listed first; NULL
// when none is on screen.
inline GtkWidget *find_visible_dialog(GtkWidget *except = nullptr) {
  GtkWidget *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (w != except && GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w)) {
      found = w;
    }
  }
  g_list_free(tops);
  return found;
}

namespace dialog_driver_detail {

struct Pending {
  std::function<void(GtkWidget *)> act;
  gint64 deadline;
  GtkWidget *except;
  bool *timed_out;
};

inline gboolean poll(gpointer data) {
  auto *p = static_cast<Pending *>(data);
  GtkWidget *dlg = find_visible_dialog(p->except);
  if (dlg != nullptr) {
    p->act(dlg);
    delete p;
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() > p->deadline) {
    // Nothing appeared in time: note it so that the test fails (and does not hang).
    if (p->timed_out != nullptr) {
      *p->timed_out = true;
    }
    delete p;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

inline void collect_buttons(GtkWidget *w, gpointer data) {
  auto *out = static_cast<std::vector<GtkWidget *> *>(data);
  if (GTK_IS_BUTTON(w)) {
    out->push_back(w);
  }
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), collect_buttons, data);
  }
}

} // namespace dialog_driver_detail

// Runs act on the next dialog that appears (polling every 20 ms while the
// main loop or a nested loop runs), within timeout_ms.
inline void on_next_dialog(std::function<void(GtkWidget *)> act, bool *timed_out = nullptr,
                           GtkWidget *except = nullptr, int timeout_ms = 5000) {
  auto *p = new dialog_driver_detail::Pending{
      std::move(act), g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000, except,
      timed_out};
  g_timeout_add(20, dialog_driver_detail::poll, p);
}

// The button of a GtkDialog that gives the response, clicked.
inline bool click_response(GtkWidget *dlg, int response) {
  GtkWidget *b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), response);
  if (b == nullptr) {
    return false;
  }
  gtk_button_clicked(GTK_BUTTON(b));
  return true;
}

// The first button inside w whose label (or stock id) is label, or NULL.
inline GtkWidget *find_button(GtkWidget *w, const std::string &label) {
  std::vector<GtkWidget *> buttons;
  dialog_driver_detail::collect_buttons(w, &buttons);
  for (GtkWidget *b : buttons) {
    const char *l = gtk_button_get_label(GTK_BUTTON(b));
    if (l != nullptr && label == l) {
      return b;
    }
  }
  return nullptr;
}

// Closes the window by its frame, as the window manager would: a delete event.
inline void close_by_frame(GtkWidget *w) {
  gtk_window_close(GTK_WINDOW(w));
}

// What a message box showed.
struct SeenBox {
  std::string title;
  std::string text;
  int type = -1;
  GtkWidget *transient_for = nullptr;
  bool seen = false;
};

// Reads the next message box and closes it with its Close button.
inline void answer_next_box(SeenBox &seen, bool *timed_out = nullptr) {
  on_next_dialog(
      [&seen](GtkWidget *dlg) {
        seen.seen = true;
        seen.title = gtk_window_get_title(GTK_WINDOW(dlg));
        if (GTK_IS_MESSAGE_DIALOG(dlg)) {
          char *text = nullptr;
          GtkMessageType type;
          g_object_get(dlg, "text", &text, "message-type", &type, nullptr);
          seen.text = text != nullptr ? text : "";
          seen.type = type;
          g_free(text);
        }
        seen.transient_for = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dlg)));
        click_response(dlg, GTK_RESPONSE_CLOSE);
      },
      timed_out);
}

// Answers every dialog that appears while it lives, recording what each
// showed: message boxes are closed, questions answered Yes or No, and the
// radio-choice dialogs confirmed with OK or cancelled.
struct DialogAnswerer {
  std::vector<std::string> texts;
  bool yes;
  bool radio_ok;
  guint source = 0;
  DialogAnswerer(bool answer_yes, bool confirm_choices)
      : yes(answer_yes), radio_ok(confirm_choices) {
    source = g_timeout_add(20, tick, this);
  }
  ~DialogAnswerer() { g_source_remove(source); }
  static gboolean tick(gpointer p) {
    auto *a = static_cast<DialogAnswerer *>(p);
    GtkWidget *dlg = find_visible_dialog();
    if (dlg == nullptr || g_object_get_data(G_OBJECT(dlg), "answered") != nullptr) {
      return G_SOURCE_CONTINUE;
    }
    g_object_set_data(G_OBJECT(dlg), "answered", GINT_TO_POINTER(1));
    std::string t;
    if (GTK_IS_MESSAGE_DIALOG(dlg)) {
      char *text = nullptr;
      g_object_get(dlg, "text", &text, nullptr);
      t = text != nullptr ? text : "";
      g_free(text);
      a->texts.push_back(t);
      click_response(dlg, GTK_RESPONSE_CLOSE);
      return G_SOURCE_CONTINUE;
    }
    a->texts.push_back(gtk_window_get_title(GTK_WINDOW(dlg)));
    if (click_response(dlg, a->yes ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_NO)) {
      return G_SOURCE_CONTINUE;
    }
    GtkWidget *b = find_button(dlg, a->radio_ok ? "gtk-ok" : "gtk-cancel");
    if (b != nullptr) {
      gtk_button_clicked(GTK_BUTTON(b));
    } else {
      gtk_widget_destroy(dlg);
    }
    return G_SOURCE_CONTINUE;
  }
};
