// Time of finding a word near the end of a long text window (1,000,000 lines
// by default) with the viewers' text search (real_find_in_text) and with
// gtk_text_iter_forward_search over the same buffer, case-sensitive and
// ignoring case; prints the best of five runs of each and their ratio.
// Usage: bench_find [LINES] (under an X display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>

#include "windows/finder.h"

namespace {

// Fills a text view with generated lines, only one of which holds the searched word, and times two
// searches for it from the top of the same buffer. Each round runs the viewers' search and then
// GTK's, moving the cursor back and emptying the event queue before each clock starts. Both
// results are checked against the line where the word was put, and a miss makes the exit status 1
// without ending the run.
constexpr int ROUNDS = 5;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Placing the cursor also collapses the selection, so the match of the previous search is gone
// before the next one.
void to_top(GtkTextBuffer *buf) {
  GtkTextIter top;
  gtk_text_buffer_get_start_iter(buf, &top);
  gtk_text_buffer_place_cursor(buf, &top);
}

// Handles the events already queued, so that work left by showing the window or moving the cursor
// is not counted in a timing.
void let_events_through() {
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

} // namespace

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "bench_find: no display (run under Xvfb)\n");
    return 1;
  }
  const long lines = argc > 1 ? std::max(100L, atol(argv[1])) : 1000000L;
  std::string text;
  // With a six-digit number an ordinary line takes 4 + 6 + 31 = 41 bytes, so 48 a line spares the
  // string from growing.
  text.reserve(static_cast<size_t>(lines) * 48);
  const long at_line = lines - 10; // the word is near the end
  for (long i = 0; i < lines; i++) {
    text += "obs ";
    text += std::to_string(i);
    text += i == at_line ? ": gdp Growth_Target 1.25 ok\n" : ": gdp growth 0.25 -0.5 1.75 ok\n";
  }

  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 600, 400);
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_container_add(GTK_CONTAINER(sw), view);
  gtk_container_add(GTK_CONTAINER(win), sw);
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buf, text.c_str(), static_cast<int>(text.size()));
  gtk_widget_show_all(win);
  let_events_through();

  struct Case {
    const char *label;
    const char *needle;
    bool case_sensitive;
  } cases[] = {
      {"exact (Growth_Target)", "Growth_Target", true},
      {"ignoring case (growth_target)", "growth_target", false},
  };
  printf("finding a word near the end of a %ld-line text window, best of %d runs\n", lines, ROUNDS);
  printf("%-32s %12s %12s %8s\n", "search", "ours (s)", "GTK (s)", "ratio");
  int status = 0;
  for (const auto &c : cases) {
    double ours = 1e30;
    double gtk = 1e30;
    for (int r = 0; r < ROUNDS; r++) {
      to_top(buf);
      let_events_through();
      auto t0 = std::chrono::steady_clock::now();
      const int found = real_find_in_text(GTK_TEXT_VIEW(view), c.needle, c.case_sensitive, true);
      ours = std::min(ours, seconds_since(t0));
      GtkTextIter s;
      GtkTextIter e;
      // The position found is read back from the selection; its line counts from 0, as i did
      // above.
      gtk_text_buffer_get_selection_bounds(buf, &s, &e);
      if (!found || gtk_text_iter_get_line(&s) != at_line) {
        fprintf(stderr, "bench_find: our search missed the word\n");
        status = 1;
      }

      to_top(buf);
      let_events_through();
      t0 = std::chrono::steady_clock::now();
      GtkTextIter top;
      gtk_text_buffer_get_start_iter(buf, &top);
      unsigned flags = GTK_TEXT_SEARCH_TEXT_ONLY;
      if (!c.case_sensitive) {
        flags |= GTK_TEXT_SEARCH_CASE_INSENSITIVE;
      }
      const bool gfound = gtk_text_iter_forward_search(
          &top, c.needle, static_cast<GtkTextSearchFlags>(flags), &s, &e, nullptr);
      // Selecting the match belongs to the timed work, as our search leaves its match selected
      // too.
      if (gfound) {
        gtk_text_buffer_select_range(buf, &s, &e);
      }
      gtk = std::min(gtk, seconds_since(t0));
      if (!gfound || gtk_text_iter_get_line(&s) != at_line) {
        fprintf(stderr, "bench_find: GTK's search missed the word\n");
        status = 1;
      }
    }
    // A ratio below 1 means our search was faster: 0.02 s against 0.04 s prints 0.50.
    printf("%-32s %12.4f %12.4f %8.2f\n", c.label, ours, gtk, ours / gtk);
  }
  gtk_widget_destroy(win);
  return status;
}
