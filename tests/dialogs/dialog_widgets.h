// Widget lookups and drivers shared by the dialog window tests: controls of
// a kind in packing order, button labels, and a blocking dialog held open
// while another call is made, for the one-blocking-dialog rule.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/dlgutils.h"
#include "dialogs/dialogs.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/window_lookup.h"

// The widgets of a GType inside top, in packing order.
inline std::vector<GtkWidget *> widgets_of_type(GtkWidget *top, GType type) {
  std::vector<GtkWidget *> all, out;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
      out.push_back(w);
    }
  }
  return out;
}

// Check boxes that are not radio buttons, in packing order.
inline std::vector<GtkWidget *> plain_checks_of(GtkWidget *top) {
  std::vector<GtkWidget *> out;
  for (GtkWidget *w : widgets_of_type(top, GTK_TYPE_CHECK_BUTTON)) {
    if (!GTK_IS_RADIO_BUTTON(w)) {
      out.push_back(w);
    }
  }
  return out;
}

inline std::string button_label(GtkWidget *b) {
  const char *l = gtk_button_get_label(GTK_BUTTON(b));
  return l != nullptr ? l : "";
}

// The labels of the radio buttons inside top, in packing order.
inline std::vector<std::string> radio_button_labels(GtkWidget *top) {
  std::vector<std::string> out;
  for (GtkWidget *r : widgets_of_type(top, GTK_TYPE_RADIO_BUTTON)) {
    out.push_back(button_label(r));
  }
  return out;
}

// The radio button inside top labelled label, or NULL.
inline GtkWidget *radio_button_labelled(GtkWidget *top, const std::string &label) {
  for (GtkWidget *r : widgets_of_type(top, GTK_TYPE_RADIO_BUTTON)) {
    if (button_label(r) == label) {
      return r;
    }
  }
  return nullptr;
}

inline bool is_active(GtkWidget *toggle) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE;
}

// How a dialog under test is left.
enum class Leave { Ok, Cancel, Close, Refused };

inline const char *leave_name(Leave how) {
  switch (how) {
  case Leave::Ok:
    return "OK";
  case Leave::Cancel:
    return "Cancel";
  case Leave::Close:
    return "closed";
  case Leave::Refused:
    return "refused";
  }
  return "?";
}

// Leaves dlg by its OK or Cancel button or by its window frame.
inline void leave_dialog(GtkWidget *dlg, Leave how) {
  if (how == Leave::Close) {
    close_by_frame(dlg);
    return;
  }
  GtkWidget *b = find_button(dlg, how == Leave::Ok ? "gtk-ok" : "gtk-cancel");
  if (b != nullptr) {
    gtk_button_clicked(GTK_BUTTON(b));
  } else {
    gtk_widget_destroy(dlg);
  }
}

// Runs call() while another blocking dialog is open (its result is the
// return value); *appeared tells whether a second dialog was mapped.
inline int call_while_blocked(const std::function<int()> &call, bool *appeared) {
  int ret = -2;
  bool timed_out = false;
  *appeared = false;
  GtkWidget *blocker = vemzo_dialog_new("vemzo: blocker", nullptr, DLG_BLOCKING);
  on_next_dialog(
      [&](GtkWidget *dlg) {
        // a second dialog wrongly opened is noted and closed, so that nothing hangs
        on_next_dialog(
            [&](GtkWidget *second) {
              *appeared = true;
              leave_dialog(second, Leave::Cancel);
            },
            nullptr, dlg, 300);
        ret = call();
        pump_until([] { return false; }, 400); // the watch above runs out
        gtk_widget_destroy(dlg);
      },
      &timed_out);
  gtk_widget_show_all(blocker); // blocks until the driver destroys it
  if (timed_out) {
    *appeared = true;
  }
  return ret;
}

// One row of a table of dialogs: how to open it, what to do inside it
// (may be empty), its result at OK, and what the caller's variables must hold
// after each way out.
struct DialogCase {
  const char *name;
  std::function<int()> open;
  std::function<void(GtkWidget *)> act;
  int ok_result;
  std::function<void(Leave)> verify;
};

// Opens a dialog with open(), has act(dlg) run inside it and leaves it as
// how says (for Refused, open() is called while another dialog blocks).
// Returns open()'s result; *timed_out when no dialog appeared.
inline int run_dialog_as(Leave how, const std::function<int()> &open,
                         const std::function<void(GtkWidget *)> &act, bool *timed_out) {
  *timed_out = false;
  if (how == Leave::Refused) {
    bool appeared = false;
    int ret = call_while_blocked(open, &appeared);
    *timed_out = appeared; // a dialog shown while refused is as wrong as none shown
    return ret;
  }
  on_next_dialog(
      [&, how](GtkWidget *dlg) {
        if (act) {
          act(dlg);
        }
        leave_dialog(dlg, how);
      },
      timed_out);
  return open();
}

// Closes every message box that appears while it lives, keeping their texts;
// other dialogs are left alone.
struct MessageCatcher {
  std::vector<std::string> texts;
  guint source = 0;
  MessageCatcher() { source = g_timeout_add(20, tick, this); }
  ~MessageCatcher() { g_source_remove(source); }
  MessageCatcher(const MessageCatcher &) = delete;
  MessageCatcher &operator=(const MessageCatcher &) = delete;
  static gboolean tick(gpointer p) {
    auto *c = static_cast<MessageCatcher *>(p);
    GtkWidget *box = last_mapped_dialog([](GtkWidget *w) { return GTK_IS_MESSAGE_DIALOG(w) != 0; });
    if (box != nullptr) {
      c->texts.push_back(message_dialog_text(box));
      if (!click_response(box, GTK_RESPONSE_CLOSE)) {
        gtk_widget_destroy(box);
      }
    }
    return G_SOURCE_CONTINUE;
  }
};

// Runs act on the next mapped dialog titled title (other dialogs, such as a
// message box shown while it is built, are passed over), within 5 seconds.
inline void on_dialog_titled(const std::string &title, std::function<void(GtkWidget *)> act,
                             bool *timed_out) {
  struct Watch {
    std::string title;
    std::function<void(GtkWidget *)> act;
    bool *timed_out;
    gint64 deadline;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *w = static_cast<Watch *>(p);
        GList *tops = gtk_window_list_toplevels();
        GtkWidget *found = nullptr;
        for (GList *l = tops; l != nullptr; l = l->next) {
          GtkWidget *d = GTK_WIDGET(l->data);
          const char *t = GTK_IS_DIALOG(d) ? gtk_window_get_title(GTK_WINDOW(d)) : nullptr;
          if (t != nullptr && w->title == t && gtk_widget_get_mapped(d)) {
            found = d;
          }
        }
        g_list_free(tops);
        if (found == nullptr && g_get_monotonic_time() < w->deadline) {
          return G_SOURCE_CONTINUE;
        }
        if (found != nullptr) {
          w->act(found);
        } else if (w->timed_out != nullptr) {
          *w->timed_out = true;
        }
        delete w;
        return G_SOURCE_REMOVE;
      },
      new Watch{title, std::move(act), timed_out, g_get_monotonic_time() + 5000 * 1000});
}

// Each dialog of the table left each of the four ways: reset() before each
// run, then the result (ok_result at OK, -1 otherwise) and the case's checks.
template <size_t N>
void check_each_way_out(const DialogCase (&cases)[N], const std::function<void()> &reset) {
  const Leave ways[] = {Leave::Ok, Leave::Cancel, Leave::Close, Leave::Refused};
  for (const DialogCase &c : cases) {
    for (Leave how : ways) {
      reset();
      bool timed_out = false;
      int ret = run_dialog_as(how, c.open, c.act, &timed_out);
      SCOPED_TRACE(std::string(c.name) + ", " + leave_name(how));
      EXPECT_FALSE(timed_out);
      EXPECT_EQ(ret, how == Leave::Ok ? c.ok_result : DIALOG_CANCELLED);
      c.verify(how);
    }
  }
}
