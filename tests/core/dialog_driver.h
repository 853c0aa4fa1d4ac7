// Answers dialogs from inside their own nested main loops, as a user would:
// a timeout finds the dialog that appeared and clicks one of its buttons (or
// closes its window), so that the code under test can run modal dialogs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "tests/support/test_support.h"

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

// Reads the next message box and closes it with its Close button. The watcher lives
// until it has met a box or timeout_ms passed (then *timed_out is set): seen and
// timed_out must outlive it.
inline void answer_next_box(SeenBox &seen, bool *timed_out = nullptr, int timeout_ms = 5000) {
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
      timed_out, nullptr, timeout_ms);
}

// The mapped dialog not yet marked with key, now marked; NULL when there is
// none. A driver that polls meets each dialog once this way.
inline GtkWidget *next_unmet_dialog(const char *key) {
  GtkWidget *dlg = find_visible_dialog();
  if (dlg == nullptr || g_object_get_data(G_OBJECT(dlg), key) != nullptr) {
    return nullptr;
  }
  g_object_set_data(G_OBJECT(dlg), key, GINT_TO_POINTER(1));
  return dlg;
}

// The main text of a message dialog.
inline std::string message_dialog_text(GtkWidget *dlg) {
  char *text = nullptr;
  g_object_get(dlg, "text", &text, nullptr);
  std::string t = text != nullptr ? text : "";
  g_free(text);
  return t;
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
    GtkWidget *dlg = next_unmet_dialog("answered");
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    if (GTK_IS_MESSAGE_DIALOG(dlg)) {
      a->texts.push_back(message_dialog_text(dlg));
      click_response(dlg, GTK_RESPONSE_CLOSE);
      return G_SOURCE_CONTINUE;
    }
    a->texts.push_back(gtk_window_get_title(GTK_WINDOW(dlg)));
    if (g_object_get_data(G_OBJECT(dlg), "dwiz") != nullptr) {
      gtk_widget_destroy(dlg); // the data-structure wizard a Yes opened: closed unused
      return G_SOURCE_CONTINUE;
    }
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

// Closes the data-structure wizard (the toplevel carrying "dwiz") if one is open, as a user
// closes it unused.
inline void close_data_wizard() {
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    if (g_object_get_data(G_OBJECT(l->data), "dwiz") != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(tops);
}

// The last mapped dialog for which want(dialog) holds, or NULL.
inline GtkWidget *last_mapped_dialog(bool (*want)(GtkWidget *)) {
  GtkWidget *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w) && want(w)) {
      found = w;
    }
  }
  g_list_free(tops);
  return found;
}

// A mapped question (any dialog but a file chooser), or NULL.
inline GtkWidget *visible_question() {
  return last_mapped_dialog([](GtkWidget *w) { return !GTK_IS_FILE_CHOOSER(w); });
}

// The texts of the labels inside w, joined.
inline void collect_label_text(GtkWidget *w, gpointer data) {
  if (GTK_IS_LABEL(w)) {
    *static_cast<std::string *>(data) += gtk_label_get_text(GTK_LABEL(w));
  }
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), collect_label_text, data);
  }
}

// Reads the next question (its labels into *text), answers it, then runs then.
inline void answer_next_question(int response, std::string *text, std::function<void()> then = {}) {
  struct Q {
    int response;
    std::string *text;
    std::function<void()> then;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *q = static_cast<Q *>(p);
        GtkWidget *dlg = visible_question();
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        if (q->text != nullptr) {
          collect_label_text(dlg, q->text);
        }
        click_response(dlg, q->response);
        if (q->then) {
          q->then();
        }
        delete q;
        return G_SOURCE_REMOVE;
      },
      new Q{response, text, std::move(then)});
}

// The mapped file chooser while no question is over it, or NULL.
inline GtkWidget *visible_chooser() {
  if (visible_question() != nullptr) {
    return nullptr;
  }
  return last_mapped_dialog([](GtkWidget *w) { return GTK_IS_FILE_CHOOSER(w) != FALSE; });
}

// The chooser loads the folder before it reports the file: waits until it
// reports want as its file (nothing to wait for when want is empty).
inline void settle_chooser(GtkFileChooser *fc, const std::string &want) {
  if (!want.empty()) {
    pump_until([fc, want] {
      char *f = gtk_file_chooser_get_filename(fc);
      bool ok = f != nullptr && want == f;
      g_free(f);
      return ok;
    });
  }
}

// Answers the next file chooser: prepare(chooser) chooses, then once the
// chooser reports want as its file (any file when want is empty) the
// response is given.
inline void drive_next_chooser(std::function<void(GtkFileChooser *)> prepare,
                               const std::string &want, int response, bool *seen) {
  struct D {
    std::function<void(GtkFileChooser *)> prepare;
    std::string want;
    int response;
    bool *seen;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *d = static_cast<D *>(p);
        GtkWidget *dlg = visible_chooser();
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        *d->seen = true;
        GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
        d->prepare(fc);
        settle_chooser(fc, d->want);
        gtk_dialog_response(GTK_DIALOG(dlg), d->response);
        delete d;
        return G_SOURCE_REMOVE;
      },
      new D{std::move(prepare), want, response, seen});
}

inline void name_file(const std::string &dir, const std::string &name, const std::string &want,
                      bool *seen) {
  drive_next_chooser(
      [dir, name](GtkFileChooser *fc) {
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, name.c_str());
      },
      want, GTK_RESPONSE_ACCEPT, seen);
}
