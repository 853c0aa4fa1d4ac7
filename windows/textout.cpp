// Copy, save and print of a text window's content in the formats the window can give.
#include "windows/textout.h"

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzowin32.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

#include <cstring>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/model.h"
#include "vemzo/print.h"

namespace {

constexpr int LINES_PER_PAGE = 54;

bool has_non_ascii(const std::string &s) {
  for (unsigned char c : s) {
    if (c >= 0x80) {
      return true;
    }
  }
  return false;
}

// What a format gives, in the user's words, for the message that it cannot be had yet.
const char *format_words(int fmt) {
  if (fmt & VEMZO_FORMAT_TEX) {
    return _("LaTeX output of this window");
  }
  if (fmt & VEMZO_FORMAT_RTF) {
    return _("RTF output of this window");
  }
  if (fmt & (VEMZO_FORMAT_CSV | VEMZO_FORMAT_TAB)) {
    return _("Comma- or tab-separated output of this window");
  }
  return _("This output format");
}

// The text to copy or save: the selection for FMT_SELECTION (empty when nothing is selected),
// else the whole text.
std::string window_text(ViewerWindow *vwin, int fmt) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return "";
  }
  std::string out;
  if (fmt == VEMZO_FORMAT_SELECTION) {
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
    GtkTextIter a, b;
    if (gtk_text_buffer_get_selection_bounds(buf, &a, &b)) {
      char *t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
      out = t;
      g_free(t);
    }
    return out;
  }
  char *t = textview_get_text(vwin->text);
  out = t != nullptr ? t : "";
  g_free(t);
  return out;
}

// Print job of one run.
struct TextPrintJob {
  int n_pages = 1;
  double x = 0, y = 0;
  std::string header;
  std::string text;
  size_t pos = 0;
  PangoLayout *layout = nullptr;
};

GtkPrintSettings *print_settings = nullptr; // the last confirmed settings

void begin_print(GtkPrintOperation *op, GtkPrintContext *context, gpointer data) {
  auto *job = static_cast<TextPrintJob *>(data);
  GtkPageSetup *setup = gtk_print_context_get_page_setup(context);
  const double lm = gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS);
  const double tm = gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS);
  job->x = std::max(0.0, 72 - lm);
  job->y = std::max(0.0, 26 - tm);
  job->layout = gtk_print_context_create_pango_layout(context);
  PangoFontDescription *fd =
      pango_font_description_from_string(Fixed_font[0] != '\0' ? Fixed_font : default_fixedfont);
  pango_font_description_set_size(fd, 10 * PANGO_SCALE);
  pango_layout_set_font_description(job->layout, fd);
  pango_font_description_free(fd);
  pango_layout_set_width(job->layout, -1);
  pango_layout_set_alignment(job->layout, PANGO_ALIGN_LEFT);
  gtk_print_operation_set_n_pages(op, job->n_pages);
}

void draw_page(GtkPrintOperation *, GtkPrintContext *context, int page, gpointer data) {
  auto *job = static_cast<TextPrintJob *>(data);
  cairo_t *cr = gtk_print_context_get_cairo_context(context);
  cairo_set_source_rgb(cr, 0, 0, 0);
  char *head = g_strdup_printf(_("%s page %d of %d"), job->header.c_str(), page + 1, job->n_pages);
  pango_layout_set_text(job->layout, head, -1);
  g_free(head);
  int hw = 0, hh = 0;
  pango_layout_get_size(job->layout, &hw, &hh);
  cairo_move_to(cr, job->x, job->y);
  pango_cairo_show_layout(cr, job->layout);

  size_t end = job->text.size();
  if (page < job->n_pages - 1) {
    size_t p = job->pos;
    for (int n = 0; n < LINES_PER_PAGE && p < job->text.size(); n++) {
      size_t nl = job->text.find('\n', p);
      p = nl == std::string::npos ? job->text.size() : nl + 1;
    }
    end = p;
  }
  std::string body = job->text.substr(job->pos, end - job->pos);
  job->pos = end;
  pango_layout_set_text(job->layout, body.c_str(), -1);
  cairo_move_to(cr, job->x, job->y + static_cast<double>(hh) / PANGO_SCALE + 8);
  pango_cairo_show_layout(cr, job->layout);
}

std::string now_text(void) {
  GDateTime *dt = g_date_time_new_now_local();
  char *now = dt != nullptr ? g_date_time_format(dt, "%Y-%m-%d %H:%M") : nullptr;
  std::string t = now != nullptr ? now : "";
  g_free(now);
  if (dt != nullptr) {
    g_date_time_unref(dt);
  }
  return t;
}

std::string print_header(void) {
  const std::string t = now_text();
  const char *user = g_get_real_name();
  if (user == nullptr || *user == '\0' || strcmp(user, "Unknown") == 0) {
    user = g_get_user_name();
  }
  if (user != nullptr && *user != '\0') {
    return std::string(_("vemzo output")) + " " + _("for") + " " + user + " " + t;
  }
  return std::string(_("vemzo output")) + " " + t;
}

} // namespace

bool multiple_formats_ok(ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return false;
  }
  if (vwin->role == ROLE_MODEL) {
    const Model *pmod = static_cast<const Model *>(vwin->data);
    return !(pmod != nullptr && (pmod->command == CMD_LAD || pmod->command == CMD_QUANTREG) &&
             vemzo_model_get_data(pmod, "rq_tauvec") != nullptr);
  }
  return role_in(vwin->role, {20, 41, 132, 138, 141, 156, 157, 159, 178, 179, 190, 233, 234, 263});
}

bool window_format_available(ViewerWindow *, int fmt) {
  return fmt == VEMZO_FORMAT_PLAIN || fmt == VEMZO_FORMAT_RTF_TXT || fmt == VEMZO_FORMAT_SELECTION;
}

std::string dosify_text(const std::string &text, int fmt) {
  const bool rtf = fmt == VEMZO_FORMAT_RTF_TXT;
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 100);
  if (rtf) {
    out += "{\\rtf1\r\n{\\fonttbl{\\f0\\fnil\\fprq1\\fcharset1 Consolas{\\*\\falt Courier "
           "New};}}\r\n\\f0\\fs18\r\n";
  }
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue; // the LF that follows writes the line end
    }
    if (c == '\n') {
      out += rtf ? "\\par\r\n" : "\r\n";
    } else {
      out += c;
    }
  }
  if (rtf) {
    out += "}\r\n";
  }
  return out;
}

std::string text_for_file(const std::string &text, int fmt) {
  std::string out;
  if (fmt == VEMZO_FORMAT_PLAIN && has_non_ascii(text)) {
    out = "\xEF\xBB\xBF";
  }
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        continue;
      }
      out += '\n';
    } else {
      out += c;
    }
  }
  if (out.empty() || out.back() != '\n') {
    out += '\n';
  }
  return out;
}

std::string utf8_to_rtf_text(const std::string &text) {
  std::string out;
  const char *p = text.c_str();
  const char *end = p + text.size();
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += *p++;
      continue;
    }
    gunichar u = g_utf8_get_char_validated(p, end - p);
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      out += '?';
      p++;
      continue;
    }
    // RTF takes a signed 16-bit code; characters beyond the BMP become '?'
    if (u > 0xFFFF) {
      out += '?';
    } else {
      out += "\\u" + std::to_string(u > 32767 ? static_cast<int>(u) - 65536 : static_cast<int>(u)) +
             "?";
    }
    p = g_utf8_next_char(p);
  }
  return out;
}

int print_page_count(const std::string &text) {
  size_t lf = 0;
  for (char c : text) {
    lf += c == '\n';
  }
  const int pages = static_cast<int>((lf + LINES_PER_PAGE - 1) / LINES_PER_PAGE);
  return pages < 1 ? 1 : pages;
}

namespace {

// The text a copy or save of the window in *fmt takes, with *fmt the format it is written in
// (the selection is plain text); false when there is nothing to do (a format that cannot be
// had is said so).
bool text_to_write(ViewerWindow *vwin, int *fmt, std::string *text) {
  if (vwin == nullptr) {
    return false;
  }
  if (!window_format_available(vwin, *fmt)) {
    not_available_yet(format_words(*fmt));
    return false;
  }
  *text = window_text(vwin, *fmt);
  if (*fmt == VEMZO_FORMAT_SELECTION) {
    if (text->empty()) {
      return false;
    }
    *fmt = VEMZO_FORMAT_PLAIN;
  }
  if (*fmt == VEMZO_FORMAT_RTF_TXT && has_non_ascii(*text)) {
    *text = utf8_to_rtf_text(*text);
  }
  return true;
}

} // namespace

void window_copy(ViewerWindow *vwin, int fmt) {
  if (vemzo_is_editor()) {
    // the script editor copies plain text only: the selection, else the whole text
    vwin_copy_callback(nullptr, vwin);
    return;
  }
  std::string text;
  if (!text_to_write(vwin, &fmt, &text)) {
    return;
  }
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup(dosify_text(text, fmt).c_str()));
  if (prn == nullptr) {
    return;
  }
  prn_to_clipboard(prn, fmt);
  vemzo_print_destroy(prn);
}

void window_save(ViewerWindow *vwin, int fmt) {
  if (vemzo_is_editor()) {
    fmt = VEMZO_FORMAT_PLAIN; // the script editor saves plain text only
  }
  std::string text;
  if (!text_to_write(vwin, &fmt, &text)) {
    return;
  }
  // an RTF file keeps the DOS line ends of the RTF document
  const std::string out =
      fmt == VEMZO_FORMAT_RTF_TXT ? dosify_text(text, fmt) : text_for_file(text, fmt);
  PrintBuffer *prn = vemzo_print_new_with_buffer(g_strdup(out.c_str()));
  if (prn == nullptr) {
    return;
  }
  file_selector_with_parent(fmt == VEMZO_FORMAT_RTF_TXT ? FC_SAVE_RTF : FC_SAVE_OUTPUT_TEXT,
                            FC_SRC_PRN, prn, vwin_toplevel(vwin));
  vemzo_print_destroy(prn);
}

void window_print(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return;
  }
  TextPrintJob job;
  int selected = 0;
  char *t = textview_get_selection_or_all(vwin->text, &selected);
  job.text = t != nullptr ? t : "";
  g_free(t);
  job.n_pages = print_page_count(job.text);

  const char *fname = vwin_filename(vwin);
  const char *base = strrchr(fname, '/');
  base = base != nullptr ? base + 1 : fname;
  if ((vwin->role == ROLE_SCRIPT_EDITOR || vwin->role == ROLE_SCRIPT_VIEW) && *base != '\0' &&
      strstr(base, "tmp") == nullptr) {
    job.header = std::string(base) + " " + now_text();
  } else {
    job.header = print_header();
  }

  GtkPrintOperation *op = gtk_print_operation_new();
  if (print_settings != nullptr) {
    gtk_print_operation_set_print_settings(op, print_settings);
  }
  gtk_print_operation_set_use_full_page(op, FALSE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  g_signal_connect(op, "begin-print", G_CALLBACK(begin_print), &job);
  g_signal_connect(op, "draw-page", G_CALLBACK(draw_page), &job);
  GError *err = nullptr;
  GtkWidget *top = vwin_toplevel(vwin);
  GtkPrintOperationResult res = gtk_print_operation_run(
      op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
      top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, &err);
  if (res == GTK_PRINT_OPERATION_RESULT_ERROR) {
    errbox_printf(_("Error printing:\n%s"), err != nullptr ? err->message : "");
    g_clear_error(&err);
  } else if (res == GTK_PRINT_OPERATION_RESULT_APPLY) {
    if (print_settings != nullptr) {
      g_object_unref(print_settings);
    }
    print_settings = GTK_PRINT_SETTINGS(g_object_ref(gtk_print_operation_get_print_settings(op)));
  }
  if (job.layout != nullptr) {
    g_object_unref(job.layout);
  }
  g_object_unref(op);
}
