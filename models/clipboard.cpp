// Copies of series, matrices and scalars to the clipboard, the series of series windows copied
// or saved as delimited text or RTF, and plots printed on one page.
#include "models/clipboard.h"

#include "commands/datasave.h"
#include "commands/library.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "dialogs/dialogs.h"
#include "dialogs/exchange.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "windows/seriesview.h"
#include "windows/textout.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <glib.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "vemzo/vmdfile.h"

namespace {

// The kinds csv_options_dialog is asked for.
constexpr int CSV_KIND_MATRIX = 15;
constexpr int CSV_KIND_SCALARS = 16;

// A number as "%.15g" in the C locale with the decimal point replaced by dec.
std::string csv_number(double x, char dec) {
  char buf[64];
  // A locale with a decimal comma would make snprintf write ',' and the replacement below would
  // find no '.' to change.
  vemzo_push_c_numeric_locale();
  snprintf(buf, sizeof buf, "%.*g", 15, x);
  vemzo_pop_c_numeric_locale();
  std::string s = buf;
  // With dec ',' 1234.5 becomes "1234,5"; "%g" writes no thousands separators, so the only '.' is
  // the decimal point.
  if (dec != '.') {
    for (char &c : s) {
      if (c == '.') {
        c = dec;
      }
    }
  }
  return s;
}

// Puts a buffer of delimited text (fmt VEMZO_FORMAT_CSV) on the clipboard with DOS line ends,
// as spreadsheets on the clipboard expect; any other kind goes on as written.
int delimited_to_clipboard(PrintBuffer *prn, int fmt) {
  // fmt must be exactly VEMZO_FORMAT_CSV for the line ends to change, so callers with
  // tab-separated text pass that too. prn stays the caller's to destroy.
  if (fmt == VEMZO_FORMAT_CSV) {
    char *dos = nullptr;
    if (maybe_post_process_buffer(vemzo_print_get_buffer(prn), fmt, OUTPUT_COPY, &dos) != 0) {
      return E_ALLOC;
    }
    // dos stays NULL when there is no converted text, and the buffer then goes out as it is.
    if (dos != nullptr) {
      vemzo_print_replace_buffer(prn, dos);
    }
  }
  return prn_to_clipboard(prn, fmt);
}

// The text of a plot file scaled into the rectangle of a printed page: 0.8 of the width in a
// 4:3 box, a third of the free height above it.
struct GraphPrint {
  // Held by run_graph_print, which releases it after the run; the draw callback only borrows it.
  GdkPixbuf *pixbuf = nullptr;
};

// GTK needs the page count before it draws, and without it no page would be rendered.
void graph_begin_print(GtkPrintOperation *op, GtkPrintContext *, gpointer) {
  gtk_print_operation_set_n_pages(op, 1);
}

void graph_draw_page(GtkPrintOperation *, GtkPrintContext *context, int, gpointer data) {
  auto *gp = static_cast<GraphPrint *>(data);
  cairo_t *cr = gtk_print_context_get_cairo_context(context);
  const double W = gtk_print_context_get_width(context);
  const double H = gtk_print_context_get_height(context);
  // For a page area of 600 by 800 points, w is 480, h 360, left 60 and top (800 - 360) / 3, about
  // 147.
  const double w = 0.8 * W;
  const double h = w * 0.75;
  const double left = 0.1 * W;
  // On a wide page h can exceed H; 0 then keeps the offset from going negative.
  const double top = h < H ? (1 - h / H) / 3 * H : 0;
  const int pw = gdk_pixbuf_get_width(gp->pixbuf);
  const int ph = gdk_pixbuf_get_height(gp->pixbuf);
  cairo_save(cr);
  cairo_translate(cr, left, top);
  // From here on one unit is one pixel of the picture, which is why the rectangle below is pw by
  // ph. The translation comes first so that left and top are still page units.
  cairo_scale(cr, w / pw, h / ph);
  gdk_cairo_set_source_pixbuf(cr, gp->pixbuf, 0, 0);
  cairo_rectangle(cr, 0, 0, pw, ph);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Returns 0 or 1 and shows its own error boxes, so callers need not report again. A pdfname
// selects export to that file without a dialog; NULL opens the print dialog.
int run_graph_print(const char *fname, GtkWidget *parent, const char *pdfname) {
  if (fname == nullptr || !g_file_test(fname, G_FILE_TEST_IS_REGULAR)) {
    file_read_errbox(fname != nullptr ? fname : "");
    return 1;
  }
  if (!g_str_has_suffix(fname, ".svg")) {
    not_available_yet(_("Printing a graph from a file other than SVG"));
    return 1;
  }
  GError *gerr = nullptr;
  GraphPrint gp;
  // rendered at about 300 dots per inch of an A4 page's picture width
  gp.pixbuf = gdk_pixbuf_new_from_file_at_scale(fname, 2000, 1500, FALSE, &gerr);
  if (gp.pixbuf == nullptr) {
    g_clear_error(&gerr);
    file_read_errbox(fname);
    return 1;
  }
  GtkPrintOperation *op = gtk_print_operation_new();
  // Makes the width and height seen by graph_draw_page points, 1/72 inch.
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_job_name(op, "vemzo");
  if (pdfname != nullptr) {
    gtk_print_operation_set_export_filename(op, pdfname);
  }
  g_signal_connect(op, "begin-print", G_CALLBACK(graph_begin_print), &gp);
  g_signal_connect(op, "draw-page", G_CALLBACK(graph_draw_page), &gp);
  // Asynchronous running is not switched on, so this returns only when printing is over, and gp on
  // the stack outlives the callbacks that use it.
  const GtkPrintOperationResult res = gtk_print_operation_run(
      op,
      pdfname != nullptr ? GTK_PRINT_OPERATION_ACTION_EXPORT
                         : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG,
      parent != nullptr && GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr, &gerr);
  int ret = 0;
  // A cancelled dialog has a result of its own and counts as success.
  if (res == GTK_PRINT_OPERATION_RESULT_ERROR) {
    errbox_printf(_("Error printing:\n%s"), gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    ret = 1;
  }
  g_object_unref(op);
  g_object_unref(gp.pixbuf);
  return ret;
}

} // namespace

// Any kind other than VEMZO_FORMAT_XML is printed as delimited columns. list remains the caller's;
// errors go to stderr and the return value, with no dialog.
int real_series_to_clipboard(const int *list, int kind) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  if (prn == nullptr) {
    return 1;
  }
  int err;
  if (kind == VEMZO_FORMAT_XML) {
    err = vemzo_write_vmd_to_prn(prn, list, dataset);
  } else {
    vemzo_print_set_format(prn, VEMZO_FORMAT_CSV);
    const OptionFlags opt = get_csv_exclude_obs() ? vemzo_opt('X') : 0;
    err = print_data_in_columns(list, nullptr, dataset, opt, prn);
  }
  if (err) {
    fprintf(stderr, "series_to_clipboard: err = %d\n", err);
  } else {
    // the native XML data go on as written; delimited text gets DOS line ends
    const int cerr = delimited_to_clipboard(prn, kind == VEMZO_FORMAT_XML ? 0 : kind);
    if (cerr) {
      fprintf(stderr, "prn_to_clipboard: err = %d\n", cerr);
      err = cerr;
    }
  }
  vemzo_print_destroy(prn);
  return err;
}

int selected_series_to_clipboard(void) {
  int *list = main_window_selection_as_list();
  if (list == nullptr) {
    return 0;
  }
  const char *opts[] = {_("Delimited text"), _("XML (vmd)")};
  // The answer is an index into opts, so the tests below depend on the order there. Any other
  // answer, or a cancelled options dialog, copies nothing and returns 0.
  const int resp = radio_dialog(_("Copy to clipboard"), _("Format:"), opts, 2, 0, 0, nullptr);
  int err = 0;
  if (resp == 1) {
    err = real_series_to_clipboard(list, VEMZO_FORMAT_XML);
  } else if (resp == 0 && csv_options_dialog(FC_COPY_CSV, CSV_KIND_SERIES, nullptr) == 0) {
    err = real_series_to_clipboard(list, VEMZO_FORMAT_CSV);
  }
  vemzo_list_free(list);
  return err;
}

int csv_to_clipboard(GtkWidget *parent) {
  data_export_selection_wrapper(FC_COPY_CSV);
  // The selector leaves its choice as a string that is fetched afterwards; NULL means there is
  // nothing to copy and is no error.
  char *liststr = get_selector_storelist();
  if (liststr == nullptr) {
    return 0;
  }
  int err = 0;
  // A string that cannot be turned into a list leaves its code in err, which is returned after the
  // cleanup.
  int *list = command_list_from_string(liststr, &err);
  if (list != nullptr && csv_options_dialog(FC_COPY_CSV, CSV_KIND_SERIES, parent) == 0) {
    err = real_series_to_clipboard(list, 0);
  }
  vemzo_list_free(list);
  g_free(liststr);
  return err;
}

int matrix_to_clipboard_as_csv(const Matrix *m, GtkWidget *parent) {
  if (m == nullptr) {
    return 0;
  }
  if (csv_options_dialog(FC_COPY_CSV, CSV_KIND_MATRIX, parent) != 0) {
    return 0;
  }
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  if (prn == nullptr) {
    return 1;
  }
  // Read after the options dialog, which may have changed both characters.
  const char delim = get_data_export_delimiter();
  const char dec = get_data_export_decpoint();
  for (int i = 0; i < m->rows; i++) {
    for (int j = 0; j < m->cols; j++) {
      // Values are stored by columns: in a matrix of 2 rows, row 1 of column 2 is val[2 * 2 + 1],
      // element 5. The cast comes before the product so that a large matrix does not overflow int.
      pputs(prn, csv_number(m->val[static_cast<size_t>(j) * m->rows + i], dec).c_str());
      if (j < m->cols - 1) {
        pputc(prn, delim);
      }
    }
    pputc(prn, '\n');
  }
  const int err = delimited_to_clipboard(prn, VEMZO_FORMAT_CSV);
  vemzo_print_destroy(prn);
  return err;
}

int scalars_to_prn(PrintBuffer *prn) {
  const char delim = get_data_export_delimiter();
  const char dec = get_data_export_decpoint();
  // With a comma in both roles, a scalar x of 1.5 would come out as "x,1,5" and read as three
  // columns.
  if (delim == ',' && dec == ',') {
    errbox(_("You can't use the same character for the column delimiter and the decimal point"));
    return 1;
  }
  GList *scalars = user_var_list_for_type(TYPE_SCALAR);
  for (GList *l = scalars; l != nullptr; l = l->next) {
    const auto *uv = static_cast<const UserVar *>(l->data);
    const double x = user_var_get_scalar_value(uv);
    // NaN and both infinities are written as NA.
    if (std::isfinite(x)) {
      pprintf(prn, "%s%c%s\n", user_var_get_name(uv), delim, csv_number(x, dec).c_str());
    } else {
      pprintf(prn, "%s%cNA\n", user_var_get_name(uv), delim);
    }
  }
  // Frees only the list cells; the UserVar objects they point at are not touched.
  g_list_free(scalars);
  return 0;
}

int scalars_to_clipboard_as_csv(GtkWidget *parent) {
  if (n_user_scalars() == 0) {
    warnbox(_("No scalar variables are currently defined"));
    return 0;
  }
  if (csv_options_dialog(FC_COPY_CSV, CSV_KIND_SCALARS, parent) != 0) {
    return 0;
  }
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  if (prn == nullptr) {
    return 1;
  }
  // On failure the message has already been shown and the clipboard is left alone.
  int err = scalars_to_prn(prn);
  if (!err) {
    err = delimited_to_clipboard(prn, VEMZO_FORMAT_CSV);
  }
  vemzo_print_destroy(prn);
  return err;
}

// action 1 copies to the clipboard, any other value saves through the file selector. The export
// delimiter is shared state that is changed for the duration of the call, so each way out after
// the change has to pass the restore at the end.
int copy_vars_formatted(ViewerWindow *vwin, int fmt, int action) {
  const char saved_delim = get_data_export_delimiter();
  int *list = series_view_get_list(vwin);
  if (list == nullptr) {
    return 0;
  }
  // list[0] is the count and valid IDs run from 0 to series_count - 1. This stands before the
  // delimiter is changed, so its early return has nothing to restore.
  for (int i = 1; i <= list[0]; i++) {
    if (dataset == nullptr || list[i] < 0 || list[i] >= dataset->series_count) {
      vemzo_list_free(list);
      gui_errmsg(E_DATA);
      return E_DATA;
    }
  }
  if (fmt == VEMZO_FORMAT_CSV) {
    set_data_export_delimiter(',');
  } else if (fmt == VEMZO_FORMAT_TAB) {
    set_data_export_delimiter('\t');
  }
  // Tab-separated text is the CSV format with a tab as the delimiter set above, so the printers
  // need to know only two formats.
  const int pfmt = fmt == VEMZO_FORMAT_RTF ? VEMZO_FORMAT_RTF : VEMZO_FORMAT_CSV;
  int err = 0;
  PrintBuffer *prn = nullptr;
  // A sorted window prints itself so that its row order is kept; otherwise the columns are printed
  // straight from the dataset.
  if (series_view_is_sorted(vwin)) {
    prn = vwin_print_sorted_with_format(vwin, pfmt);
    err = prn == nullptr ? 1 : 0;
  } else {
    prn = vemzo_print_new_with_buffer(nullptr);
    vemzo_print_set_format(prn, pfmt);
    err = print_data_in_columns(list, nullptr, dataset, 0, prn);
  }
  if (!err) {
    if (action == 1) {
      // Tab text is passed on as CSV so that it gets DOS line ends too; RTF keeps its own kind and
      // is not converted.
      err = delimited_to_clipboard(prn, fmt == VEMZO_FORMAT_TAB ? VEMZO_FORMAT_CSV : fmt);
    } else {
      // a cancel is no error; a failed write keeps its code
      const int ret = gtk_file_selector(fmt == VEMZO_FORMAT_RTF ? FC_SAVE_RTF : FC_EXPORT_CSV,
                                        FC_SRC_PRN, prn, vwin_toplevel(vwin), nullptr);
      err = ret < 0 ? 0 : ret;
    }
  }
  vemzo_print_destroy(prn);
  vemzo_list_free(list);
  // Runs after the copy or save, whether or not it failed.
  set_data_export_delimiter(saved_delim);
  return err;
}

int print_graph(const char *fname, GtkWidget *parent) {
  return run_graph_print(fname, parent, nullptr);
}

// pdfname must not be NULL here, or the print dialog would open instead of a file being written.
int print_graph_to_pdf(const char *fname, const char *pdfname) {
  return run_graph_print(fname, nullptr, pdfname);
}
