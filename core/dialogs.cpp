// Message boxes, question dialogs, error-code and file-error reports, numbers
// typed by the user, and the quit check of the main window.
#include "core/dialogs.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/libvemzo.h>

#include "commands/console.h"
#include "core/dataopen.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "windows/focus.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// The text as valid UTF-8: converted from the locale's encoding when it is
// not UTF-8 already, made valid as a last resort.
std::string as_utf8(const char *msg) {
  if (g_utf8_validate(msg, -1, nullptr)) {
    return msg;
  }
  // Conversion can fail, for instance on bytes that the locale's encoding does not allow, and then
  // conv is NULL. The result is used only when it exists and is valid UTF-8; otherwise the last
  // resort below starts again from the original bytes.
  char *conv = g_locale_to_utf8(msg, -1, nullptr, nullptr, nullptr);
  if (conv != nullptr && g_utf8_validate(conv, -1, nullptr)) {
    std::string ret = conv;
    g_free(conv);
    return ret;
  }
  g_free(conv);
  // This step cannot fail: it replaces the invalid bytes and keeps the rest, so the function has
  // valid text to return for any input.
  char *valid = g_utf8_make_valid(msg, -1);
  std::string ret = valid;
  g_free(valid);
  return ret;
}

// Cuts s to at most max bytes without splitting a UTF-8 character.
void utf8_cut(std::string &s, size_t max) {
  if (s.size() > max) {
    s.resize(vemzo_utf8_cut_length(s.data(), s.size(), max));
  }
}

// NULL while there is no main window yet; callers then create their dialog without a parent.
GtkWidget *main_toplevel(void) {
  return (mdata != nullptr && mdata->window != nullptr) ? gtk_widget_get_toplevel(mdata->window)
                                                        : nullptr;
}

void boxed_message(const char *msg, int msgtype) {
  if (msg == nullptr) {
    return;
  }
  char *text = msgbox_text(msg);
  msgbox(text, msgtype, nullptr);
  g_free(text);
}

// Expands the format into a string of whatever length it needs and cuts afterwards, so a long
// argument cannot overrun a buffer. Unlike msgbox_text, the cut leaves no "..." behind. ap is used
// up here; the caller that started it ends it.
void formatted_message(int msgtype, const char *fmt, va_list ap) {
  char *full = g_strdup_vprintf(fmt, ap);
  std::string s = as_utf8(full);
  g_free(full);
  // The formatted forms hold at most 511 bytes.
  utf8_cut(s, MSGBOX_MAXLEN - 1);
  msgbox(s.c_str(), msgtype, nullptr);
}

} // namespace

char *msgbox_text(const char *msg) {
  std::string s = as_utf8(msg != nullptr ? msg : "");
  // A text of 511 bytes passes whole. From 512 on it is cut to at most 508 bytes, and the three
  // dots bring it to 511 at most. The length is measured after conversion, as UTF-8 may need more
  // bytes than the locale's encoding.
  if (s.size() >= static_cast<size_t>(MSGBOX_MAXLEN)) {
    utf8_cut(s, MSGBOX_MAXLEN - 4);
    s += "...";
  }
  return g_strdup(s.c_str());
}

void msgbox(const char *msg, int msgtype, GtkWidget *parent) {
  if (msg == nullptr) {
    return;
  }
  std::string text = as_utf8(msg);

  // The focus window comes first so that the box appears over the window the user is working in;
  // the main window is only the fallback.
  if (parent == nullptr) {
    parent = get_focus_window();
  }
  if (parent == nullptr) {
    parent = main_toplevel();
  }

  // The text goes in through "%s", so a percent sign in a file name or library message is shown as
  // it is and not read as a format. No modal flag is needed here, because gtk_dialog_run makes the
  // dialog modal while it runs.
  GtkWidget *dialog = gtk_message_dialog_new(
      parent != nullptr ? GTK_WINDOW(parent) : nullptr, static_cast<GtkDialogFlags>(0),
      static_cast<GtkMessageType>(msgtype), GTK_BUTTONS_CLOSE, "%s", text.c_str());

  const char *title;
  if (msgtype == GTK_MESSAGE_ERROR) {
    title = _("vemzo: error");
  } else if (msgtype == GTK_MESSAGE_WARNING) {
    title = _("vemzo: warning");
  } else {
    title = _("vemzo: information");
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Runs a main loop of its own until the user responds, so other handlers can run before msgbox
  // returns. It does not destroy the dialog, hence the call that follows.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void errbox(const char *msg) {
  boxed_message(msg, GTK_MESSAGE_ERROR);
}

void warnbox(const char *msg) {
  boxed_message(msg, GTK_MESSAGE_WARNING);
}

void infobox(const char *msg) {
  boxed_message(msg, GTK_MESSAGE_INFO);
}

void errbox_printf(const char *fmt, ...) {
  if (fmt == nullptr) {
    warnbox(_("Error"));
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  formatted_message(GTK_MESSAGE_ERROR, fmt, ap);
  va_end(ap);
}

void warnbox_printf(const char *fmt, ...) {
  if (fmt == nullptr) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  formatted_message(GTK_MESSAGE_WARNING, fmt, ap);
  va_end(ap);
}

void infobox_printf(const char *fmt, ...) {
  if (fmt == nullptr) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  formatted_message(GTK_MESSAGE_INFO, fmt, ap);
  va_end(ap);
}

void gui_errmsg(int err) {
  const char *msg = errmsg_get_with_default(err);

  // A stop is not treated as a failure: with no message nothing is shown at all, whereas other
  // codes always produce a box.
  if (err == E_STOP) {
    if (msg != nullptr && *msg != '\0') {
      warnbox(msg);
    }
    return;
  }
  if (msg == nullptr || *msg == '\0') {
    errbox(_("Unspecified error"));
    return;
  }
  // The message is borrowed from the library's error state: copy it first.
  std::string copy = msg;
  errbox(copy.c_str());
  vemzo_error_clear();
}

void gui_warnmsg(int err) {
  std::string msg;
  if (err < 1) {
    msg = vemzo_warnmsg_get();
  } else {
    const char *s = errmsg_get_with_default(err);
    msg = s != nullptr ? s : "";
  }
  if (!msg.empty()) {
    warnbox(msg.c_str());
  }
}

void maybe_warn(void) {
  const char *w = vemzo_warnmsg_get();
  if (w != nullptr && *w != '\0') {
    std::string copy = w;
    // Calls msgbox directly, since warnbox would cut the text at the byte limit.
    msgbox(copy.c_str(), GTK_MESSAGE_WARNING, nullptr);
  }
}

// Any message pending in the library takes precedence over the file name, so one left over from an
// earlier operation would be shown here as the reason. The error state is not cleared.
void file_read_errbox(const char *fname) {
  const char *msg = vemzo_errmsg_get();
  if (msg != nullptr && *msg != '\0') {
    std::string copy = msg;
    errbox(copy.c_str());
  } else {
    errbox_printf(_("Couldn't open %s"), fname != nullptr ? fname : "");
  }
}

void file_write_errbox(const char *fname) {
  const char *msg = vemzo_errmsg_get();
  if (msg != nullptr && *msg != '\0') {
    std::string copy = msg;
    errbox(copy.c_str());
  } else {
    errbox_printf(_("Couldn't write to %s"), fname != nullptr ? fname : "");
  }
}

void name_too_long_errbox(const char *fname, int maxlen) {
  std::string name = fname != nullptr ? fname : "";
  constexpr size_t head = 96, tail = 96;
  // Names up to 195 bytes stay whole, since shortening yields up to 96 + 3 + 96 = 195 bytes and
  // would gain nothing.
  if (name.size() > head + tail + 3) {
    // cut at character starts, so that a UTF-8 name stays readable
    size_t h = head;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character fills bytes
    // 95 to 97, name[96] is such a byte and h drops to 95, leaving the character out. The tail
    // start moves forward in the same way, so neither part exceeds 96 bytes.
    while (h > 0 && (static_cast<unsigned char>(name[h]) & 0xC0) == 0x80) {
      h--;
    }
    size_t t = name.size() - tail;
    while (t < name.size() && (static_cast<unsigned char>(name[t]) & 0xC0) == 0x80) {
      t++;
    }
    name = name.substr(0, h) + "..." + name.substr(t);
  }
  // maxlen counts the terminating zero byte, so a buffer of 512 is reported as at most 511 bytes.
  errbox_printf(_("%s: name too long (at most %d bytes)"), name.c_str(), maxlen - 1);
}

void vemzo_dialog_add_message(GtkWidget *dlg, const char *msg) {
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *label = gtk_label_new(msg);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 12);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 12);
  // Needed because gtk_dialog_run shows the dialog itself but not widgets added to its content
  // area.
  gtk_widget_show_all(hbox);
}

// All the yes/no helpers end up here. ANSWER_YES is 0, so callers must compare the result with the
// AnswerCode names; used as a truth value it would read backwards.
int real_yes_no_dialog(const char *title, const char *msg, int cancel, int hcode, GtkWidget *parent,
                       int default_id) {
  GtkDialogFlags flags = GTK_DIALOG_MODAL;
  if (parent == nullptr) {
    parent = main_toplevel();
  }
  if (parent != nullptr) {
    flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  }

  GtkWidget *dlg = gtk_dialog_new_with_buttons(
      title != nullptr ? title : "vemzo", parent != nullptr ? GTK_WINDOW(parent) : nullptr, flags,
      "gtk-yes", GTK_RESPONSE_ACCEPT, "gtk-no", GTK_RESPONSE_NO, nullptr);
  if (cancel) {
    gtk_dialog_add_button(GTK_DIALOG(dlg), "gtk-cancel", GTK_RESPONSE_REJECT);
  }
  if (hcode > 0) {
    context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(dlg)), hcode);
  }
  if (default_id != 0) {
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), default_id);
  }
  vemzo_dialog_add_message(dlg, msg != nullptr ? msg : "");
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);

  int ret = gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_destroy(dlg);

  if (ret == GTK_RESPONSE_NO) {
    return ANSWER_NO;
  }
  if (ret == GTK_RESPONSE_ACCEPT) {
    return ANSWER_YES;
  }
  // Any other response lands here, including the window being closed by its frame. Even a question
  // without a Cancel button can therefore return ANSWER_CANCEL.
  return ANSWER_CANCEL;
}

int yes_no_dialog(const char *title, const char *msg, GtkWidget *parent) {
  return real_yes_no_dialog(title, msg, 0, 0, parent, 0);
}

int yes_no_cancel_dialog(const char *title, const char *msg, GtkWidget *parent) {
  return real_yes_no_dialog(title, msg, 1, 0, parent, 0);
}

int yes_no_help_dialog(const char *msg, int hcode, GtkWidget *parent) {
  return real_yes_no_dialog(nullptr, msg, 0, hcode, parent, 0);
}

int no_yes_dialog(const char *title, const char *msg) {
  return real_yes_no_dialog(title, msg, 0, 0, nullptr, GTK_RESPONSE_NO);
}

// p must stay valid as long as the button can be clicked; save_session_prompt passes the address
// of a local variable and blocks until its dialog is gone.
void set_ret_yes(GtkButton *, int *p) {
  *p = ANSWER_YES;
}

void set_ret_no(GtkButton *, int *p) {
  *p = ANSWER_NO;
}

double gui_double_from_string(const char *str, int *err) {
  // Drops any earlier message, so that a report made below concerns this number only.
  vemzo_error_clear();
  if (str == nullptr) {
    str = "";
  }

  // Works on a copy of at most the first 31 bytes, as the text is changed below; strnlen stops at
  // the end of a shorter string.
  std::string s(str, strnlen(str, 31));
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) {
    start++;
  }
  s.erase(0, start);
  for (auto &c : s) {
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }

  // This return comes before *err is written, so the caller must set its error variable to 0
  // beforehand. It also comes before the locale is pushed, so nothing has to be undone.
  if (s == "na" || s == "nan" || s == ".") {
    return NAN;
  }

  bool pushed = false;
  // strtod follows the numeric locale, so the C locale is pushed and commas become points: "3,14"
  // is read as 3.14. Thousands separators are not supported: "1.234,5" becomes "1.234.5" and is
  // refused at the second point. Where the decimal point is already '.', a comma is left alone and
  // refused as an extraneous character.
  if (get_local_decpoint() != '.') {
    vemzo_push_c_numeric_locale();
    pushed = true;
    for (auto &c : s) {
      if (c == ',') {
        c = '.';
      }
    }
  }

  // The whole text must be a number: optional blanks around it, nothing else.
  double x = 0.0;
  int code = 0;
  const char *p = s.c_str();
  char *end = nullptr;
  // strtod sets errno on a range error but never resets it, so an old ERANGE would otherwise be
  // taken for this number's.
  errno = 0;
  double val = s.empty() ? 0.0 : strtod(p, &end);
  if (s.empty() || end == p) {
    code = E_DATA;
    vemzo_errmsg_sprintf(_("'%s' -- no numeric conversion performed!"), s.c_str());
  } else {
    while (*end == ' ' || *end == '\t') {
      end++;
    }
    if (*end != '\0') {
      code = E_DATA;
      // Only overflow is refused: "1e999" gives infinity with ERANGE. A number too small to
      // represent may also set ERANGE but is not infinite, so it is accepted as zero or a tiny
      // value.
      vemzo_errmsg_sprintf(_("Extraneous character '%c' in data"), *end);
    } else if (errno == ERANGE && std::isinf(val)) {
      code = E_DATA;
      vemzo_errmsg_sprintf(_("'%s' -- number out of range!"), s.c_str());
    } else {
      x = val;
    }
  }

  // Written on success too, as 0.
  if (err != nullptr) {
    *err = code;
  }
  if (code != 0) {
    gui_errmsg(code);
    x = 0.0;
  }
  // Both the good and the bad path must come through here, or the program would stay in the C
  // numeric locale.
  if (pushed) {
    vemzo_pop_c_numeric_locale();
  }
  return x;
}

namespace {

// The data question of the exit check, asked when no session file holds the
// data: true when the program may go on closing.
bool exit_save_data_ok(void) {
  int resp = real_yes_no_dialog("vemzo",
                                _("Do you want to save changes you have\n"
                                  "made to the current data set?"),
                                1, 0, nullptr, 0);
  if (resp == ANSWER_CANCEL) {
    return false;
  }
  if (resp == ANSWER_NO) {
    return true;
  }
  // The changes count as kept only when a file now holds the data in use: a
  // cancelled chooser, a failed save, or a sub-sample saved while the full
  // data stay in use leaves them unsaved, and the program stays.
  int result = -1;
  gtk_file_selector(FC_SAVE_DATA_AS, FC_SRC_RESULT, &result, nullptr, nullptr);
  // data_status is read afresh, because the save that just ran may have changed it.
  return result == 0 && !(data_status & DATA_MODIFIED);
}

} // namespace

// As a "delete-event" handler, returning TRUE stops GTK from destroying the window. Each check can
// end the quit, and the configuration is written only after all of them have passed.
gboolean exit_check(GtkWidget *, GdkEvent *, gpointer) {
  if (maybe_raise_dialog()) {
    return TRUE;
  }
  if (console_is_busy()) {
    return TRUE;
  }
  // Windows with unsaved text are asked about in turn; a cancelled question stays.
  if (window_list_exit_check() != 0) {
    return TRUE;
  }

  const int status = data_status;
  bool ask_data = true;
  if (session_file_is_open() && (session_is_modified() || (status & DATA_MODIFIED))) {
    int resp = real_yes_no_dialog("vemzo",
                                  _("Do you want to save the changes you made\n"
                                    "to this session?"),
                                  1, 0, nullptr, 0);
    if (resp == ANSWER_CANCEL) {
      return TRUE;
    }
    // After No, or a successful save, control falls through and the quit goes on.
    if (resp == ANSWER_YES && save_session(nullptr) != 0) {
      return TRUE;
    }
    // the data belong to the session file: they are not asked about apart
    ask_data = false;
  } else if (session_prompt_on()) {
    // -1 means nothing to ask, 1 asks about the session, 0 about the recorded commands. A modified
    // session takes precedence, so at most one of the two questions appears.
    int which = -1;
    if (session_is_modified()) {
      which = 1;
    } else if (!session_file_is_open() && get_commands_recorded()) {
      which = 0;
    }
    if (which >= 0) {
      int resp = save_session_prompt(which);
      if (resp == ANSWER_CANCEL) {
        return TRUE;
      }
      if (resp == ANSWER_YES) {
        int result = -1;
        gtk_file_selector(which ? FC_SAVE_SESSION : FC_SAVE_SESSION_CMDS, FC_SRC_RESULT, &result,
                          nullptr, nullptr);
        // A result still at its initial -1 does not hold the program open; any other non-zero
        // result does. The question about modified data can still follow.
        if (result != 0 && result != -1) {
          return TRUE;
        }
      }
    }
  }

  if (ask_data && !session_file_is_open() && (status & DATA_MODIFIED)) {
    if (!exit_save_data_ok()) {
      return TRUE;
    }
  }

  if (!should_ignore_rc()) {
    write_rc(0);
  }
  return FALSE;
}

void menu_exit_check(GtkAction *, gpointer) {
  // The action has no window close to let through, so the main loop must be ended here explicitly.
  if (!exit_check()) {
    gtk_main_quit();
  }
}

// Takes effect at each click, whatever the answer to the question then is, even a cancel.
void toggle_session_prompt(GtkToggleButton *b, gpointer) {
  set_session_prompt(gtk_toggle_button_get_active(b));
}

int save_session_prompt(int session) {
  // The starting value is the answer for every way of closing the dialog other than the Yes and No
  // buttons.
  int ret = ANSWER_CANCEL;
  char *title = g_strdup_printf("vemzo: %s", session ? _("save session") : _("save commands"));
  GtkWidget *dlg = vemzo_dialog_new(title, nullptr, DLG_BLOCKING);
  g_free(title);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));

  GtkWidget *label = gtk_label_new(session ? _("Do you want to save this vemzo session?")
                                           : _("Save a record of the commands you executed?"));
  GtkWidget *blurb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(blurb), label, TRUE, TRUE, 10);
  gtk_box_pack_start(GTK_BOX(ca), blurb, TRUE, TRUE, 5);

  GtkWidget *check =
      gtk_check_button_new_with_label(_("Always prompt if there are unsaved changes"));
  // Set before the handler is connected, because changing the state in code also emits "clicked"
  // and would store the setting again.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), session_prompt_on());
  g_signal_connect(check, "clicked", G_CALLBACK(toggle_session_prompt), nullptr);
  gtk_box_pack_start(GTK_BOX(ca), check, FALSE, FALSE, 5);

  GtkWidget *yes = gtk_button_new_from_stock("gtk-yes");
  gtk_container_add(GTK_CONTAINER(aa), yes);
  // Handlers run in the order they were connected: the answer is stored first, then the dialog is
  // destroyed, which ends the blocking show below.
  g_signal_connect(yes, "clicked", G_CALLBACK(set_ret_yes), &ret);
  g_signal_connect_swapped(yes, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);
  gtk_widget_set_can_default(yes, TRUE);

  GtkWidget *no = gtk_button_new_from_stock("gtk-no");
  gtk_container_add(GTK_CONTAINER(aa), no);
  g_signal_connect(no, "clicked", G_CALLBACK(set_ret_no), &ret);
  g_signal_connect_swapped(no, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);

  cancel_delete_button(aa, dlg);
  context_help_button(aa, session ? FC_SAVE_SESSION : FC_SAVE_SESSION_CMDS);

  // Works only for a widget already placed in a window and marked as able to be the default, as
  // done above. Enter then answers Yes.
  gtk_widget_grab_default(yes);
  gtk_widget_grab_focus(yes);
  // A blocking dialog: showing it returns once it has been destroyed.
  gtk_widget_show_all(dlg);
  return ret;
}
