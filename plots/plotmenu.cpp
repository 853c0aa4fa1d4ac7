// The plot window's menu and the savers behind it: every export runs gnuplot on
// a revised copy of the plot file ("gptout.tmp" in the dot directory) whose
// terminal and output lines are the export's own.
#include "plots/plotmenu.h"

#include "commands/sysmodels.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "dialogs/calculator.h"
#include "models/clipboard.h"
#include "models/iconview.h"
#include "plots/graphsaver.h"
#include "plots/colors.h"
#include "plots/ploteditor.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/plotfile.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A collection that holds just one plot counts as a lone plot here, so its window keeps the plain
// "Close" item and gets none of the collection's own entries.
bool several_plots(const PlotWindow *first) {
  return first->collection != nullptr && g_list_length(first->collection->plots) > 1;
}

// Plot types whose points carry no data labels.
bool type_takes_labels(int t) {
  static const int no_labels[] = {PLOT_CORRELOGRAM, PLOT_MULTI_SCATTER, PLOT_3D,
                                  PLOT_PANEL,       PLOT_CURVE,         PLOT_MULTI_IRF,
                                  PLOT_MULTI_BASIC, PLOT_STACKED,       PLOT_SCATTER_MATRIX,
                                  PLOT_HEATMAP,     PLOT_GEOPLOT,       PLOT_MULTI_HF};
  for (int n : no_labels)
    if (t == n)
      return false;
  return true;
}

// Decides by the untranslated label whether the menu offers item now. A label with a condition has
// its own test; a label without one falls through to the end and is offered, so a new
// unconditional entry in plot_items needs nothing here. The value of several comes from the
// window, everything else from the plot shown.
bool item_shown(const char *item, const PlotWindow *plot, bool several) {
  const PlotSpec *spec = plot->spec;
  int t = spec->plot_type;
  auto is = [item](const char *s) { return strcmp(item, s) == 0; };
  if (is("Add another curve..."))
    return t == PLOT_PROB_DIST;
  if (is("Save to session as icon"))
    return plot->session_graph == nullptr && !several;
  // The format bit says that labels stand on the image, the spec flag that the plot file asks for
  // them. Freezing turns the first state into the second, so the item is left out once the flag is
  // set.
  if (is("Freeze data labels"))
    return (plot->format & PLOTFMT_ALL_MARKERS) && !(spec->flags & PLOT_FLAG_ALL_LABELS);
  // With the flag set and no label_shown list, each point is labelled already and the item would
  // change nothing. With a list the flag covers part of the points, so the item stays on offer.
  if (is("All data labels"))
    return type_takes_labels(t) && plot->err == 0 && spec->markers != nullptr &&
           !((spec->flags & PLOT_FLAG_ALL_LABELS) && spec->label_shown == nullptr);
  if (is("Clear data labels"))
    return (plot->format & PLOTFMT_ALL_MARKERS) != 0;
  if (is("Zoom..."))
    return !(plot->status & PLOTWIN_NO_ZOOM) && t != PLOT_ROOTS;
  if (is("OLS estimates"))
    return spec->reg_list != nullptr &&
           (spec->fit_type == PLOT_FIT_OLS || spec->fit_type == PLOT_FIT_QUADRATIC ||
            spec->fit_type == PLOT_FIT_INVERSE);
  if (is("Numerical values"))
    return t == PLOT_ROOTS;
  if (is("Numerical summary"))
    return t == PLOT_BOXPLOTS;
  // Edit and Font divide on PLOTWIN_NO_SCALING: a plot offers one or the other, and neither while
  // its editor is open.
  if (is("Edit"))
    return plot->editor == nullptr && !(plot->status & PLOTWIN_NO_SCALING);
  if (is("Font"))
    return plot->editor == nullptr && (plot->status & PLOTWIN_NO_SCALING);
  if (is("Help"))
    return t == PLOT_RANGE_MEAN || t == PLOT_H_TEST;
  if (is("Close"))
    return !several;
  if (is("Delete plot") || is("Close collection") || is("Extract plot"))
    return several;
  return true;
}

const char *const zoomed_items[] = {N_("Restore full view"), N_("Replace full view"), N_("Close")};

// The order here is the order of the menu. The strings are also keys: item_shown,
// has_color_submenu and plot_popup_activated compare against the same text, so a label changed
// here must be changed in them too or its condition, submenu or action is lost.
const char *const plot_items[] = {N_("Add another curve..."),
                                  N_("Save as Windows metafile (EMF)..."),
                                  N_("Save as PNG..."),
                                  N_("Save as postscript (EPS)..."),
                                  N_("Save as PDF..."),
                                  N_("Copy to clipboard"),
                                  N_("Save to session as icon"),
                                  N_("View gnuplot commands"),
                                  N_("Freeze data labels"),
                                  N_("All data labels"),
                                  N_("Clear data labels"),
                                  N_("Zoom..."),
                                  N_("Print"),
                                  N_("Display PDF"),
                                  N_("OLS estimates"),
                                  N_("Numerical values"),
                                  N_("Numerical summary"),
                                  N_("Edit"),
                                  N_("Font"),
                                  N_("Help"),
                                  N_("Close"),
                                  N_("Delete plot"),
                                  N_("Close collection"),
                                  N_("Extract plot")};

// The items that carry the colour / monochrome submenu.
bool has_color_submenu(const char *item) {
  return strcmp(item, "Save as Windows metafile (EMF)...") == 0 ||
         strcmp(item, "Copy to clipboard") == 0 || strcmp(item, "Print") == 0;
}

// The menu rows hold translated text, so the key is translated before the comparison. Keys that
// can stand in one menu need different translations, since the first matching test in
// plot_popup_activated takes the click.
bool label_is(GtkWidget *item, const char *untranslated) {
  const char *l = menu_item_get_text(item);
  return l != nullptr && strcmp(l, _(untranslated)) == 0;
}

// Removes a work file, keeping quiet when it is not there.
void drop_file(const std::string &path) {
  g_remove(path.c_str());
}

// gnuplot draws the revised copy of spec's plot file ("gptout.tmp", deleted
// afterwards) into outname with term_line (NULL: the term code's own line).
// The error is shown unless quiet.
int run_revised(const PlotSpec *spec, const char *outname, const char *term_line) {
  // The copy has one fixed name, so each run makes it, uses it and removes it before returning,
  // whether the revision failed, gnuplot failed or all went well. The drawing reaches outname
  // through the output line written into the copy.
  std::string tmp = plot_dotpath("gptout.tmp");
  int err = revise_plot_file(spec, tmp.c_str(), outname, term_line);
  if (err) {
    drop_file(tmp);
    gui_errmsg(err);
    return err;
  }
  err = gnuplot_make_image(tmp.c_str());
  drop_file(tmp);
  if (err)
    gui_errmsg(err);
  return err;
}

// As run_revised into a file the user named: gnuplot writes a fresh file
// beside it that replaces it only once the drawing succeeded, so a failed
// export never leaves a broken file where the old one was.
int run_revised_to_user_file(const PlotSpec *spec, const char *fname, const char *term_line) {
  // The target is checked before anything is created, so a refused name costs no gnuplot run and
  // leaves no temporary file.
  if (vemzo_check_write_target(fname) != 0) {
    gui_errmsg(E_FOPEN);
    return E_FOPEN;
  }
  // The temporary name is the target's with a suffix, which puts both in one directory: the later
  // rename then stays on one file system and can replace the target in a single step.
  // g_mkstemp_full writes the random letters into this string, so it must be a modifiable buffer.
  std::string tmp = std::string(fname) + ".XXXXXX";
  // a new export gets the usual permissions, not those of a private file
  int fd = g_mkstemp_full(tmp.data(), O_RDWR, 0666);
  if (fd < 0) {
    vemzo_errmsg_sprintf(_("Couldn't write %s: %s"), fname, g_strerror(errno));
    gui_errmsg(E_FOPEN);
    return E_FOPEN;
  }
  // The descriptor is needed just to reserve the name. gnuplot opens the file by name itself, so
  // it is closed before the drawing starts.
  close(fd);
  int err = run_revised(spec, tmp.c_str(), term_line);
  // Until this rename fname still holds whatever it held before. If the rename fails, the finished
  // drawing is still under its temporary name, and the last step removes it.
  if (!err && g_rename(tmp.c_str(), fname) != 0) {
    vemzo_errmsg_sprintf(_("Couldn't write %s: %s"), fname, g_strerror(errno));
    err = E_FOPEN;
    gui_errmsg(err);
  }
  if (err)
    drop_file(tmp);
  return err;
}

// The PDF terminal line of a map: its window's shape on a letter page.
std::string map_pdf_term_line(const PlotWindow *plot) {
  // r is height over width, and the drawing has to fit a box of 5.5 by 8.5 inches, whose own ratio
  // is 17/11. A window of 640 by 480 has r = 0.75 and gets 5.5 by 4.125; a tall one with r = 2 is
  // limited by the height and gets 4.25 by 8.5. The caller must make sure that pixel_width is not
  // zero.
  double r = static_cast<double>(plot->pixel_height) / plot->pixel_width;
  double w, h;
  if (r > 17.0 / 11.0) {
    w = 8.5 / r, h = 8.5;
  } else {
    w = 5.5, h = 5.5 * r;
  }
  // The size goes into a gnuplot command, which needs decimal points. Under a locale with decimal
  // commas 4.125 would come out as 4,125 and be read as two numbers.
  vemzo_push_c_numeric_locale();
  char *s = g_strdup_printf("set term pdfcairo font \"sans,12\" size %g,%g", w, h);
  vemzo_pop_c_numeric_locale();
  std::string out(s);
  g_free(s);
  return out;
}

// The plot file written again from the PlotSpec with the PNG terminal (a new file
// renamed over it) and shown; with all labels asked for the redrawn image
// carries every point's label.
void relabel_plot(PlotWindow *plot, bool all) {
  // The caller changes spec->flags first, because the new plot file is written from them. The
  // format bit is set or cleared here only after the redraw succeeded.
  if (redisplay_edited_plot(plot) != 0)
    return;
  if (all)
    plot->format |= PLOTFMT_ALL_MARKERS;
  else
    plot->format &= ~PLOTFMT_ALL_MARKERS;
}

// Each marker string holds one root as "real,imaginary", while the matrix holds its angle in the
// first column and its modulus in the second. The listing stops at the smaller of n_markers and
// the row count, so neither array is read past its end.
void roots_listing(PlotWindow *plot) {
  const PlotSpec *spec = plot->spec;
  if (spec->markers == nullptr || spec->data == nullptr || spec->data->cols < 2) {
    gui_errmsg(E_DATA);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn))
    return;
  pprintf(prn, "%s\n\n", _("roots (real, imaginary, modulus, frequency)"));
  // The marker text uses a decimal point and a comma as separator, so sscanf must run in the C
  // numeric locale. It is pushed only where the user's decimal point differs, and each later way
  // out of the function has to pop it again.
  bool dot = get_local_decpoint() == '.';
  if (!dot)
    vemzo_push_c_numeric_locale();
  const Matrix *m = spec->data;
  int n = std::min(spec->n_markers, m->rows);
  for (int i = 0; i < n; i++) {
    double re, im;
    if (spec->markers[i] == nullptr || sscanf(spec->markers[i], "%lf,%lf", &re, &im) != 2) {
      if (!dot)
        vemzo_pop_c_numeric_locale();
      gui_errmsg(E_DATA);
      vemzo_print_destroy(prn);
      return;
    }
    // Dividing the angle in radians by 2 pi gives cycles per period: an angle of pi becomes 0.5.
    // The matrix is stored column by column, so with three rows the modulus of the first root is
    // val[3].
    double freq = m->val[i] / (2.0 * M_PI);
    double modulus = m->val[i + m->rows];
    if (dot) {
      pprintf(prn, "%2d: (%7.4f, %7.4f, %7.4f, %7.4f)\n", i + 1, re, im, modulus, freq);
    } else {
      // The user's own number format is restored for this one line. Spaces part the columns here,
      // because commas could not be told from the decimal commas in the numbers.
      vemzo_pop_c_numeric_locale();
      pprintf(prn, "%2d: (%7.4f  %7.4f  %7.4f  %7.4f)\n", i + 1, re, im, modulus, freq);
      vemzo_push_c_numeric_locale();
    }
  }
  if (!dot)
    vemzo_pop_c_numeric_locale();
  char *title = g_strdup_printf("vemzo: %s", _("roots"));
  view_buffer(prn, 72, 340, title, ROLE_PRINT, nullptr);
  g_free(title);
}

// One box of a box plot as its plot file records it.
struct BoxSummary {
  std::string name;
  int n = 0;
  // NAN marks a value that no data row supplied; the table prints it as "NA".
  double min = NAN, q1 = NAN, median = NAN, q3 = NAN, max = NAN;
};

// The boxes of a box plot file: the names from its x tics, then the first
// data block ("i q1 min max q3 # n = N") and the second ("i median"). 0 or
// E_DATA for a file that is not laid out so.
int read_box_summaries(const char *fname, std::vector<BoxSummary> &boxes) {
  gchar *text = nullptr;
  if (vemzo_check_input_file(fname) != 0 || !g_file_get_contents(fname, &text, nullptr, nullptr))
    return E_FOPEN;
  std::string all(text);
  g_free(text);
  // Both patterns start with a newline, so they match only at the beginning of a line. The first
  // is 12 characters long, which is why the scan for names starts at tics + 12, just behind the
  // opening bracket.
  size_t tics = all.find("\nset xtics (");
  size_t plot = all.find("\nplot ");
  if (tics == std::string::npos || plot == std::string::npos)
    return E_DATA;
  // the names, in the order of their positions 1, 2, ...
  for (size_t i = tics + 12; i < all.size() && all[i] != ')' && all[i] != '\n';) {
    // Quoted text is taken and all else is stepped over until the closing bracket or the end of
    // the line. From "a" 1, "b" 2) come the boxes a and b. The numbers are not read, so the tics
    // must be listed in the order of their positions. A bracket inside a name does no harm, as the
    // scan jumps to the closing quote.
    if (all[i] != '"') {
      i++;
      continue;
    }
    size_t end = all.find('"', i + 1);
    if (end == std::string::npos)
      return E_DATA;
    BoxSummary b;
    b.name = all.substr(i + 1, end - i - 1);
    boxes.push_back(b);
    i = end + 1;
  }
  if (boxes.empty())
    return E_DATA;
  // past the plot command (continued with backslashes) to the data blocks
  size_t pos = plot + 1;
  // A line ending in a backslash continues the command. When the loop ends, pos is at the first
  // line of the first data block. The returns up to here come before the numeric locale is pushed,
  // so they have nothing to pop.
  for (;;) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos)
      return E_DATA;
    bool more = nl > 0 && all[nl - 1] == '\\';
    pos = nl + 1;
    if (!more)
      break;
  }
  vemzo_push_c_numeric_locale();
  int err = 0;
  // Each block ends with a line holding just "e". A last line without a newline is accepted if it
  // is that "e"; otherwise the block was cut off and the result is E_DATA. Errors leave through
  // break and err, so the locale is popped on all paths.
  for (int block = 0; block < 2 && !err; block++) {
    for (;;) {
      size_t nl = all.find('\n', pos);
      std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? all.size() : nl + 1;
      if (line == "e")
        break;
      if (nl == std::string::npos) {
        err = E_DATA;
        break;
      }
      int i = 0;
      double v[4];
      BoxSummary *b = nullptr;
      // The columns stand in the file's order, not in ascending order: "1 2.5 1 9 6 # n = 20"
      // gives box 1 the values q1 2.5, min 1, max 9, q3 6 and n 20. The index must lie between 1
      // and the number of names found, since it selects the box.
      if (block == 0 &&
          sscanf(line.c_str(), "%d %lf %lf %lf %lf", &i, &v[0], &v[1], &v[2], &v[3]) == 5 &&
          i >= 1 && i <= static_cast<int>(boxes.size())) {
        b = &boxes[i - 1];
        b->q1 = v[0], b->min = v[1], b->max = v[2], b->q3 = v[3];
        // The count is optional: a row without this remark is accepted and n stays 0.
        size_t at = line.find("# n = ");
        if (at != std::string::npos)
          b->n = atoi(line.c_str() + at + 6);
      } else if (block == 1 && sscanf(line.c_str(), "%d %lf", &i, &v[0]) == 2 && i >= 1 &&
                 i <= static_cast<int>(boxes.size())) {
        boxes[i - 1].median = v[0];
      } else {
        err = E_DATA;
        break;
      }
    }
  }
  vemzo_pop_c_numeric_locale();
  return err;
}

// The file is read completely before the first line is printed, so on an error prn is untouched
// and the caller can simply destroy it.
int boxplot_numerical_summary(const char *fname, PrintBuffer *prn) {
  std::vector<BoxSummary> boxes;
  int err = read_box_summaries(fname, boxes);
  if (err)
    return err;
  // The name column is two wider than the longest name, with 8 as the least: a longest name of 10
  // gives 12. The width counts bytes, as does the padding of printf.
  size_t w = 8;
  for (const BoxSummary &b : boxes)
    w = std::max(w, b.name.size() + 2);
  int iw = static_cast<int>(w);
  pprintf(prn, "%s\n\n", _("Numerical summary"));
  pprintf(prn, "%*s %6s %10s %10s %10s %10s %10s\n", iw, "", "n", _("min"), "Q1", _("median"), "Q3",
          _("max"));
  for (const BoxSummary &b : boxes) {
    pprintf(prn, "%*s %6d", iw, b.name.c_str(), b.n);
    for (double x : {b.min, b.q1, b.median, b.q3, b.max}) {
      if (std::isnan(x))
        pprintf(prn, " %10s", "NA");
      else
        pprintf(prn, " %10.5g", x);
    }
    pputc(prn, '\n');
  }
  return 0;
}

void boxplot_summary_window(const PlotSpec *spec) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn))
    return;
  // On failure prn is destroyed here; otherwise it is handed to the viewer window and not touched
  // again.
  int err = boxplot_numerical_summary(spec->plot_file, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  view_buffer(prn, 84, 240, _("vemzo: boxplot data"), ROLE_PRINT, nullptr);
}

void file_selector_for_graph(PlotWindow *plot) {
  file_selector_with_parent(FC_SAVE_GRAPH, FC_SRC_OTHER, plot, plot->shell);
}

// One handler serves all the colour submenus: the clicked row tells colour or monochrome, and
// parent, the row that opened the submenu, tells which output is wanted.
gboolean color_popup_activated(GtkWidget *item, GtkWidget *parent) {
  auto *plot = static_cast<PlotWindow *>(g_object_get_data(G_OBJECT(item), "plot"));
  if (plot == nullptr)
    return TRUE;
  // The row carries the window's first record, so the page shown is looked up at the time of the
  // click.
  plot = plot_current(plot);
  PlotSpec *spec = plot->spec;
  if (label_is(item, N_("monochrome")))
    spec->flags |= PLOT_FLAG_MONO;
  if (label_is(parent, N_("Save as Windows metafile (EMF)..."))) {
    spec->term_code = GP_TERM_EMF;
    file_selector_for_graph(plot);
  } else if (label_is(parent, N_("Copy to clipboard"))) {
    win32_process_graph(plot, 0);
  } else if (label_is(parent, N_("Print"))) {
    win32_process_graph(plot, 1);
  }
  // monochrome is for this one output only
  spec->flags &= ~PLOT_FLAG_MONO;
  return TRUE;
}

gboolean popup_item_activated(GtkWidget *item, PlotWindow *first) {
  return plot_popup_activated(item, first);
}

} // namespace

const char *menu_item_get_text(GtkWidget *item) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  if (child != nullptr && GTK_IS_LABEL(child))
    return gtk_label_get_text(GTK_LABEL(child));
  return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

// The list depends on the page now shown, not on first itself. The const_cast serves just the
// call: plot_current reads the record and changes nothing.
std::vector<const char *> plot_menu_items(const PlotWindow *first) {
  const PlotWindow *plot = plot_current(const_cast<PlotWindow *>(first));
  bool several = several_plots(first);
  std::vector<const char *> out;
  if (plot->status & PLOTWIN_ZOOMED) {
    for (const char *s : zoomed_items)
      if (item_shown(s, plot, several))
        out.push_back(s);
  } else {
    for (const char *s : plot_items)
      if (item_shown(s, plot, several))
        out.push_back(s);
  }
  return out;
}

// The old menu is destroyed before the new one is stored. Its "destroy" handler sets first->popup
// to NULL, so in the other order it would wipe out the pointer to the new menu.
void build_plot_menu(PlotWindow *first) {
  if (first->popup != nullptr)
    gtk_widget_destroy(first->popup);
  GtkWidget *menu = gtk_menu_new();
  first->popup = menu;
  g_signal_connect(menu, "destroy", G_CALLBACK(gtk_widget_destroyed), &first->popup);
  for (const char *s : plot_menu_items(first)) {
    GtkWidget *item = gtk_menu_item_new_with_label(_(s));
    // A row with a submenu gets no "activate" handler of its own; the two rows below it do the
    // work. For that reason plot_popup_activated has no branch for the EMF, clipboard and print
    // items.
    if (has_color_submenu(s) && !(plot_current(first)->status & PLOTWIN_ZOOMED)) {
      GtkWidget *sub = gtk_menu_new();
      for (const char *c : {N_("color"), N_("monochrome")}) {
        GtkWidget *ci = gtk_menu_item_new_with_label(_(c));
        g_object_set_data(G_OBJECT(ci), "plot", first);
        g_signal_connect(ci, "activate", G_CALLBACK(color_popup_activated), item);
        gtk_widget_show(ci);
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), ci);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    } else {
      g_signal_connect(item, "activate", G_CALLBACK(popup_item_activated), first);
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

// The menu is built anew at each opening, since zooming, editing, saving or paging may have
// changed which items apply.
void plot_popup_menu(PlotWindow *first, const GdkEvent *event) {
  build_plot_menu(first);
  gtk_menu_popup_at_pointer(GTK_MENU(first->popup), event);
}

int plot_popup_activated(GtkWidget *item, PlotWindow *first) {
  PlotWindow *plot = plot_current(first);
  PlotSpec *spec = plot->spec;
  bool several = several_plots(first);
  auto is = [item](const char *s) { return label_is(item, s); };
  if (is(N_("Add another curve..."))) {
    dist_graph_add(plot);
  } else if (is(N_("Save as PNG..."))) {
    spec->term_code = GP_TERM_PNG;
    file_selector_for_graph(plot);
  } else if (is(N_("Save as PDF...")) || is(N_("Save as postscript (EPS)..."))) {
    spec->term_code = is(N_("Save as PDF...")) ? GP_TERM_PDF : GP_TERM_EPS;
    pdf_ps_dialog(spec, first->shell);
  } else if (is(N_("Save to session as icon"))) {
    add_to_session_callback(plot);
  } else if (is(N_("View gnuplot commands"))) {
    // an unsaved plot goes to the session first, so its commands can be edited there
    if (plot->session_graph != nullptr || add_to_session_callback(plot) == 0)
      view_plot_commands(plot->session_graph);
  } else if (is(N_("Help"))) {
    show_gui_help(spec->plot_type == PLOT_RANGE_MEAN ? 116 : 60);
  } else if (is(N_("Freeze data labels"))) {
    spec->flags |= PLOT_FLAG_ALL_LABELS;
    redisplay_edited_plot(plot);
  } else if (is(N_("Clear data labels"))) {
    spec->flags &= ~PLOT_FLAG_ALL_LABELS;
    relabel_plot(plot, false);
  } else if (is(N_("All data labels"))) {
    // A label_shown list would limit the labels to some of the points, so it is dropped. List and
    // flag must both be settled before relabel_plot, which writes the plot file from the spec.
    g_free(spec->label_shown);
    spec->label_shown = nullptr;
    spec->flags |= PLOT_FLAG_ALL_LABELS;
    relabel_plot(plot, true);
  } else if (is(N_("Zoom..."))) {
    prepare_for_zoom(plot);
  } else if (is(N_("Restore full view"))) {
    repaint_png(plot, RENDER_UNZOOM);
  } else if (is(N_("Replace full view"))) {
    zoom_replaces_plot(plot);
  } else if (is(N_("Display PDF"))) {
    graph_display_pdf(plot);
  } else if (is(N_("OLS estimates"))) {
    // the series numbers read with the plot move when series are deleted:
    // the names the file records are checked again now
    int *list = plotfile_regression_list(spec->plot_file, dataset);
    if (list == nullptr) {
      errbox(_("The series of this plot's fitted line have changed since it was drawn"));
    } else {
      do_graph_model(list, spec->fit_type);
      g_free(list);
    }
  } else if (is(N_("Numerical values"))) {
    roots_listing(plot);
  } else if (is(N_("Numerical summary"))) {
    boxplot_summary_window(spec);
  } else if (is(N_("Edit"))) {
    start_editing_png_plot(first);
  } else if (is(N_("Font"))) {
    plot_show_font_selector(first, spec->font_spec);
  } else if (is(N_("Close")) || is(N_("Close collection"))) {
    // Destroying the shell runs the window's destroy handler, which frees the plot records.
    // Neither first, plot nor spec may be used after this.
    gtk_widget_destroy(first->shell);
  } else if (several && is(N_("Delete plot"))) {
    plot_collection_remove_plot(plot, 1);
  } else if (several && is(N_("Extract plot"))) {
    plot_collection_remove_plot(plot, 0);
  }
  return TRUE;
}

namespace {
// Without this reset a later "Edit" would try to raise a window that is gone, and the Edit and
// Font items would stay hidden.
void editor_gone(GtkWidget *, PlotWindow *plot) {
  plot->editor = nullptr;
}
} // namespace

int start_editing_png_plot(PlotWindow *first) {
  PlotWindow *plot = plot_current(first);
  first = plot; // the editor belongs to the plot shown
  if (plot->spec->lines == nullptr) {
    errbox(_("Couldn't access graph info"));
    plot->err = 1;
    return 1;
  }
  // One plot has at most one editor: a second request raises the window that is already open and
  // counts as success.
  if (first->editor != nullptr) {
    gtk_window_present(GTK_WINDOW(first->editor));
    return 0;
  }
  first->editor = plot_add_editor(first);
  if (first->editor != nullptr) {
    g_signal_connect(first->editor, "destroy", G_CALLBACK(editor_gone), first);
    g_signal_connect_swapped(first->editor, "destroy", G_CALLBACK(terminate_plot_positioning),
                             first);
    // typing goes to the new editor, not to the plot window's keys
    gtk_window_present(GTK_WINDOW(first->editor));
  }
  return 0;
}

// Puts the chosen font between the quotes of the first terminal line and copies the rest of the
// file as it stands. The file is replaced before spec->font_spec, so a failed write leaves both
// with the old font. An empty choice changes nothing and returns 0.
int activate_plot_font_choice(PlotWindow *first, const char *fontname) {
  PlotWindow *plot = plot_current(first);
  PlotSpec *spec = plot->spec;
  if (fontname == nullptr || *fontname == '\0')
    return 0;
  std::string font(strlen(fontname) + 1, '\0');
  adjust_fontspec_string(font.data(), fontname, 0);
  font.resize(strlen(font.c_str()));

  gchar *text = nullptr;
  gsize len = 0;
  if (vemzo_check_input_file(spec->plot_file) != 0 ||
      !g_file_get_contents(spec->plot_file, &text, &len, nullptr)) {
    file_read_errbox(spec->plot_file);
    return E_FOPEN;
  }
  // the whole file is read, so a line of any length is copied whole
  std::string in(text, len);
  g_free(text);
  std::string out;
  out.reserve(in.size() + font.size());
  bool done = false, bad = false;
  // a session keeps its graph with the terminal line commented out: it stays so
  const bool commented = (plot->status & PLOTWIN_PNG_TERM_COMMENTED) != 0;
  const char *term = commented ? "# set term" : "set term";
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    size_t end = nl == std::string::npos ? in.size() : nl + 1;
    std::string line = in.substr(pos, end - pos);
    pos = end;
    if (!done && line.compare(0, strlen(term), term) == 0) {
      done = true;
      // f is the blank before the word font and f + 6 the opening quote. In set term png font
      // "sans,9" size 640,480 the text between the quotes is exchanged, so serif,10 gives set term
      // png font "serif,10" size 640,480. Without a quoted font nothing is written back.
      size_t f = line.find(" font ");
      size_t q = f == std::string::npos ? f : f + 6;
      size_t close = std::string::npos;
      if (q != std::string::npos && q < line.size() && line[q] == '"')
        close = line.find('"', q + 1);
      if (close == std::string::npos) {
        bad = true;
        break;
      }
      line = line.substr(0, q + 1) + font + line.substr(close);
    }
    out += line;
  }
  if (bad || !done) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  int err = vemzo_write_file_atomic(spec->plot_file, out.data(), out.size(), nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  g_free(spec->font_spec);
  spec->font_spec = g_strdup(font.c_str());
  // drawn from the file, or from a copy with its terminal when it has none
  return repaint_png(plot, RENDER_REDISPLAY);
}

const char *plot_term_extension(int term_code) {
  switch (term_code) {
  case GP_TERM_PNG:
    return ".png";
  case GP_TERM_EPS:
    return ".eps";
  case GP_TERM_PDF:
    return ".pdf";
  case GP_TERM_EMF:
    return ".emf";
  case GP_TERM_SVG:
    return ".svg";
  default:
    return nullptr;
  }
}

// With no terminal line passed on, the format follows from the term_code that the menu or the
// caller stored in the spec. A window with several plots saves the page shown.
int save_graph_to_file(PlotWindow *plot, const char *fname) {
  if (plot == nullptr || fname == nullptr)
    return E_DATA;
  plot = plot_current(plot);
  return run_revised_to_user_file(plot->spec, fname, nullptr);
}

int win32_process_graph(PlotWindow *plot, int print, const char *pdfname) {
  plot = plot_current(plot);
  PlotSpec *spec = plot->spec;
  // term_code is borrowed to choose the format of each drawing and put back once both are done,
  // also after a failure, so that a format chosen earlier for an export survives a copy or print.
  // The work files are removed at the end even if one was not made.
  int keep = spec->term_code;
  // the clipboard gets both a bitmap and a vector image; the printer the vector one
  std::string png = plot_dotpath("gpttmp.png"), svg = plot_dotpath("gpttmp.svg");
  int err = 0;
  if (!print) {
    spec->term_code = GP_TERM_PNG;
    err = run_revised(spec, png.c_str(), nullptr);
  }
  if (!err) {
    spec->term_code = GP_TERM_SVG;
    err = run_revised(spec, svg.c_str(), nullptr);
  }
  spec->term_code = keep;
  if (!err) {
    if (!print)
      err = plot_to_clipboard(png.c_str(), svg.c_str());
    else if (pdfname != nullptr)
      err = print_graph_to_pdf(svg.c_str(), pdfname);
    else
      err = print_graph(svg.c_str(), plot->shell);
  }
  drop_file(png);
  drop_file(svg);
  return err;
}

int graph_display_pdf(PlotWindow *plot) {
  plot = plot_current(plot);
  PlotSpec *spec = plot->spec;
  spec->term_code = GP_TERM_PDF;
  std::string pdf = plot_dotpath("vemzotmp.pdf");
  std::string term;
  // A map gets a page of its window's shape, provided the width is known, because
  // map_pdf_term_line divides by it. An empty term is passed on as NULL, which selects the
  // ordinary PDF terminal line.
  if (spec->plot_type == PLOT_GEOPLOT && plot->pixel_width > 0)
    term = map_pdf_term_line(plot);
  int err = run_revised(spec, pdf.c_str(), term.empty() ? nullptr : term.c_str());
  if (!err && win32_open_file(pdf.c_str()) != 0) {
    errbox_printf(_("Couldn't open %s"), pdf.c_str());
    err = 1;
  }
  return err;
}

// The file name follows spec->term_code but the content follows termstr, so the two have to agree.
// Any code other than GP_TERM_EPS is written under the .pdf name.
int saver_preview_graph(PlotSpec *spec, const char *termstr) {
  std::string out = plot_dotpath(spec->term_code == GP_TERM_EPS ? "vemzotmp.eps" : "vemzotmp.pdf");
  int err = run_revised(spec, out.c_str(), termstr);
  if (!err && win32_open_file(out.c_str()) != 0) {
    errbox_printf(_("Couldn't open %s"), out.c_str());
    err = 1;
  }
  return err;
}

int saver_save_graph(PlotSpec *spec, const char *termstr, const char *fname) {
  return run_revised_to_user_file(spec, fname, termstr);
}
