// Answers every dialog that shows while it lives, in order: each one's title and label texts
// are kept, then the next queued step acts on it (sets its radios and check boxes, presses a
// button); with the steps run out a question gets No and any other dialog is closed.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "tests/core/dialog_driver.h"
#include "tests/support/window_lookup.h"

struct DialogQueue {
  using Step = std::function<void(GtkWidget *)>;
  struct Seen {
    std::string title;
    std::string text;
  };
  std::deque<Step> steps;
  std::vector<Seen> seen;
  guint source = 0;
  explicit DialogQueue(std::deque<Step> s = {}) : steps(std::move(s)) {
    source = g_timeout_add(20, poll, this);
  }
  ~DialogQueue() { g_source_remove(source); }
  DialogQueue(const DialogQueue &) = delete;
  DialogQueue &operator=(const DialogQueue &) = delete;

  static gboolean poll(gpointer data) {
    auto *self = static_cast<DialogQueue *>(data);
    GtkWidget *dlg = find_visible_dialog();
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    const char *title = gtk_window_get_title(GTK_WINDOW(dlg));
    self->seen.push_back({title != nullptr ? title : "", dialog_labels(dlg)});
    if (!self->steps.empty()) {
      Step step = std::move(self->steps.front());
      self->steps.pop_front();
      step(dlg);
    } else if (!click_response(dlg, GTK_RESPONSE_NO) && !click_response(dlg, GTK_RESPONSE_CLOSE)) {
      close_by_frame(dlg);
    }
    return G_SOURCE_CONTINUE;
  }

  std::string all() const {
    std::string t;
    for (const Seen &s : seen) {
      t += "[" + s.title + ": " + s.text + "]";
    }
    return t;
  }
  int count_with(const std::string &text) const {
    int n = 0;
    for (const Seen &s : seen) {
      n += s.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
  }
};

// The toggle buttons (radios and check boxes) inside w, in packing order.
inline std::vector<GtkToggleButton *> dialog_toggles(GtkWidget *w) {
  std::vector<GtkWidget *> all;
  collect_widgets(w, &all);
  std::vector<GtkToggleButton *> out;
  for (GtkWidget *x : all) {
    if (GTK_IS_TOGGLE_BUTTON(x)) {
      out.push_back(GTK_TOGGLE_BUTTON(x));
    }
  }
  return out;
}

// A step that sets the toggles to the given states (extra toggles left alone) and presses OK;
// *states_before (when given) receives their states as the dialog opened.
inline DialogQueue::Step set_toggles_and_ok(std::vector<bool> states,
                                            std::vector<bool> *states_before = nullptr) {
  return [states, states_before](GtkWidget *dlg) {
    std::vector<GtkToggleButton *> t = dialog_toggles(dlg);
    if (states_before != nullptr) {
      states_before->clear();
      for (GtkToggleButton *b : t) {
        states_before->push_back(gtk_toggle_button_get_active(b) != FALSE);
      }
    }
    for (size_t i = 0; i < states.size() && i < t.size(); i++) {
      if (states[i]) {
        gtk_toggle_button_set_active(t[i], TRUE);
      } else if (!GTK_IS_RADIO_BUTTON(t[i])) {
        gtk_toggle_button_set_active(t[i], FALSE);
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  };
}

// A step that answers a question with Yes.
inline DialogQueue::Step answer_yes() {
  return [](GtkWidget *dlg) {
    if (!click_response(dlg, GTK_RESPONSE_YES)) {
      click_response(dlg, GTK_RESPONSE_ACCEPT);
    }
  };
}

// A step that cancels whatever dialog it meets.
inline DialogQueue::Step press_cancel() {
  return [](GtkWidget *dlg) {
    GtkWidget *b = find_button(dlg, "gtk-cancel");
    if (b != nullptr) {
      gtk_button_clicked(GTK_BUTTON(b));
    } else {
      close_by_frame(dlg);
    }
  };
}
