// The console: prompts, history, completion and its nested main loop.
#include "commands/console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/textutil.h>

#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/completions.h"
#include "windows/helpsys.h"
#include "windows/menustate.h"
#include "windows/script_edit.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Holds the sample settings as they stood before a command. console_record_sample fills it,
// console_sample_changed compares it field by field once the command is done, and a difference
// makes console_exec refresh the sample label.
struct SampleSnapshot {
  int frequency = 0;
  double start_number = 0;
  int first = 0;
  int last = 0;
  int structure = 0;
};

SampleSnapshot snapshot;

ViewerWindow *cvwin = nullptr;
PrintBuffer *cprn = nullptr;
// The command under assembly. The exec state is set up with this same array, so console_exec
// builds the text in place. It keeps the earlier pieces while a command is continued over several
// lines, and a zero in its first byte means that nothing is pending.
char cbuf[VEMZO_MAXLINE];
char **cmd_history = nullptr;
int hlines = 0;
// Index of the history entry on show, from 0 to hlines. The value hlines itself means that no
// entry is being browsed.
int hpos = 0;
// The half-typed line, saved when Up leaves the bottom of the history and put back when Down
// returns there.
char *hist0 = nullptr;
int console_contd = 0;
// Raised while a command runs. The key, paste and window-close handlers look at it and refuse to
// act until it is back at zero, because running a command can let events through.
int console_protected = 0;
// Tells history_down whether a further Down at the bottom should sound the bell. The first such
// press only sets it, the next one rings, and a step up clears it again.
int beep = 0;
// True for a console in a window of its own, which runs a nested main loop; false for one embedded
// in the main window. It decides what "quit" does and how the console is torn down.
bool own_window = false;
int beeps_given = 0;

// Width of both prompts, "? " and "> ". Cursor limits, word search and click handling count on it,
// so a prompt of another length would need this changed as well.
constexpr int PROMPT_COLS = 2;

GtkTextBuffer *console_buffer(void) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(cvwin->text));
}

void warning_beep(void) {
  beeps_given++;
  if (cvwin != nullptr && cvwin->text != nullptr) {
    gtk_widget_error_bell(cvwin->text);
  }
}

// Everything before the command being typed is kept from editing by a tag,
// so that neither a key nor a selection that reaches back can change earlier
// prompts or output.
GtkTextTag *readonly_tag(GtkTextBuffer *buf) {
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(buf);
  GtkTextTag *tag = gtk_text_tag_table_lookup(table, "readonly");
  if (tag == nullptr) {
    // The tag is created once per buffer and found by name afterwards, since a tag table cannot
    // hold two tags of the same name.
    tag = gtk_text_buffer_create_tag(buf, "readonly", "editable", FALSE, nullptr);
  }
  return tag;
}

void protect_to_end(GtkTextBuffer *buf) {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  // The tag ends exactly at the present end of the text, so whatever is inserted there later stays
  // editable. Callers must therefore protect the prompt before they add command text after it.
  gtk_text_buffer_apply_tag(buf, readonly_tag(buf), &a, &b);
}

void insert_at_end(GtkTextBuffer *buf, const char *text, const char *tag) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  if (tag != nullptr) {
    gtk_text_buffer_insert_with_tags_by_name(buf, &end, text, -1, tag, nullptr);
  } else {
    gtk_text_buffer_insert(buf, &end, text, -1);
  }
}

void scroll_to_end(void) {
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  gtk_text_buffer_place_cursor(buf, &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(cvwin->text), gtk_text_buffer_get_insert(buf));
}

const char *current_prompt(void) {
  // Used both to print the prompt and to find it again in the line. The state tested here must not
  // change between the two, which is why console_exec reads the typed line before it updates
  // console_contd.
  return (vemzo_compiling_function() || vemzo_compiling_loop() || console_contd) ? "> " : "? ";
}

void console_insert_prompt(void) {
  GtkTextBuffer *buf = console_buffer();
  insert_at_end(buf, current_prompt(), "prompt");
  protect_to_end(buf);
  scroll_to_end();
}

// The command typed on the cursor's line: the text after the prompt of the
// moment. "" after an error box when the prompt is not there.
std::string console_get_current_line(void) {
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter start, end, pa, pb;
  gtk_text_buffer_get_iter_at_mark(buf, &start, gtk_text_buffer_get_insert(buf));
  gtk_text_iter_set_line_offset(&start, 0);
  end = start;
  // At a line's end gtk_text_iter_forward_to_line_end would run on to the end of the next line, so
  // an empty line must skip the call.
  if (!gtk_text_iter_ends_line(&end)) {
    gtk_text_iter_forward_to_line_end(&end);
  }
  // The search starts at column 0 and takes the first match, so a prompt-like text inside the
  // command does no harm: "? a ? b" gives "a ? b".
  if (!gtk_text_iter_forward_search(&start, current_prompt(), GTK_TEXT_SEARCH_TEXT_ONLY, &pa, &pb,
                                    &end)) {
    errbox(_("Broken console command line"));
    return "";
  }
  char *s = gtk_text_buffer_get_text(buf, &pb, &end, FALSE);
  std::string line = s;
  g_free(s);
  return line;
}

// The last line becomes the prompt and text (a history entry).
void replace_command_line(const char *text) {
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter a, b;
  gtk_text_buffer_get_end_iter(buf, &b);
  a = b;
  gtk_text_iter_set_line_offset(&a, 0);
  // A plain buffer delete ignores the "editable" tag, which restrains only user edits, so the
  // protected prompt goes together with the text and has to be written anew.
  gtk_text_buffer_delete(buf, &a, &b);
  insert_at_end(buf, current_prompt(), "prompt");
  protect_to_end(buf);
  insert_at_end(buf, text != nullptr ? text : "", nullptr);
  scroll_to_end();
}

void history_up(void) {
  // Only a step from the bottom saves the typed line; later steps would save a history entry
  // instead. With three entries hpos goes from 3 to 2 and shows the newest, and at 0 a further Up
  // just rings.
  if (hpos == hlines) {
    g_free(hist0);
    hist0 = g_strdup(console_get_current_line().c_str());
  }
  if (hpos == 0) {
    warning_beep();
    return;
  }
  hpos--;
  beep = 0;
  replace_command_line(cmd_history[hpos]);
}

void history_down(void) {
  if (hlines == 0) {
    // nothing to step to: the half-typed line stays as it is
    warning_beep();
    return;
  }
  if (hpos < hlines - 1) {
    hpos++;
    replace_command_line(cmd_history[hpos]);
  } else if (hpos == hlines - 1) {
    // Stepping past the newest entry brings back the saved line. Setting beep here makes the very
    // next Down ring.
    hpos = hlines;
    beep = 1;
    replace_command_line(hist0);
  } else {
    // not browsing: what is typed is not touched
    if (beep) {
      warning_beep();
    }
    beep = 1;
  }
}

uint64_t mix(uint64_t h, uint64_t x) {
  // The shifted copies of h make the result depend on the order of the inputs, so the same values
  // in other places normally give another digest.
  h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

// A digest of what the series list and the data hold: series, names and
// values. Comparing it before and after a command tells whether the command
// changed the data.
uint64_t data_digest(const Dataset *d) {
  if (d == nullptr) {
    return 0;
  }
  uint64_t h = mix(static_cast<uint64_t>(d->series_count), static_cast<uint64_t>(d->obs_count));
  for (int v = 0; v < d->series_count; v++) {
    if (d->series_names != nullptr && d->series_names[v] != nullptr) {
      h = mix(h, g_str_hash(d->series_names[v]));
    }
    if (d->values == nullptr || d->values[v] == nullptr) {
      continue;
    }
    for (int t = 0; t < d->obs_count; t++) {
      uint64_t bits;
      // The raw bits are hashed rather than the number, so a NaN that stays as it was counts as
      // unchanged although it never compares equal to itself. Every value is visited, and
      // console_exec does this before and after each command.
      std::memcpy(&bits, &d->values[v][t], sizeof bits);
      h = mix(h, bits);
    }
  }
  return h;
}

// Commands that replace the data or only move the sample: a change they
// make is not unsaved work.
bool replaces_data(int ci) {
  return ci == CMD_OPEN || ci == CMD_NULLDATA || ci == CMD_CLEAR || ci == CMD_SMPL;
}

bool is_quit_line(const char *s) {
  while (*s == ' ' || *s == '\t') {
    s++;
  }
  // The word must end after four letters: "quit" and "quit now" match, "quitter" does not.
  return std::strncmp(s, "quit", 4) == 0 && (s[4] == '\0' || g_ascii_isspace(s[4]));
}

GtkWidget *console_top(void) {
  return vwin_toplevel(cvwin);
}

void insert_output(ExecState *state) {
  GtkTextBuffer *buf = console_buffer();
  insert_at_end(buf, "\n", nullptr);
  if (state->out != cprn) {
    // The early return also leaves cprn unread and not reset; only its normal use as the output
    // target empties it below.
    return; // an outfile holds the output
  }
  const char *text = vemzo_print_get_buffer(cprn);
  if (text != nullptr && *text != '\0') {
    char *valid = nullptr;
    if (!g_utf8_validate(text, -1, nullptr)) {
      fputs("console text did not validate as utf8\n", stderr);
      valid = text_to_valid_utf8(text, -1, nullptr);
      // From here text may point into valid, and plain is a separate copy without control
      // characters, so both are released only after the insertion.
      text = valid;
    }
    char *plain = std::strchr(text, '\r') != nullptr ? unctrlr(text) : nullptr;
    insert_at_end(buf, plain != nullptr ? plain : text, "output");
    g_free(plain);
    g_free(valid);
  }
  vemzo_print_reset_buffer(cprn);
}

void console_exec(ViewerWindow *vwin) {
  // Runs when Enter is pressed: the typed piece is joined to cbuf, and a continued command only
  // gets a new prompt. A complete one is executed under protection, its output and the next prompt
  // are shown, and then the series list and sample label are brought up to date if the command
  // changed them.
  auto *state = static_cast<ExecState *>(vwin->data);
  GtkTextBuffer *buf = console_buffer();
  std::string typed = console_get_current_line();
  size_t have = std::strlen(cbuf);

  // joined pieces are kept apart by one blank
  size_t need = have + (have > 0 ? 1 : 0) + typed.size() + 1;
  // The sum counts the joining blank and the final zero. With 10 bytes pending and 5 typed it is
  // 10 + 1 + 5 + 1 = 17, and it may equal VEMZO_MAXLINE but not pass it. This check is what keeps
  // the strcat calls below within cbuf.
  if (need > static_cast<size_t>(VEMZO_MAXLINE)) {
    console_contd = 0;
    vemzo_errmsg_sprintf(_("Maximum length of command line (%d bytes) exceeded"), VEMZO_MAXLINE);
    gui_errmsg(E_TOOLONG);
    // the partial command is dropped: the next line starts afresh
    cbuf[0] = '\0';
    insert_at_end(buf, "\n", nullptr);
    console_insert_prompt();
    return;
  }
  std::vector<char> piece(typed.begin(), typed.end());
  piece.push_back('\0');
  int terr = 0;
  int contd = top_n_tail(piece.data(), piece.size(), &terr);
  if (have > 0 && piece[0] != '\0') {
    std::strcat(cbuf, " ");
  }
  std::strcat(cbuf, piece.data());
  if (have > 0) {
    // as in scripts: the blanks where the pieces met become one
    compress_spaces(cbuf);
  }
  console_contd = contd;
  if (console_contd) {
    insert_at_end(buf, "\n", nullptr);
    console_insert_prompt();
    return;
  }

  console_protected++;
  // the viewer keys (Ctrl+W closes) wait too while the command runs
  g_signal_handlers_block_by_func(vwin->text, (gpointer)catch_viewer_key, vwin);
  // The sample and the digest must both be taken before the command runs, as they are the
  // reference for the comparisons at the end.
  console_record_sample(dataset);
  uint64_t digest0 = data_digest(dataset);
  int ci = 0;
  bool quit_console = false;
  bool blank = true;
  for (const char *p = cbuf; *p != '\0'; p++) {
    if (!g_ascii_isspace(*p)) {
      blank = false;
      break;
    }
  }

  state->mode_flags = EXEC_CONSOLE;
  // A blank line is still handed to the executor, but it stays out of the history and leaves ci at
  // 0.
  if (blank) {
    gui_exec_line(state, dataset, vwin->window);
  } else if (!own_window && is_quit_line(cbuf)) {
    if (!exit_check() && no_yes_dialog(_("vemzo"), _("Really quit vemzo?")) == ANSWER_YES) {
      gtk_main_quit();
    }
  } else {
    // Stored before execution, so a command that fails can still be recalled and corrected. Moving
    // hpos to the new end stops any browsing.
    strings_array_add(&cmd_history, &hlines, cbuf);
    hpos = hlines;
    int err = gui_exec_line(state, dataset, vwin->window);
    ci = state->cmd != nullptr ? state->cmd->ci : 0;
    // A line that completes a loop makes the loop ready to run, so it is executed here until none
    // is left or an error stops it.
    while (err == 0 && vemzo_execute_loop()) {
      err = vemzo_loop_exec(state, dataset);
      if (err != 0) {
        errmsg(err, state->out);
      }
    }
    quit_console = own_window && ci == CMD_QUIT;
  }

  // console_destroyed clears cvwin, which makes it the sign to check here. After that vwin and its
  // text widget may no longer exist, so this path touches only static state and does not unblock
  // the signal handler.
  if (cvwin == nullptr) {
    // the console went away while the command ran
    cbuf[0] = '\0';
    console_protected--;
    return;
  }
  g_signal_handlers_unblock_by_func(vwin->text, (gpointer)catch_viewer_key, vwin);
  if (quit_console) {
    cbuf[0] = '\0';
    console_protected--;
    // Destroying the window calls console_destroyed, which ends the nested main loop; no output or
    // prompt is written, as the buffer goes with it.
    gtk_widget_destroy(vwin->window);
    return;
  }

  insert_output(state);
  console_insert_prompt();

  if (dataset != nullptr && data_digest(dataset) != digest0) {
    // The list is refilled after any change, but the data are marked as modified only if some
    // series remain and the command was not one that loads, clears or resamples them.
    if (dataset->series_count > 0 && !replaces_data(ci)) {
      mark_dataset_as_modified();
    }
    populate_varlist();
  }
  if (dataset != nullptr && dataset->series_count > 0 && console_sample_changed(dataset)) {
    set_sample_label(dataset);
  }

  cbuf[0] = '\0';
  if (own_window) {
    gtk_window_present(GTK_WINDOW(console_top()));
  }
  gtk_widget_grab_focus(vwin->text);
  // Lowered last, so that keys arriving during the refresh above are still swallowed.
  console_protected--;
}

// ---- Completion ------------------------------------------------------------

bool word_char(gunichar c) {
  return g_unichar_isalnum(c) || c == '_' || c == '$';
}

// The word that stands before the cursor, with its start.
std::string word_before_cursor(GtkTextBuffer *buf, GtkTextIter *wstart) {
  GtkTextIter end;
  gtk_text_buffer_get_iter_at_mark(buf, &end, gtk_text_buffer_get_insert(buf));
  GtkTextIter a = end;
  // Walks back one character at a time and stops at the prompt or at the first character that
  // cannot be in a word. If the cursor follows a blank, the word is empty and wstart is the cursor
  // itself.
  while (gtk_text_iter_get_line_offset(&a) > PROMPT_COLS) {
    GtkTextIter b = a;
    gtk_text_iter_backward_char(&b);
    if (!word_char(gtk_text_iter_get_char(&b))) {
      break;
    }
    a = b;
  }
  *wstart = a;
  char *s = gtk_text_buffer_get_text(buf, &a, &end, FALSE);
  std::string w = s;
  g_free(s);
  return w;
}

// Tab asks for completion when no text is selected and the two characters
// before the cursor (the prompt aside) are not white space.
bool maybe_try_completion(GtkTextBuffer *buf) {
  if (gtk_text_buffer_get_has_selection(buf)) {
    return false;
  }
  GtkTextIter end;
  gtk_text_buffer_get_iter_at_mark(buf, &end, gtk_text_buffer_get_insert(buf));
  GtkTextIter a = end;
  gtk_text_iter_set_line_offset(&a, 0);
  char *s = gtk_text_buffer_get_text(buf, &a, &end, FALSE);
  std::string line = s;
  g_free(s);
  if (line.rfind("? ", 0) == 0 || line.rfind("> ", 0) == 0) {
    line.erase(0, 2);
  }
  size_t n = line.size();
  // After "? ol" the rest is "ol" and completion is tried; after "? o" a single character is left
  // and Tab keeps its ordinary meaning.
  return n >= 2 && !g_ascii_isspace(line[n - 1]) && !g_ascii_isspace(line[n - 2]);
}

// Command words first, then series, then function names, each once.
std::vector<std::string> completion_candidates(const std::string &prefix) {
  std::vector<std::string> out;
  auto add = [&out, &prefix](const char *w) {
    // The match is case-sensitive, and an empty prefix accepts every name.
    if (w == nullptr || std::strncmp(w, prefix.c_str(), prefix.size()) != 0) {
      return;
    }
    for (const std::string &o : out) {
      if (o == w) {
        return;
      }
    }
    out.emplace_back(w);
  };
  for (int i = 0;; i++) {
    const char *w = vemzo_command_complete_next(prefix.c_str(), i);
    if (w == nullptr) {
      break;
    }
    add(w);
  }
  if (dataset != nullptr && dataset->series_names != nullptr) {
    for (int v = 1; v < dataset->series_count; v++) {
      add(dataset->series_names[v]);
    }
  }
  int nf = gen_func_count();
  for (int i = 0; i < nf; i++) {
    add(gen_func_name(i));
  }
  return out;
}

void complete_word(const std::string &word) {
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter wstart;
  // The word is read again because the text or cursor may have moved while the menu was open. Only
  // the absent tail is inserted: "pri" and "print" add "nt", and a word that no longer fits adds
  // nothing.
  std::string typed = word_before_cursor(buf, &wstart);
  if (word.size() > typed.size() && word.compare(0, typed.size(), typed) == 0) {
    gtk_text_buffer_insert_at_cursor(buf, word.c_str() + typed.size(), -1);
  }
}

void completion_chosen(GtkMenuItem *item, gpointer) {
  const char *w = static_cast<const char *>(g_object_get_data(G_OBJECT(item), "word"));
  if (w != nullptr && cvwin != nullptr) {
    complete_word(w);
  }
}

constexpr int MAX_PROPOSALS = 100;
GtkWidget *completion_menu = nullptr;

void call_user_completion(void) {
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter wstart;
  std::string typed = word_before_cursor(buf, &wstart);
  std::vector<std::string> words = completion_candidates(typed);
  if (words.empty()) {
    warning_beep();
    return;
  }
  if (words.size() == 1) {
    complete_word(words[0]);
    return;
  }
  GtkWidget *menu = gtk_menu_new();
  gtk_widget_set_name(menu, "console-completion");
  int n = 0;
  for (const std::string &w : words) {
    if (n++ == MAX_PROPOSALS) {
      break;
    }
    GtkWidget *item = gtk_menu_item_new_with_label(w.c_str());
    // Each item owns a copy of its word, since the vector is gone when this function returns while
    // the menu stays open.
    g_object_set_data_full(G_OBJECT(item), "word", g_strdup(w.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(completion_chosen), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // the menu goes when it is closed
  g_signal_connect(menu, "deactivate", G_CALLBACK(gtk_widget_destroy), nullptr);
  completion_menu = menu;
  // gtk_widget_destroyed sets completion_menu to null when the menu goes, so
  // console_completion_list never hands out a dead widget.
  g_signal_connect(menu, "destroy", G_CALLBACK(gtk_widget_destroyed), &completion_menu);

  GtkTextIter cur;
  gtk_text_buffer_get_iter_at_mark(buf, &cur, gtk_text_buffer_get_insert(buf));
  GdkRectangle r;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(cvwin->text), &cur, &r);
  int wx = 0, wy = 0;
  // The cursor's rectangle is in buffer coordinates, which ignore scrolling; the popup needs it
  // relative to the widget's window.
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(cvwin->text), GTK_TEXT_WINDOW_WIDGET, r.x,
                                        r.y, &wx, &wy);
  r.x = wx;
  r.y = wy;
  GdkWindow *gw = gtk_widget_get_window(cvwin->text);
  if (gw != nullptr) {
    gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &r, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  }
}

// ---- Signal handlers ---------------------------------------------------------

gboolean console_key_handler(GtkWidget *w, GdkEventKey *event, gpointer data) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  guint k = event->keyval;
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));

  if (console_protected > 0) {
    // a command is running (its output may let events through): nothing
    // typed now may start another or change the text
    return TRUE;
  }

  if (ctrl) {
    // Copy and cut leave before the cursor is moved below, because placing the cursor would drop a
    // selection made in earlier output.
    if (k == GDK_KEY_Control_R || k == GDK_KEY_c || k == GDK_KEY_x) {
      return FALSE;
    }
    if (k == GDK_KEY_l) {
      clear_console(vwin);
      return TRUE;
    }
    if (!own_window && (k == GDK_KEY_Page_Up || k == GDK_KEY_Tab) && mdata != nullptr &&
        mdata->listbox != nullptr) {
      gtk_widget_grab_focus(mdata->listbox);
      return TRUE;
    }
  }

  GtkTextIter cur, end;
  gtk_text_buffer_get_iter_at_mark(buf, &cur, gtk_text_buffer_get_insert(buf));
  gtk_text_buffer_get_end_iter(buf, &end);
  // Typing belongs on the last line, so a cursor left higher up jumps to the end first. The
  // iterator cur is then fetched again, as the tests below use its column.
  if (gtk_text_iter_get_line(&cur) != gtk_text_iter_get_line(&end)) {
    gtk_text_buffer_place_cursor(buf, &end);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(w), gtk_text_buffer_get_insert(buf));
    gtk_text_buffer_get_iter_at_mark(buf, &cur, gtk_text_buffer_get_insert(buf));
  }
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(w), TRUE);

  if (k == GDK_KEY_Home || k == GDK_KEY_KP_Home || (ctrl && k == GDK_KEY_a)) {
    GtkTextIter after = cur;
    gtk_text_iter_set_line_offset(&after, PROMPT_COLS);
    if ((event->state & GDK_SHIFT_MASK) && !ctrl) {
      gtk_text_buffer_select_range(buf, &after, &cur);
    } else {
      gtk_text_buffer_place_cursor(buf, &after);
    }
    return TRUE;
  }
  if ((k == GDK_KEY_BackSpace || k == GDK_KEY_Left || k == GDK_KEY_KP_Left) &&
      gtk_text_iter_get_line_offset(&cur) <= PROMPT_COLS &&
      !gtk_text_buffer_get_has_selection(buf)) {
    return TRUE;
  }
  if (k == GDK_KEY_Return || k == GDK_KEY_KP_Enter || k == GDK_KEY_ISO_Enter) {
    console_exec(vwin);
    return TRUE;
  }
  if (k == GDK_KEY_Up || k == GDK_KEY_KP_Up) {
    history_up();
    return TRUE;
  }
  if (k == GDK_KEY_Down || k == GDK_KEY_KP_Down) {
    history_down();
    return TRUE;
  }
  if (k == GDK_KEY_Tab) {
    if (console_completion == 2 && maybe_try_completion(buf)) {
      // the source view's proposals where it has its providers, else the
      // console's own list (which completes a single candidate at once)
      if (g_object_get_data(G_OBJECT(w), "prov_info") != nullptr)
        ::call_user_completion(w);
      else
        call_user_completion();
      return TRUE;
    }
    return FALSE;
  }
  // the handler pairs only the opening brackets
  return script_auto_bracket ? script_bracket_handler(w, k) : FALSE;
}

void paste_received(GtkClipboard *, const char *text, gpointer) {
  // The clipboard answers later, possibly after the console has closed, so cvwin is tested again
  // here.
  if (text == nullptr || cvwin == nullptr) {
    return;
  }
  std::string s = text;
  size_t cut = s.find_first_of("\r\n");
  if (cut != std::string::npos) {
    s.resize(cut);
  }
  std::vector<char> piece(s.begin(), s.end());
  piece.push_back('\0');
  text_delete_invisibles(piece.data());
  GtkTextBuffer *buf = console_buffer();
  // The text goes to the end of the buffer, wherever the cursor stands, and is not executed until
  // Enter is pressed.
  insert_at_end(buf, piece.data(), nullptr);
  scroll_to_end();
}

// Only one line can be pasted: the clipboard's text up to its first line end.
void console_paste_handler(GtkWidget *w, gpointer) {
  // Stops the text view's own paste, which would insert all lines.
  g_signal_stop_emission_by_name(w, "paste-clipboard");
  if (console_protected > 0) {
    return;
  }
  GtkClipboard *cb = gtk_widget_get_clipboard(w, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(cb, paste_received, nullptr);
}

gboolean console_click_handler(GtkWidget *w, GdkEventButton *event, gpointer) {
  int bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(w), GTK_TEXT_WINDOW_TEXT,
                                        static_cast<int>(event->x), static_cast<int>(event->y), &bx,
                                        &by);
  GtkTextIter it;
  gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(w), &it, bx, by);
  // Only the first two columns can hold a prompt. Output lines reach them too, so the tag on the
  // line's first character decides.
  if (gtk_text_iter_get_line_offset(&it) >= PROMPT_COLS) {
    return FALSE;
  }
  GtkTextIter first = it;
  gtk_text_iter_set_line_offset(&first, 0);
  GtkTextTag *prompt =
      gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(console_buffer()), "prompt");
  // a click on a prompt is swallowed
  return prompt != nullptr && gtk_text_iter_has_tag(&first, prompt) ? TRUE : FALSE;
}

gboolean console_mouse_handler(GtkWidget *w, GdkEventButton *event, gpointer vwin) {
  interactive_script_help(w, event, static_cast<ViewerWindow *>(vwin));
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
  GtkTextIter cur, end;
  gtk_text_buffer_get_iter_at_mark(buf, &cur, gtk_text_buffer_get_insert(buf));
  gtk_text_buffer_get_end_iter(buf, &end);
  // The cursor is hidden while it rests on an earlier line, where nothing can be typed; the next
  // key press shows it again.
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(w),
                                   gtk_text_iter_get_line(&cur) == gtk_text_iter_get_line(&end));
  return FALSE;
}

gboolean console_destroy_check(GtkWidget *, GdkEvent *, gpointer) {
  // TRUE stops GTK from destroying the window, so it cannot be closed in the middle of a command.
  return console_protected > 0 ? TRUE : FALSE;
}

void console_destroyed(GtkWidget *, gpointer data) {
  // Needs the count in hlines, so it must come before the reset.
  strings_array_free(cmd_history, hlines);
  cmd_history = nullptr;
  hlines = 0;
  hpos = 0;
  g_free(hist0);
  hist0 = nullptr;
  beep = 0;
  console_contd = 0;
  cbuf[0] = '\0';
  vemzo_print_destroy(cprn);
  cprn = nullptr;
  cvwin = nullptr;
  if (own_window) {
    own_window = false;
    // Ends the gtk_main call in vemzo_console, which then returns to its caller.
    gtk_main_quit();
  } else {
    // an embedded viewer has no "destroy" handler of its own to free it
    free_windata(nullptr, data);
  }
}

} // namespace

ViewerWindow *vemzo_console(void) {
  // Only one console exists at a time. A second call brings the present one forward and returns
  // null, as do a failure and a console in its own window; only a new embedded one is returned.
  if (cvwin != nullptr) {
    if (own_window) {
      gtk_window_present(GTK_WINDOW(console_top()));
    } else {
      gtk_widget_grab_focus(cvwin->text);
    }
    return nullptr;
  }

  auto *state = g_new0(ExecState, 1);
  if (bufopen(&cprn) != 0) {
    g_free(state);
    return nullptr;
  }
  set_vemzo_echo(1);
  cbuf[0] = '\0';
  if (vemzo_exec_state_init(state, EXEC_CONSOLE, cbuf, get_lib_cmd(), model, cprn) != 0) {
    vemzo_print_destroy(cprn);
    cprn = nullptr;
    g_free(state);
    return nullptr;
  }
  cmd_history = nullptr;
  hlines = hpos = 0;
  hist0 = nullptr;
  beep = 0;
  console_contd = 0;
  console_protected = 0;

  bool embedded = swallow != 0;
  if (embedded) {
    preset_viewer_flag(VWIN_FLAG_EMBEDDED);
  }
  ViewerWindow *vwin = console_window(78, 450);
  if (vwin == nullptr) {
    vemzo_exec_state_destroy(state);
    g_free(state);
    vemzo_print_destroy(cprn);
    cprn = nullptr;
    return nullptr;
  }
  vwin->data = state;
  cvwin = vwin;
  own_window = !embedded;

  if (console_completion == 1) {
    // proposals as the user types, from the source view's providers
    set_sv_completion(vwin->text, ROLE_CONSOLE);
  }
  g_signal_connect(vwin->text, "paste-clipboard", G_CALLBACK(console_paste_handler), nullptr);
  g_signal_connect(vwin->text, "key-press-event", G_CALLBACK(console_key_handler), vwin);
  g_signal_connect(vwin->text, "button-press-event", G_CALLBACK(console_click_handler), nullptr);
  g_signal_connect(vwin->text, "button-release-event", G_CALLBACK(console_mouse_handler), vwin);
  if (own_window) {
    g_signal_connect(vwin->window, "delete-event", G_CALLBACK(console_destroy_check), nullptr);
  }
  g_signal_connect(vwin->window, "destroy", G_CALLBACK(console_destroyed), vwin);

  GtkTextBuffer *buf = console_buffer();
  if (!embedded) {
    insert_at_end(buf, _("vemzo console: type 'help' for a list of commands"), "output");
    insert_at_end(buf, "\n", nullptr);
  }
  console_insert_prompt();
  gtk_widget_grab_focus(vwin->text);

  if (embedded) {
    return vwin;
  }
  connect_text_sizer(vwin);
  // Blocks until console_destroyed quits this loop, so the caller goes on only after the window
  // has closed.
  gtk_main();
  return nullptr;
}

bool console_is_busy(void) {
  // Has a side effect: a console in its own window is also raised. An embedded one never counts as
  // busy.
  if (cvwin != nullptr && own_window) {
    gtk_window_present(GTK_WINDOW(console_top()));
    return true;
  }
  return false;
}

void console_record_sample(const Dataset *dset) {
  if (dset == nullptr) {
    return;
  }
  snapshot.frequency = dset->frequency;
  snapshot.start_number = dset->start_number;
  snapshot.first = dset->sample_first;
  snapshot.last = dset->sample_last;
  snapshot.structure = dset->structure;
}

bool console_sample_changed(const Dataset *dset) {
  if (dset == nullptr || dset->series_count == 0) {
    return false;
  }
  return dset->frequency != snapshot.frequency || dset->start_number != snapshot.start_number ||
         dset->sample_first != snapshot.first || dset->sample_last != snapshot.last ||
         dset->structure != snapshot.structure;
}

void clear_console(ViewerWindow *vwin) {
  // Only the live console is cleared. The history and any pending continued command are kept, so
  // the new prompt may be "> ".
  if (vwin == nullptr || vwin->text == nullptr || vwin != cvwin) {
    return;
  }
  GtkTextBuffer *buf = console_buffer();
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  gtk_text_buffer_delete(buf, &a, &b);
  console_insert_prompt();
}

ViewerWindow *console_viewer(void) {
  return cvwin;
}

int console_beeps(void) {
  return beeps_given;
}

GtkWidget *console_completion_list(void) {
  return completion_menu;
}

void vemzo_show_console(GtkAction *, gpointer) {
  if (!swallow) {
    vemzo_console();
    return;
  }
  // Noted before the call, so that only a console made here, and not one already in place, is
  // destroyed when the insertion fails.
  bool fresh = cvwin == nullptr;
  ViewerWindow *vwin = vemzo_console();
  if (fresh && vwin != nullptr && mainwin_insert_vwin(vwin) == 0) {
    // the main window has no place for it: nothing may stay half-made
    gtk_widget_destroy(vwin->window);
  }
}
