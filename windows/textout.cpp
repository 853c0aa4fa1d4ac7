// Copy, save and print of a text window's content in the formats the window can give.
#include "windows/textout.h"

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "dialogs/dialogs.h"
#include "core/fileselect.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "models/clipboard.h"
#include "models/fittables.h"
#include "models/latex.h"
#include "models/modeltab.h"
#include "models/modelwin.h"
#include "models/texmodel.h"
#include "models/texrtf.h"
#include "windows/seriesview.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/modeltests.h"
#include "vemzo/print.h"
#include "vemzo/richtext.h"
#include "vemzo/statistics.h"
#include "vemzo/system.h"
#include "vemzo/var.h"

namespace {

constexpr int LINES_PER_PAGE = 54;

bool has_non_ascii(const char *s) {
  for (const char *p = s; p != nullptr && *p != '\0'; p++) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      return true;
    }
  }
  return false;
}

bool has_non_ascii(const std::string &s) {
  return has_non_ascii(s.c_str());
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

// Whether the window's data is a series view whose series copy_vars_formatted writes.
bool is_series_data(const ViewerWindow *vwin) {
  return vwin->data != nullptr &&
         (vwin->role == ROLE_SERIES_VIEW || (vwin->flags & VWIN_FLAG_SERIES_VIEW));
}

// Roles whose data one of the result printers writes in TeX and RTF.
bool has_rich_printer(const ViewerWindow *vwin) {
  return role_in(vwin->role, {ROLE_CORR, ROLE_COVARIANCE, ROLE_FCAST, ROLE_SUMMARY, ROLE_SYSTEM,
                              ROLE_VAR, ROLE_VECM, ROLE_COEFF_INTERVALS, ROLE_MODEL,
                              ROLE_MODEL_TABLE, ROLE_VAR_IRF, ROLE_VAR_DECOMP, ROLE_FIT_RESID});
}

// Whether the role's printer reads the window's own data (the model table prints the
// program's table, responses and decompositions their parent window's VAR).
bool prints_own_data(int role) {
  return !role_in(role, {ROLE_MODEL_TABLE, ROLE_VAR_IRF, ROLE_VAR_DECOMP});
}

// The core's printers of VARs, systems and impulse responses write plain text: their TeX is
// that text set verbatim, their RTF the text in a fixed-width RTF document.
bool prints_plain_only(int role) {
  return role_in(role, {ROLE_SYSTEM, ROLE_VAR, ROLE_VECM, ROLE_VAR_IRF, ROLE_VAR_DECOMP});
}

// A model's coefficient table as delimited text with the export delimiter: a header line,
// then per coefficient its name, estimate, standard error, t-ratio and p-value ("NA" when
// missing), numbers "%.15g".
int print_model_csv(const Model *pmod, PrintBuffer *prn) {
  if (pmod->coeffs == nullptr || pmod->n_coeffs <= 0) {
    return E_DATA;
  }
  const char d = get_data_export_delimiter();
  auto num = [prn, d](double x, bool last) {
    if (std::isfinite(x)) {
      pprintf(prn, "%.15g", x);
    } else {
      pputs(prn, "NA");
    }
    pputc(prn, last ? '\n' : d);
  };
  pprintf(prn, "%s%c%s%c%s%c%s%c%s\n", "", d, _("coefficient"), d, _("std. error"), d, _("t-ratio"),
          d, _("p-value"));
  for (int i = 0; i < pmod->n_coeffs; i++) {
    char name[VNAMELEN];
    vemzo_model_get_param_name(pmod, dataset, i, name);
    std::string cell = name;
    if (cell.find_first_of(std::string(1, d) + "\"\n") != std::string::npos) {
      std::string q = "\"";
      for (char c : cell) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
      }
      cell = q + "\"";
    }
    pprintf(prn, "%s%c", cell.c_str(), d);
    const double b = pmod->coeffs[i];
    const double se = pmod->std_errors != nullptr ? pmod->std_errors[i] : NAN;
    num(b, false);
    num(se, false);
    num(se > 0 ? b / se : NAN, false);
    num(model_coeff_pvalue(pmod, i), true);
  }
  return 0;
}

// Prints a model window's model in prn's format, with the window's digits for this print only.
int print_window_model(ViewerWindow *vwin, PrintBuffer *prn) {
  Model *pmod = static_cast<Model *>(vwin->data);
  if (pmod == nullptr) {
    return E_DATA;
  }
  if (pmod->error != 0) {
    return pmod->error;
  }
  const int wdigits = vwin->text != nullptr
                          ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(vwin->text), "digits"))
                          : 0;
  const int old_digits = get_vemzo_digits();
  const bool swap = wdigits > 0 && wdigits != old_digits;
  if (swap) {
    set_vemzo_digits(wdigits);
  }
  int err;
  if (tex_format(prn)) {
    err = tex_print_model(pmod, dataset, get_tex_eqn_opt(), prn);
  } else if (csv_format(prn)) {
    err = print_model_csv(pmod, prn);
  } else {
    err = printmodel(pmod, dataset, 0, prn);
  }
  if (swap) {
    set_vemzo_digits(old_digits);
  }
  return err;
}

// The VAR of an impulse-response or decomposition window: its parent window's.
const VarSystem *parent_var(ViewerWindow *vwin) {
  ViewerWindow *p = vwin->parent;
  if (p == nullptr || p->data == nullptr || (p->role != ROLE_VAR && p->role != ROLE_VECM)) {
    return nullptr;
  }
  return static_cast<const VarSystem *>(p->data);
}

// The printer of the window's role writing its data into prn; 0 or an error code.
int print_role_data(ViewerWindow *vwin, PrintBuffer *prn) {
  const void *data = vwin->data;
  switch (vwin->role) {
  case ROLE_CORR:
  case ROLE_COVARIANCE:
    special_print_vmatrix(static_cast<const VMatrix *>(data), dataset, prn);
    return 0;
  case ROLE_FCAST:
    special_print_forecast(static_cast<const FitResid *>(data), dataset, prn);
    return 0;
  case ROLE_FIT_RESID:
    special_print_fit_resid(static_cast<const FitResid *>(data), dataset, prn);
    return 0;
  case ROLE_SUMMARY:
    special_print_summary(static_cast<const Summary *>(data), dataset, prn);
    return 0;
  case ROLE_COEFF_INTERVALS:
    special_print_confints(static_cast<const CoeffIntervals *>(data), prn);
    return 0;
  case ROLE_SYSTEM:
    return equation_system_print(static_cast<const EquationSystem *>(data), dataset, prn);
  case ROLE_VAR:
  case ROLE_VECM:
    return vemzo_VAR_print(static_cast<const VarSystem *>(data), dataset, 0, prn);
  case ROLE_VAR_IRF:
  case ROLE_VAR_DECOMP: {
    const VarSystem *var = parent_var(vwin);
    if (var == nullptr) {
      return E_DATA;
    }
    return vwin->role == ROLE_VAR_IRF
               ? vemzo_VAR_print_all_impulse_responses(var, dataset, vwin->active_var, prn)
               : vemzo_VAR_print_all_fcast_decomps(var, dataset, vwin->active_var, prn);
  }
  case ROLE_MODEL:
    return print_window_model(vwin, prn);
  case ROLE_MODEL_TABLE:
    return special_print_model_table(prn);
  default:
    return E_DATA;
  }
}

// Plain text set verbatim in a TeX fragment; the minus sign the text may print becomes a
// hyphen, which pdflatex can set.
std::string tex_verbatim(std::string text) {
  strip_unicode_minus(text.data());
  text.resize(strlen(text.c_str()));
  // a line "\end{verbatim}" would close the environment early
  for (size_t p = 0; (p = text.find("\\end{verbatim}", p)) != std::string::npos; p += 2) {
    text.insert(p + 1, " ");
  }
  return "\\begin{verbatim}\n" + text + (text.empty() || text.back() != '\n' ? "\n" : "") +
         "\\end{verbatim}\n";
}

// Print job of one run.
struct TextPrintJob {
  int n_pages = 1;
  double x = 0, y = 0;
  std::string header;
  std::string text;
  std::vector<size_t> page_start; // byte offset where each page's body starts
  PangoLayout *layout = nullptr;
};

GtkPrintSettings *print_settings = nullptr; // the last confirmed settings

// Where each page starts, given the number of printed lines each text line takes (more than
// one when it wraps): a page holds up to per_page printed lines, a text line is never split
// between pages. Offsets are text line indexes.
std::vector<size_t> page_starts(const std::vector<int> &printed_lines, int per_page) {
  std::vector<size_t> starts{0};
  int used = 0;
  for (size_t i = 0; i < printed_lines.size(); i++) {
    const int n = std::max(1, printed_lines[i]);
    if (used > 0 && used + n > per_page) {
      starts.push_back(i);
      used = 0;
    }
    used += n;
  }
  return starts;
}

// The text's lines, each with its line end ("a\nb" gives "a\n" and "b"); an empty text gives
// no line, a text ending in LF no empty last line.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    const size_t nl = text.find('\n', p);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(p, end - p));
    p = end;
  }
  return lines;
}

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
  pango_layout_set_alignment(job->layout, PANGO_ALIGN_LEFT);
  // lines wider than the printable width wrap instead of running off the paper
  const double width = gtk_print_context_get_width(context) - job->x;
  if (width > 10) {
    pango_layout_set_width(job->layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(job->layout, PANGO_WRAP_WORD_CHAR);
  }
  const std::vector<std::string> lines = split_lines(job->text);
  std::vector<int> printed;
  printed.reserve(lines.size());
  for (const std::string &l : lines) {
    const size_t n = l.size() - (!l.empty() && l.back() == '\n' ? 1 : 0);
    pango_layout_set_text(job->layout, l.c_str(), static_cast<int>(n));
    printed.push_back(pango_layout_get_line_count(job->layout));
  }
  const std::vector<size_t> starts = page_starts(printed, LINES_PER_PAGE);
  job->page_start.clear();
  size_t off = 0, li = 0;
  for (size_t s : starts) {
    while (li < s) {
      off += lines[li++].size();
    }
    job->page_start.push_back(off);
  }
  job->n_pages = static_cast<int>(job->page_start.size());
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

  if (page < 0 || static_cast<size_t>(page) >= job->page_start.size()) {
    return;
  }
  const size_t start = job->page_start[page];
  const size_t end = static_cast<size_t>(page) + 1 < job->page_start.size()
                         ? job->page_start[page + 1]
                         : job->text.size();
  const std::string body = job->text.substr(start, end - start);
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

// The header line of a printed window.
std::string window_print_header(ViewerWindow *vwin) {
  const char *fname = vwin_filename(vwin);
  const char *base = strrchr(fname, '/');
  base = base != nullptr ? base + 1 : fname;
  if ((vwin->role == ROLE_SCRIPT_EDITOR || vwin->role == ROLE_SCRIPT_VIEW) && *base != '\0' &&
      strstr(base, "tmp") == nullptr) {
    return std::string(base) + " " + now_text();
  }
  return print_header();
}

// Runs a print of the window's text (the selection, else all) with the given action; with
// pdfname the operation writes that PDF file.
int run_text_print(ViewerWindow *vwin, GtkPrintOperationAction what, const char *pdfname) {
  if (vwin == nullptr || vwin->text == nullptr || !GTK_IS_TEXT_VIEW(vwin->text)) {
    return 1;
  }
  TextPrintJob job;
  int selected = 0;
  char *t = textview_get_selection_or_all(vwin->text, &selected);
  job.text = t != nullptr ? t : "";
  g_free(t);
  job.n_pages = print_page_count(job.text);
  job.header = window_print_header(vwin);

  GtkPrintOperation *op = gtk_print_operation_new();
  if (print_settings != nullptr) {
    gtk_print_operation_set_print_settings(op, print_settings);
  }
  gtk_print_operation_set_use_full_page(op, FALSE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  if (pdfname != nullptr) {
    gtk_print_operation_set_export_filename(op, pdfname);
  }
  g_signal_connect(op, "begin-print", G_CALLBACK(begin_print), &job);
  g_signal_connect(op, "draw-page", G_CALLBACK(draw_page), &job);
  GError *err = nullptr;
  GtkWidget *top = vwin_toplevel(vwin);
  GtkPrintOperationResult res = gtk_print_operation_run(
      op, what, top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, &err);
  int ret = 0;
  if (res == GTK_PRINT_OPERATION_RESULT_ERROR) {
    errbox_printf(_("Error printing:\n%s"), err != nullptr ? err->message : "");
    g_clear_error(&err);
    ret = 1;
  } else if (res == GTK_PRINT_OPERATION_RESULT_APPLY && pdfname == nullptr) {
    if (print_settings != nullptr) {
      g_object_unref(print_settings);
    }
    print_settings = GTK_PRINT_SETTINGS(g_object_ref(gtk_print_operation_get_print_settings(op)));
  }
  if (job.layout != nullptr) {
    g_object_unref(job.layout);
  }
  g_object_unref(op);
  return ret;
}

// Puts the buffer on the clipboard or hands it to the file chooser (action 1 or 2) with the
// chooser action for its format. A cancelled chooser is no error; a write that failed (its
// box already shown) returns its code rather than passing for a save.
int deliver(ViewerWindow *vwin, PrintBuffer *prn, int fmt, int action, int save_code) {
  if (action == OUTPUT_COPY) {
    return prn_to_clipboard(prn, fmt);
  }
  const int ret = gtk_file_selector(save_code, FC_SRC_PRN, prn, vwin_toplevel(vwin), nullptr);
  return ret < 0 ? 0 : ret;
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

bool window_format_available(ViewerWindow *vwin, int fmt) {
  if (fmt == VEMZO_FORMAT_PLAIN || fmt == VEMZO_FORMAT_RTF_TXT || fmt == VEMZO_FORMAT_SELECTION) {
    return true;
  }
  if (vwin == nullptr) {
    return false;
  }
  if (fmt & (VEMZO_FORMAT_TEX | VEMZO_FORMAT_RTF)) {
    if (multiple_formats_ok(vwin) || vwin->role == ROLE_SYSTEM) {
      return has_rich_printer(vwin) && (vwin->data != nullptr || !prints_own_data(vwin->role));
    }
    return (fmt & VEMZO_FORMAT_RTF) && is_series_data(vwin);
  }
  if (fmt & VEMZO_FORMAT_CSV) {
    return (vwin->role == ROLE_MODEL && vwin->data != nullptr) || is_series_data(vwin);
  }
  if (fmt & VEMZO_FORMAT_TAB) {
    return is_series_data(vwin);
  }
  return false;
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

char *dosify_buffer(const char *text, int fmt) {
  if (text == nullptr || *text == '\0') {
    return nullptr;
  }
  try {
    return g_strdup(dosify_text(text, fmt).c_str());
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int maybe_post_process_buffer(const char *text, int fmt, int action, char **out) {
  *out = nullptr;
  if (text == nullptr) {
    return 0;
  }
  try {
    if (fmt == VEMZO_FORMAT_RTF || fmt == VEMZO_FORMAT_RTF_TXT) {
      // RTF text of a plain window: its special characters escaped as RTF wants
      const std::string rtf = fmt == VEMZO_FORMAT_RTF_TXT ? rtf_escape(text)
                              : has_non_ascii(text)       ? utf8_to_rtf_text(text)
                                                          : std::string(text);
      if (rtf.empty()) {
        return 0;
      }
      *out = dosify_buffer(rtf.c_str(), fmt);
      return *out != nullptr ? 0 : E_ALLOC;
    }
    if (fmt != VEMZO_FORMAT_PLAIN && fmt != VEMZO_FORMAT_CSV && fmt != VEMZO_FORMAT_TAB) {
      return 0;
    }
    if (action == OUTPUT_SAVE) {
      if (fmt == VEMZO_FORMAT_PLAIN && has_non_ascii(text)) {
        *out = g_strconcat("\xEF\xBB\xBF", text, nullptr);
      }
      return 0;
    }
    if (action == OUTPUT_COPY && *text != '\0') {
      *out = dosify_buffer(text, fmt);
      return *out != nullptr ? 0 : E_ALLOC;
    }
  } catch (const std::bad_alloc &) {
    return E_ALLOC;
  }
  return 0;
}

int system_print_buf(const char *text, FILE *fp) {
  if (fp == nullptr) {
    return E_FOPEN;
  }
  const std::string out = text_for_file(text != nullptr ? text : "", 0);
  if (fwrite(out.data(), 1, out.size(), fp) != out.size() || fflush(fp) != 0 || ferror(fp)) {
    return E_FOPEN;
  }
  return 0;
}

bool has_unicode_minus(const char *s) {
  return s != nullptr && strstr(s, "\xE2\x88\x92") != nullptr;
}

void strip_unicode_minus(char *s) {
  if (s == nullptr) {
    return;
  }
  char *w = s;
  for (const char *r = s; *r != '\0';) {
    if (r[0] == '\xE2' && r[1] == '\x88' && r[2] == '\x92') {
      *w++ = '-';
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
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
  // ASCII as it stands (the text is RTF already); each non-ASCII character through the one
  // RTF escaper
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
      j++;
    }
    out += rtf_escape(text.substr(i, j - i).c_str());
    i = j;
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

int special_text_handler(ViewerWindow *vwin, int fmt, int action) {
  if (vwin == nullptr || (vwin->data == nullptr && prints_own_data(vwin->role))) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  if ((vwin->role == ROLE_VAR_IRF || vwin->role == ROLE_VAR_DECOMP) &&
      parent_var(vwin) == nullptr) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    return E_ALLOC;
  }
  // the core prints a model as text only: its RTF is that text in an RTF document
  const bool plain_only =
      prints_plain_only(vwin->role) || (vwin->role == ROLE_MODEL && (fmt & VEMZO_FORMAT_RTF));
  vemzo_print_set_format(prn, plain_only ? VEMZO_FORMAT_PLAIN : fmt);
  int err = print_role_data(vwin, prn);
  if (!err && plain_only) {
    // the text becomes TeX set verbatim, or an RTF document of the text
    const char *t = vemzo_print_get_buffer(prn);
    std::string text = t != nullptr ? t : "";
    if (fmt & VEMZO_FORMAT_TEX) {
      vemzo_print_replace_buffer(prn, g_strdup(tex_verbatim(text).c_str()));
    } else {
      strip_unicode_minus(text.data());
      vemzo_print_replace_buffer(prn, g_strdup(text.c_str()));
      fmt = VEMZO_FORMAT_RTF_TXT;
    }
    vemzo_print_set_format(prn, fmt);
  }
  // a save is converted for its file; a copy of an RTF text document gets its RTF wrapping,
  // one of delimited text DOS line ends
  if (!err && (action == OUTPUT_SAVE || (action == OUTPUT_COPY && (fmt == VEMZO_FORMAT_RTF_TXT ||
                                                                   fmt == VEMZO_FORMAT_CSV)))) {
    char *out = nullptr;
    err = maybe_post_process_buffer(vemzo_print_get_buffer(prn), fmt, action, &out);
    if (out != nullptr) {
      vemzo_print_replace_buffer(prn, out);
    }
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return err;
  }
  if (action == OUTPUT_VIEW) {
    err = view_latex(prn);
  } else {
    const int code = (fmt & VEMZO_FORMAT_TEX)   ? FC_SAVE_TEX
                     : (fmt & VEMZO_FORMAT_CSV) ? FC_EXPORT_CSV
                                                : FC_SAVE_RTF;
    err = deliver(vwin, prn, fmt, action, code);
  }
  vemzo_print_destroy(prn);
  return err;
}

int window_copy_or_save(ViewerWindow *vwin, int fmt, int action) {
  if (vwin == nullptr) {
    return E_DATA;
  }
  if (!window_format_available(vwin, fmt)) {
    not_available_yet(format_words(fmt));
    return E_NOTIMP;
  }
  if ((vwin->role == ROLE_MODEL && (fmt & VEMZO_FORMAT_CSV)) ||
      ((multiple_formats_ok(vwin) || vwin->role == ROLE_SYSTEM) &&
       (fmt & (VEMZO_FORMAT_TEX | VEMZO_FORMAT_RTF)))) {
    return special_text_handler(vwin, fmt, action);
  }
  if (fmt & (VEMZO_FORMAT_CSV | VEMZO_FORMAT_TAB | VEMZO_FORMAT_RTF)) {
    return copy_vars_formatted(vwin, fmt, action);
  }
  std::string text = window_text(vwin, fmt);
  if (fmt == VEMZO_FORMAT_SELECTION) {
    if (text.empty()) {
      return 0;
    }
    fmt = VEMZO_FORMAT_PLAIN;
  }
  char *out = nullptr;
  if (action == OUTPUT_SAVE && fmt == VEMZO_FORMAT_PLAIN) {
    // a text file: Unix line ends, a final LF, the byte-order mark before non-ASCII text
    out = g_strdup(text_for_file(text, fmt).c_str());
  } else if (maybe_post_process_buffer(text.c_str(), fmt, action, &out) != 0) {
    return E_ALLOC; // ends silently: the conversion ran out of memory
  }
  PrintBuffer *prn = vemzo_print_new_with_buffer(out != nullptr ? out : g_strdup(text.c_str()));
  const int err = deliver(vwin, prn, fmt, action,
                          fmt == VEMZO_FORMAT_RTF_TXT ? FC_SAVE_RTF : FC_SAVE_OUTPUT_TEXT);
  vemzo_print_destroy(prn);
  return err;
}

void window_copy(ViewerWindow *vwin, int fmt) {
  if (vemzo_is_editor()) {
    // the script editor copies plain text only: the selection, else the whole text
    vwin_copy_callback(nullptr, vwin);
    return;
  }
  window_copy_or_save(vwin, fmt, OUTPUT_COPY);
}

void window_save(ViewerWindow *vwin, int fmt) {
  if (vemzo_is_editor()) {
    fmt = VEMZO_FORMAT_PLAIN; // the script editor saves plain text only
  }
  window_copy_or_save(vwin, fmt, OUTPUT_SAVE);
}

void window_tex_callback(GtkWidget *w, ViewerWindow *vwin) {
  if (vwin == nullptr) {
    return;
  }
  if ((vwin->role == ROLE_VAR_IRF || vwin->role == ROLE_VAR_DECOMP) &&
      parent_var(vwin) == nullptr) {
    warnbox(_("Not available"));
    if (w != nullptr) {
      gtk_widget_set_sensitive(w, FALSE);
    }
    return;
  }
  const char *opts[] = {_("View"), _("Copy"), _("Save")};
  const int resp = radio_dialog(_("vemzo: LaTeX"), nullptr, opts, 3, 0, 0, vwin_toplevel(vwin));
  if (resp < 0) {
    return;
  }
  int fmt = VEMZO_FORMAT_TEX;
  if (vwin->role == ROLE_MODEL_TABLE) {
    fmt |= VEMZO_FORMAT_MODELTAB;
    if (model_table_landscape()) {
      fmt |= VEMZO_FORMAT_LANDSCAPE;
    }
  }
  special_text_handler(vwin, fmt, resp);
}

void window_print(GtkWidget *, ViewerWindow *vwin) {
  run_text_print(vwin, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr);
}

int window_print_to_pdf(ViewerWindow *vwin, const char *pdfname) {
  if (pdfname == nullptr || *pdfname == '\0') {
    return 1;
  }
  return run_text_print(vwin, GTK_PRINT_OPERATION_ACTION_EXPORT, pdfname);
}
