// The plot editor's Lines, Labels and Arrows tabs, their images, and the adding and
// removing of lines, labels and arrows.
#include "plots/plotedit_tabs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/plot.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "plots/colors.h"
#include "plots/ploteditor.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"

namespace {

// Indexed by style code, so code 3 gives "lines and points"; the order must follow the codes. Slot
// 0 is null because codes start at 1, and loops over the table must skip it. N_ only marks the
// words, and the translation is looked up when a name is read.
const char *style_display_names[] = {
    nullptr,          N_("lines"),        N_("points"),      N_("lines and points"),
    N_("impulses"),   N_("dots"),         N_("steps"),       N_("boxes"),
    N_("error bars"), N_("filled curve"), N_("candlesticks")};

// Indexed by justification code 0 to 2, which is also the row order of the justification combo on
// the Labels tab.
const char *justify_names[] = {N_("left"), N_("center"), N_("right")};

// sixth rows of the dash images of dash types 1 to 5
const char *dash_rows[5] = {"............................................................",
                            " .....        .....        .....        .....        .....  ",
                            ".    .    .    .    .    .    .    .    .    .    .    .    ",
                            ".    ..    ........    ..    ........    ..    ........    .",
                            ".......    .    .    .........    .    .    .........    .  "};

// a small computer mouse on the position buttons
const char *mini_mouse_xpm[] = {"16 16 4 1",        "  c None",         ". c #000000",
                                "+ c #FFFFFF",      "@ c #BFBFBF",      "     ......     ",
                                "    .++.++..    ", "   .+++.+++.    ", "   .+++.+++.    ",
                                "   .+++.+++.    ", "   ..........   ", "   .@@@@@@@@.   ",
                                "   .@@@@@@@@.   ", "   .@@@@@@@@.   ", "   .@@@@@@@@.   ",
                                "   .@@@@@@@@.   ", "   .@@@@@@@@.   ", "    .@@@@@@.    ",
                                "     ......     ", "                ", "                "};

// Takes a zero-based index, so dash type 1 is i = 0. The image is built on first use and the cache
// keeps its reference from then on; i must stay within 0 to 4, as nothing here checks it.
GdkPixbuf *dash_pixbuf(int i) {
  static GdkPixbuf *cache[5];
  if (cache[i] == nullptr) {
    // header, two colours, 11 rows of 60 pixels: only the sixth carries the pattern
    static char rows[11][61];
    // XPM data is a header giving width, height, colours and characters per pixel, then the colour
    // lines, then the rows. "60 11 2 1" therefore promises exactly two colour lines and eleven
    // rows of 60 characters.
    std::vector<const char *> xpm = {"60 11 2 1", "  c None", ". c #000000"};
    for (int r = 0; r < 11; r++) {
      std::memset(rows[r], ' ', 60);
      rows[r][60] = '\0';
    }
    // Copies 60 characters without the terminator, which the loop above has already placed at
    // index 60. Each string in dash_rows must be at least that long.
    std::memcpy(rows[5], dash_rows[i], 60);
    for (auto &r : rows)
      xpm.push_back(r);
    // The pixbuf holds its own pixels once built, so the static rows can be overwritten for the
    // next dash type.
    cache[i] = gdk_pixbuf_new_from_xpm_data(xpm.data());
  }
  return cache[i];
}

// point types 1 to 13 as gnuplot's cairo terminals draw them
GdkPixbuf *point_pixbuf(int i) {
  // One image per point type, kept after first use. The index is zero-based, while the cases below
  // use the type number i + 1.
  static GdkPixbuf *cache[13];
  if (cache[i] != nullptr)
    return cache[i];
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.2);
  // Shapes are centred on (8, 8) in a 16 by 16 image and reach about 5 pixels out. Cairo's y grows
  // downwards, so the upward triangle has its tip at y = 3 and its base at y = 12.
  double c = 8, r = 5;
  bool fill = false;
  switch (i + 1) {
  case 1: // plus
    cairo_move_to(cr, c - r, c), cairo_line_to(cr, c + r, c);
    cairo_move_to(cr, c, c - r), cairo_line_to(cr, c, c + r);
    break;
  case 2: // cross
    cairo_move_to(cr, c - r, c - r), cairo_line_to(cr, c + r, c + r);
    cairo_move_to(cr, c - r, c + r), cairo_line_to(cr, c + r, c - r);
    break;
  case 3: // star
    cairo_move_to(cr, c - r, c), cairo_line_to(cr, c + r, c);
    cairo_move_to(cr, c, c - r), cairo_line_to(cr, c, c + r);
    cairo_move_to(cr, c - 4, c - 4), cairo_line_to(cr, c + 4, c + 4);
    cairo_move_to(cr, c - 4, c + 4), cairo_line_to(cr, c + 4, c - 4);
    break;
  case 4:
  case 5: // square
    cairo_rectangle(cr, c - 4.5, c - 4.5, 9, 9);
    // Closed shapes come in pairs sharing one outline: the even type is stroked and the odd one
    // filled, so type 4 is an open square and type 5 a solid one.
    fill = i + 1 == 5;
    break;
  case 6:
  case 7: // circle
    cairo_arc(cr, c, c, 4.5, 0, 2 * M_PI);
    fill = i + 1 == 7;
    break;
  case 8:
  case 9: // triangle up
    cairo_move_to(cr, c, c - r), cairo_line_to(cr, c + r, c + 4), cairo_line_to(cr, c - r, c + 4);
    cairo_close_path(cr);
    fill = i + 1 == 9;
    break;
  case 10:
  case 11: // triangle down
    cairo_move_to(cr, c, c + r), cairo_line_to(cr, c + r, c - 4), cairo_line_to(cr, c - r, c - 4);
    cairo_close_path(cr);
    fill = i + 1 == 11;
    break;
  // Takes types 12 and 13, the two left over; 13 is the filled one.
  default: // diamond
    cairo_move_to(cr, c, c - r), cairo_line_to(cr, c + r, c), cairo_line_to(cr, c, c + r);
    cairo_line_to(cr, c - r, c);
    cairo_close_path(cr);
    fill = i + 1 == 13;
    break;
  }
  if (fill)
    cairo_fill(cr);
  else
    cairo_stroke(cr);
  cairo_destroy(cr);
  // Copies the pixels out of the surface, which is why the surface can be destroyed straight
  // afterwards.
  cache[i] = gdk_pixbuf_get_from_surface(s, 0, 0, 16, 16);
  cairo_surface_destroy(s);
  return cache[i];
}

// Builds a combo of n images from make(0) to make(n - 1), so its row number is the type minus one.
// An active index outside 0 to n - 1 selects the first image instead of leaving the combo empty.
GtkWidget *image_combo(GdkPixbuf *(*make)(int), int n, int active) {
  GtkListStore *store = gtk_list_store_new(1, GDK_TYPE_PIXBUF);
  for (int i = 0; i < n; i++) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, make(i), -1);
  }
  GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
  // The combo holds its own reference to the model, so dropping this one ties the store's life to
  // the combo.
  g_object_unref(store);
  GtkCellRenderer *cell = gtk_cell_renderer_pixbuf_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "pixbuf", 0, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active >= 0 && active < n ? active : 0);
  return combo;
}

// Callers count table rows from 1 while the grid counts from 0: row 1 lands in grid row 0.
void attach(GtkWidget *table, GtkWidget *w, int col, int row, int width = 1) {
  gtk_grid_attach(GTK_GRID(table), w, col, row - 1, width, 1);
}

// Entry 0 is left and entry 1 right. A y_axis of 1 selects left, any other value right.
GtkWidget *left_right_combo(const PlotLine &line, bool sensitive) {
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("left"));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _("right"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), line.y_axis != 1 ? 1 : 0);
  gtk_widget_set_sensitive(combo, sensitive);
  return combo;
}

GtkWidget *half_spin(double value) {
  GtkWidget *spin = gtk_spin_button_new_with_range(0.5, 6, 0.5);
  // 0 stands for gnuplot's default size, 1: showing the spin's 0.5 floor instead would
  // halve the points at the next apply
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value > 0 ? value : 1);
  return spin;
}

// A key that was never stored reads as 0, the same as a real page number 0, so the tab must have
// been built before its number is asked for.
int page_of(PlotEditor *ed, const char *key) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(ed->notebook), key));
}

// Inserts (pos >= 1) or appends the page of a tab, keeping its number under key.
GtkWidget *tab_page(PlotEditor *ed, const char *title, int pos) {
  GtkWidget *box = gp_page_vbox(ed->notebook, title);
  if (pos >= 1) {
    // gp_page_vbox appends: move the new page where the old one stood
    GtkWidget *page = gtk_widget_get_parent(box);
    // The notebook can only reorder its direct children, and the box may sit deeper inside the
    // page, so climb until the parent is the notebook itself.
    while (page != nullptr && gtk_widget_get_parent(page) != ed->notebook)
      page = gtk_widget_get_parent(page);
    if (page == nullptr)
      page = box;
    gtk_notebook_reorder_child(GTK_NOTEBOOK(ed->notebook), page, pos);
  }
  return box;
}

// Must run after the page is in its final place, since the number is looked up from the notebook.
// It climbs from the box to the notebook's direct child in the same way as tab_page.
void store_page_number(PlotEditor *ed, GtkWidget *box, const char *key) {
  GtkWidget *page = box;
  while (page != nullptr && gtk_widget_get_parent(page) != ed->notebook)
    page = gtk_widget_get_parent(page);
  int n = gtk_notebook_page_num(GTK_NOTEBOOK(ed->notebook), page);
  g_object_set_data(G_OBJECT(ed->notebook), key, GINT_TO_POINTER(n));
}

// Packs an entry holding "x y" into box and, for a plot that takes mouse clicks, a button for
// picking the point. Coordinates that are not finite leave the entry empty, which is how a newly
// added label or arrow starts out.
GtkWidget *position_entry(PlotEditor *ed, GtkWidget *box, double x, double y) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), 32);
  if (std::isfinite(x) && std::isfinite(y)) {
    char buf[80];
    // The C locale makes the decimal mark a point whatever the user's locale, so 1.5 and 2 give
    // "1.5 2". The push must be matched by the pop.
    vemzo_push_c_numeric_locale();
    g_snprintf(buf, sizeof buf, "%.10g %.10g", x, y);
    vemzo_pop_c_numeric_locale();
    gtk_entry_set_text(GTK_ENTRY(entry), buf);
  }
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  plot_editor_apply_on_enter(entry, ed);
  if (ed->plot != nullptr && plot_is_mouseable(ed->plot)) {
    GtkWidget *button = gtk_button_new();
    GdkPixbuf *pb = gdk_pixbuf_new_from_xpm_data(mini_mouse_xpm);
    GtkWidget *img = gtk_image_new_from_pixbuf(pb);
    // The image keeps its own reference, so the local one is released here.
    g_object_unref(pb);
    gtk_container_add(GTK_CONTAINER(button), img);
    gtk_widget_set_size_request(button, 32, 26);
    gtk_widget_set_tooltip_text(button, _("Click on the plot to set the position"));
    // The click handler receives the plot as its user data, so the entry to fill in has to travel
    // on the button.
    g_object_set_data(G_OBJECT(button), "pos_entry", entry);
    g_signal_connect(button, "clicked", G_CALLBACK(plot_position_click), ed->plot);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 5);
  }
  return entry;
}

// Grows only, filling new slots with null; existing slots keep their widgets and a vector that is
// long enough is left alone.
template <class T> void grow_slots(std::vector<T> &v, size_t n) {
  if (v.size() < n)
    v.resize(n, nullptr);
}

// Makes slot i exist and be null in all eight per-line vectors. line_rows calls it first, so a
// control that a line does not get reads as null rather than as a widget from the tab's previous
// build.
void clear_line_slots(PlotEditor *ed, int i) {
  size_t n = static_cast<size_t>(i) + 1;
  for (auto *v :
       {&ed->formula_entries, &ed->legend_entries, &ed->style_combos, &ed->dash_combos,
        &ed->width_spins, &ed->color_buttons, &ed->point_size_spins, &ed->y_axis_combos}) {
    grow_slots(*v, n);
    (*v)[i] = nullptr;
  }
}

void remove_tab(PlotEditor *ed, const char *key) {
  gtk_notebook_remove_page(GTK_NOTEBOOK(ed->notebook), page_of(ed, key));
}

// Showing comes before switching because a GtkNotebook refuses to switch to a page whose child is
// not visible, and freshly built widgets start hidden.
void show_tab(PlotEditor *ed, const char *key) {
  gtk_widget_show_all(ed->notebook);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(ed->notebook), page_of(ed, key));
}

// An empty formula string counts as no formula, and an index outside the spec's lines gives false
// rather than a read past the array.
bool plotspec_line_is_formula(const PlotSpec *spec, int i) {
  return i >= 0 && i < spec->n_lines && spec->lines[i].formula != nullptr &&
         spec->lines[i].formula[0] != '\0';
}

// Decides whether lines get a y axis choice. A regular plot offers it from two lines up; other
// plot types only when some line already uses axis 2.
bool y_axis_choices(const PlotSpec *spec) {
  bool right = false;
  for (int i = 0; i < spec->n_lines; i++)
    if (spec->lines[i].y_axis == 2)
      right = true;
  if (spec->plot_type == PLOT_REGULAR)
    return spec->n_lines >= 2 || right;
  return right;
}

// The order is the order of the style combo, and the first entry is what shows when a line's style
// is not in the list. Types 5 to 8 give 7, 2, 1, 3, 4, 5, 6 and a time series gives 1, 2, 3 up to
// 7, unless it is also one of those types, when 7 leads.
std::vector<int> style_list(const PlotSpec *spec) {
  bool freq = spec->plot_type >= 5 && spec->plot_type <= 8;
  std::vector<int> v;
  if (freq)
    v.push_back(7);
  if (spec->flags & PLOT_FLAG_TIME_SERIES)
    v.insert(v.end(), {1, 2});
  else
    v.insert(v.end(), {2, 1});
  v.insert(v.end(), {3, 4, 5, 6});
  if (!freq)
    v.push_back(7);
  return v;
}

} // namespace

// Codes without a display name, including 0, fall back to the plain style name.
const char *gp_style_display_name(int code) {
  if (code >= 1 && code < static_cast<int>(G_N_ELEMENTS(style_display_names)))
    return _(style_display_names[code]);
  return gp_style_name(code);
}

// Undoes gp_style_display_name by comparing with the translated words, so both must run under the
// same language. A null name gives 0, and a word not in the table is tried as a plain style name.
int gp_style_index_from_display_name(const char *name) {
  if (name == nullptr)
    return 0;
  for (int i = 1; i < static_cast<int>(G_N_ELEMENTS(style_display_names)); i++)
    if (std::strcmp(name, _(style_display_names[i])) == 0)
      return i;
  return gp_style_index_from_name(name);
}

// A code outside 0 to 2 reads as "left".
const char *gp_justification_string(int j) {
  return _(justify_names[j >= 0 && j <= 2 ? j : 0]);
}

// Gives a zero-based combo position, not a point type: line type 3 gives 2, the row of point type
// 3. Line type -2 uses the line's own index, and a result below 0 is turned into the first row by
// image_combo.
int default_point_position(const PlotSpec *spec, int i) {
  int lt = spec->lines[i].line_type;
  return lt == -2 ? i : lt - 1;
}

// Turns typed text into gnuplot syntax: the ends are trimmed and "^" becomes "**", so " x^2 "
// gives "x**2". With a decimal comma "0,5*x" gives "0.5*x", while "f(1, 2)" keeps its comma
// because a space follows it. Null or blank text gives an empty string, which
// editor_add_formula_line reports as no formula.
std::string gp_formula_from_user(const char *text, char decpoint) {
  std::string s = text != nullptr ? text : "";
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '^')
      out += "**";
    else if (c == ',' && decpoint == ',' && i > 0 && i + 1 < s.size() &&
             std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
             std::isdigit(static_cast<unsigned char>(s[i + 1])))
      // only a comma between digits is a decimal comma: atan2(y,x) keeps its separator
      out += '.';
    else
      out += c;
  }
  return out;
}

void print_line_label(GtkWidget *table, int row, PlotSpec *spec, int i) {
  char buf[64];
  if (spec->plot_type == PLOT_BOXPLOTS) {
    // The count of style 10 lines decides what the third and fourth lines are called. With two or
    // fewer, line index 2 is the mean and later ones are outliers; with more than two, indices 2
    // and 3 are interval bounds and outliers start at 4.
    int n10 = 0;
    for (int k = 0; k < spec->n_lines; k++)
      n10 += spec->lines[k].style == 10;
    const char *word = i == 0               ? _("box")
                       : i == 1             ? _("median")
                       : n10 <= 2 && i == 2 ? _("mean")
                       : n10 > 2 && i <= 3  ? _("c.i. bound")
                                            : _("outliers");
    g_snprintf(buf, sizeof buf, "%s: ", word);
  } else
    g_snprintf(buf, sizeof buf, _("line %d: "), i + 1);
  GtkWidget *label = gtk_label_new(buf);
  gtk_label_set_xalign(GTK_LABEL(label), 1);
  gtk_label_set_yalign(GTK_LABEL(label), 0.5);
  attach(table, label, 0, row);
}

// Kind is 0 for a line, 1 for a label and 2 for an arrow, and picks both the key and the handler.
// The key must match the one that the handler passes to removed_index. The index is fixed when the
// button is made, so the tab has to be rebuilt after every removal to renumber the rest.
void item_remove_button(GtkWidget *table, int row, PlotEditor *ed, int index, int kind) {
  static const char *keys[] = {"linenum", "labelnum", "arrownum"};
  GtkWidget *button = gtk_button_new_with_label(_("Remove"));
  g_object_set_data(G_OBJECT(button), keys[kind], GINT_TO_POINTER(index));
  GCallback cb = kind == 0   ? G_CALLBACK(remove_line)
                 : kind == 1 ? G_CALLBACK(remove_label)
                             : G_CALLBACK(remove_arrow);
  g_signal_connect(button, "clicked", cb, ed);
  attach(table, button, 0, row);
}

// Greys the point and line controls to match the newly chosen style. line_rows hangs both boxes on
// the style combo, and either may be absent.
void adjust_line_controls(GtkWidget *combo, void *) {
  gchar *s = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
  // With nothing selected the text is null and the style 0, which greys both boxes.
  int style = gp_style_index_from_display_name(s);
  g_free(s);
  auto *pts = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(combo), "point-controls"));
  auto *lines = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(combo), "line-controls"));
  if (pts != nullptr)
    gtk_widget_set_sensitive(pts, style == 2 || style == 3);
  if (lines != nullptr)
    gtk_widget_set_sensitive(lines, style == 1 || style == 3 || style == 4);
}

namespace {

void linetitle_changed(GtkWidget *, PlotEditor *ed) {
  set_keyspec_sensitivity(ed);
}

// One line's block of rows from row on; returns the next free row.
int line_rows(PlotEditor *ed, PlotSpec *spec, GtkWidget *table, int row, int i, bool yaxis,
              const std::vector<int> &styles) {
  PlotLine &line = spec->lines[i];
  int ptype = spec->plot_type;
  // The automatic fit is taken to be the second line, index 1. If it is flagged as omitted its
  // rows are still built, but with their controls greyed and the legend blank.
  bool fitted = i == 1 && (spec->flags & PLOT_FLAG_AUTO_FIT);
  bool omitted = fitted && (spec->flags & PLOT_FLAG_FIT_OMITTED);
  bool freq = ptype >= 5 && ptype <= 8;
  // Dash and colour controls go to the first eight lines, the same limit at which gpt_tab_lines
  // stops offering to add more.
  bool line_ctrls = i <= 7 && !freq;
  bool want_color = line_ctrls && (line.line_type > 0 || line.line_type == -2);
  bool formula = plotspec_line_is_formula(spec, i);
  clear_line_slots(ed, i);

  print_line_label(table, row, spec, i);
  if (formula) {
    print_field_label(table, row, _("formula"));
    GtkWidget *entry = gtk_entry_new();
    // The stripping works on a copy, so building the tab leaves the spec's own string as it is.
    char *f = g_strdup(line.formula);
    strip_lr(f);
    gtk_entry_set_text(GTK_ENTRY(entry), f);
    g_free(f);
    attach(table, entry, 2, row, 2);
    ed->formula_entries[i] = entry;
    if (fitted) {
      // The fit's formula can be seen but not typed over, so it gets no apply-on-enter hook
      // either.
      gtk_widget_set_sensitive(entry, FALSE);
      ed->fit_formula_entry = entry;
    } else
      plot_editor_apply_on_enter(entry, ed);
    row++;
  }
  // The flag is set by editor_add_formula_line on lines the user has added. The button sits in
  // column 0, beside the next row of controls, and so takes no row of its own.
  if (line.line_flags & 1)
    item_remove_button(table, row, ed, i, 0);
  if (ptype != PLOT_BOXPLOTS) {
    print_field_label(table, row, _("legend"));
    GtkWidget *entry = gtk_entry_new();
    if (!omitted && line.title != nullptr) {
      char *t = g_strdup(line.title);
      strip_lr(t);
      gtk_entry_set_text(GTK_ENTRY(entry), t);
      g_free(t);
    }
    // Connected after the text is set, so that filling the entry does not itself count as a change
    // to the legend.
    g_signal_connect(entry, "changed", G_CALLBACK(linetitle_changed), ed);
    attach(table, entry, 2, row, 2);
    ed->legend_entries[i] = entry;
    if (fitted) {
      ed->fit_legend_entry = entry;
      gtk_widget_set_sensitive(entry, !omitted);
    }
    if (!omitted)
      plot_editor_apply_on_enter(entry, ed);
    row++;
  }

  GtkWidget *style_combo = nullptr, *point_combo = nullptr, *color_button = nullptr;
  bool line_row = true, point_row = false;
  if (!formula) {
    if (ptype == PLOT_BOXPLOTS)
      row--; // the type goes on the caption row
    print_field_label(table, row, _("type"));
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    style_combo = gtk_combo_box_text_new();
    gtk_box_pack_start(GTK_BOX(hbox), style_combo, FALSE, FALSE, 0);
    ed->style_combos[i] = style_combo;
    int st = line.style;
    // These styles cannot be changed by the user: the combo holds just the current one and is
    // greyed. The greyed state is tested again below to decide on the dash combo and the signal
    // hook.
    bool fixed = st == 8 || st == 9 || st == 10 || (ptype == PLOT_BOXPLOTS && st == 2);
    if (fixed) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(style_combo), gp_style_display_name(st));
      gtk_combo_box_set_active(GTK_COMBO_BOX(style_combo), 0);
      gtk_widget_set_sensitive(style_combo, FALSE);
      // Among the fixed styles, 8 and 10 still get a line width row; 9 and the boxplot's points
      // get none.
      line_row = st == 8 || st == 10;
      // Of the style 10 lines, only the first line of the plot offers a colour.
      if (st == 10 && i != 0)
        want_color = false;
    } else {
      int active = 0;
      for (size_t k = 0; k < styles.size(); k++) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(style_combo),
                                       gp_style_display_name(styles[k]));
        if (styles[k] == st)
          active = static_cast<int>(k);
      }
      gtk_combo_box_set_active(GTK_COMBO_BOX(style_combo), active);
      // Stored point types count from 1 and combo rows from 0, so type 5 selects row 4. A type of
      // 0 or less means none was chosen, and the row is then derived from the line type.
      int pos = line.point_type > 0 ? line.point_type - 1 : default_point_position(spec, i);
      point_combo = image_combo(point_pixbuf, 13, pos);
      gtk_widget_set_tooltip_text(point_combo, _("point type"));
      // The point combo has no slot vector of its own. It is reached from the style combo through
      // this key, and the size spin from the point combo through "psize".
      g_object_set_data(G_OBJECT(style_combo), "pointsel", point_combo);
      point_row = true;
    }
    // Lines with a type row carry their colour button here; formula lines have no such row and get
    // theirs beside the line width. line_color_button may return null, and the slot then stays
    // null.
    if (want_color && (color_button = line_color_button(spec, i)) != nullptr) {
      gtk_box_pack_start(GTK_BOX(hbox), color_button, FALSE, FALSE, 20);
      ed->color_buttons[i] = color_button;
    }
    if (yaxis) {
      gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("y axis")), FALSE, FALSE, 5);
      GtkWidget *yc = left_right_combo(line, !omitted);
      gtk_box_pack_start(GTK_BOX(hbox), yc, FALSE, FALSE, 5);
      ed->y_axis_combos[i] = yc;
    }
    attach(table, hbox, 2, row, 2);
    row++;
  }

  if (line_row) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    // A formula line has no style combo at all and still gets a dash choice; a line with a fixed
    // style gets only the width.
    bool dash = line_ctrls && !(style_combo != nullptr && !gtk_widget_get_sensitive(style_combo));
    if (dash) {
      print_field_label(table, row, _("line"));
      GtkWidget *dc = image_combo(dash_pixbuf, 5, line.dash_type >= 1 ? line.dash_type - 1 : 0);
      gtk_widget_set_tooltip_text(dc, _("dash type"));
      gtk_box_pack_start(GTK_BOX(hbox), dc, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("width")), FALSE, FALSE, 5);
      ed->dash_combos[i] = dc;
    } else
      print_field_label(table, row, _("line width"));
    GtkWidget *spin = half_spin(line.width);
    gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 0);
    plot_editor_apply_on_enter(spin, ed);
    ed->width_spins[i] = spin;
    attach(table, hbox, 2, row);
    int st = line.style;
    // Sets the starting state by the same styles, 1, 3 and 4, that adjust_line_controls uses
    // later. Style 10 is enabled here as well because its combo is greyed and never triggers that
    // handler.
    gtk_widget_set_sensitive(hbox, st == 10 || ((st == 1 || st == 3 || st == 4) && !omitted));
    if (style_combo != nullptr && gtk_widget_get_sensitive(style_combo)) {
      g_object_set_data(G_OBJECT(style_combo), "line-controls", hbox);
      g_signal_connect(style_combo, "changed", G_CALLBACK(adjust_line_controls), nullptr);
    }
    if (formula && want_color && (color_button = line_color_button(spec, i)) != nullptr) {
      gtk_widget_set_sensitive(color_button, !omitted);
      attach(table, color_button, 3, row);
      ed->color_buttons[i] = color_button;
    }
    row++;
  }

  if (point_row) {
    print_field_label(table, row, _("point"));
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), point_combo, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("size")), FALSE, FALSE, 5);
    GtkWidget *spin = half_spin(line.point_size);
    gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(point_combo), "psize", spin);
    ed->point_size_spins[i] = spin;
    attach(table, hbox, 2, row);
    g_object_set_data(G_OBJECT(style_combo), "point-controls", hbox);
    // The line row above may have connected the handler already. The search by function keeps it
    // to one connection per combo.
    if (g_signal_handler_find(style_combo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                              reinterpret_cast<gpointer>(adjust_line_controls), nullptr) == 0)
      g_signal_connect(style_combo, "changed", G_CALLBACK(adjust_line_controls), nullptr);
    gtk_widget_set_sensitive(hbox, line.style == 2 || line.style == 3);
    row++;
  }

  // Formula lines have no type row to hold the axis choice, so they get a row for it. The test
  // relies on clear_line_slots having nulled the slot, since a leftover pointer would suppress the
  // row.
  if (yaxis && ed->y_axis_combos[i] == nullptr) {
    print_field_label(table, row, _("y axis"));
    GtkWidget *yc = left_right_combo(line, !omitted);
    attach(table, yc, 2, row);
    ed->y_axis_combos[i] = yc;
    row++;
  }
  attach(table, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row, 4);
  return row + 1;
}

} // namespace

// Called with the old page number when rebuilding, and with a pos below 1 to append. The editor's
// own n_lines must already agree with the spec, as the loop stops at the smaller of the two.
void gpt_tab_lines(PlotEditor *ed, PlotSpec *spec, int pos) {
  GtkWidget *box = tab_page(ed, _("Lines"), pos);
  GtkWidget *vbox = box;
  if (ed->n_lines > 2) {
    // the scrolled window takes the page's place in the notebook
    vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), scroller_page(vbox), TRUE, TRUE, 0);
  }
  GtkWidget *table = gp_dialog_table(0, 4, vbox);
  bool yaxis = y_axis_choices(spec);
  std::vector<int> styles = style_list(spec);
  // These point at widgets of an earlier build and are filled in again only when the second line
  // is an automatic fit, so they must be cleared first.
  ed->fit_formula_entry = nullptr;
  ed->fit_legend_entry = nullptr;
  int row = 1;
  for (int i = 0; i < ed->n_lines && i < spec->n_lines; i++)
    row = line_rows(ed, spec, table, row, i, yaxis, styles);
  // Seven lines still allow one more, which makes eight the most that can be reached through this
  // button.
  if ((spec->plot_type == PLOT_REGULAR || spec->plot_type == PLOT_USER) && spec->n_lines <= 7) {
    GtkWidget *add = gtk_button_new_with_label(_("Add line..."));
    g_signal_connect(add, "clicked", G_CALLBACK(add_line_callback), ed);
    attach(table, add, 0, row);
  }
  // Uses box rather than vbox: box is the page's own content whether or not a scroller was put in
  // between.
  store_page_number(ed, box, "lines_page");
}

void gpt_tab_labels(PlotEditor *ed, PlotSpec *spec, int pos) {
  GtkWidget *box = tab_page(ed, _("Labels"), pos);
  GtkWidget *vbox = box;
  if (ed->n_labels > 4) {
    vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), scroller_page(vbox), TRUE, TRUE, 0);
  }
  GtkWidget *table = gp_dialog_table(0, 3, vbox);
  size_t n = static_cast<size_t>(ed->n_labels);
  grow_slots(ed->label_text_entries, n);
  grow_slots(ed->label_justify_combos, n);
  grow_slots(ed->label_pos_entries, n);
  // Allows a label to be added up to a total of eight. It also decides whether a separator follows
  // the last label, as there is then a button below it.
  bool add = spec->n_labels <= 7;
  int row = 1;
  for (int i = 0; i < ed->n_labels && i < spec->n_labels; i++) {
    const PlotLabel &lab = spec->labels[i];
    char buf[32];
    g_snprintf(buf, sizeof buf, _("label %d: "), i + 1);
    GtkWidget *caption = gtk_label_new(buf);
    gtk_label_set_xalign(GTK_LABEL(caption), 1);
    attach(table, caption, 0, row);
    print_field_label(table, row, _("text"));
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), 31);
    gtk_entry_set_text(GTK_ENTRY(entry), lab.text);
    plot_editor_apply_on_enter(entry, ed);
    attach(table, entry, 2, row);
    ed->label_text_entries[i] = entry;
    row++;
    // Shares the row of the position entry, since the caption already fills column 0 of the row
    // above.
    item_remove_button(table, row, ed, i, 1);
    print_field_label(table, row, _("position (X Y)"));
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    ed->label_pos_entries[i] = position_entry(ed, hbox, lab.x, lab.y);
    attach(table, hbox, 2, row);
    row++;
    print_field_label(table, row, _("justification"));
    GtkWidget *jc = gtk_combo_box_text_new();
    for (int j = 0; j < 3; j++)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(jc), gp_justification_string(j));
    gtk_combo_box_set_active(GTK_COMBO_BOX(jc),
                             lab.justify >= 0 && lab.justify <= 2 ? lab.justify : 0);
    attach(table, jc, 2, row);
    ed->label_justify_combos[i] = jc;
    row++;
    if (i < ed->n_labels - 1 || add) {
      attach(table, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row, 3);
      row++;
    }
  }
  if (add) {
    GtkWidget *b = gtk_button_new_with_label(_("Add..."));
    g_signal_connect(b, "clicked", G_CALLBACK(add_label_callback), ed);
    attach(table, b, 0, row);
  }
  store_page_number(ed, box, "labels_page");
}

// Three kinds of control hang on each arrow's "from" entry as object data: the "to" entry and the
// two check boxes. The entry is the one widget with a slot, so code reading an arrow back starts
// there.
void gpt_tab_arrows(PlotEditor *ed, PlotSpec *spec, int pos) {
  GtkWidget *box = tab_page(ed, _("Arrows"), pos);
  GtkWidget *table = gp_dialog_table(0, 3, box);
  grow_slots(ed->arrow_from_entries, static_cast<size_t>(ed->n_arrows));
  int row = 1;
  for (int i = 0; i < ed->n_arrows && i < spec->n_arrows; i++) {
    const PlotArrow &a = spec->arrows[i];
    item_remove_button(table, row, ed, i, 2);
    print_field_label(table, row, _("from (X Y)"));
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *from = position_entry(ed, hbox, a.x0, a.y0);
    attach(table, hbox, 2, row);
    ed->arrow_from_entries[i] = from;
    row++;
    print_field_label(table, row, _("to (X Y)"));
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *to = position_entry(ed, hbox, a.x1, a.y1);
    attach(table, hbox, 2, row);
    g_object_set_data(G_OBJECT(from), "pos_2", to);
    row++;
    GtkWidget *head = gtk_check_button_new_with_label(_("arrow has head"));
    // Bit 1 of the flags is the arrow head and bit 2 the dotted line, so flags of 3 tick both
    // boxes.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(head), (a.flags & 1) != 0);
    attach(table, head, 2, row);
    g_object_set_data(G_OBJECT(from), "arrow_check", head);
    row++;
    GtkWidget *dots = gtk_check_button_new_with_label(_("line is dotted"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dots), (a.flags & 2) != 0);
    attach(table, dots, 2, row);
    g_object_set_data(G_OBJECT(from), "dots_check", dots);
    row++;
    if (i < ed->n_arrows - 1) {
      attach(table, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row, 3);
      row++;
    }
  }
  // Five arrows still allow one more, so six is the most this button can reach.
  if (spec->n_arrows < 6) {
    GtkWidget *b = gtk_button_new_with_label(_("Add..."));
    g_signal_connect(b, "clicked", G_CALLBACK(add_arrow_callback), ed);
    attach(table, b, 0, row);
  }
  store_page_number(ed, box, "arrows_page");
}

// ---- adding and removing ----------------------------------------------------------------

namespace {

// Lives on the stack of add_line_callback and is handed to the OK handler by address. That works
// because the dialog blocks, so the callback cannot return while the handler may still run.
struct AddLineDialog {
  PlotEditor *editor;
  GtkWidget *formula_entry;
  GtkWidget *dialog;
};

// Discards a tab's widgets and builds it again at its page, made current.
void rebuild_tab(PlotEditor *ed, const char *key, void (*build)(PlotEditor *, PlotSpec *, int)) {
  int pg = page_of(ed, key);
  remove_tab(ed, key);
  build(ed, ed->spec, pg);
  show_tab(ed, key);
}

void rebuild_lines(PlotEditor *ed) {
  rebuild_tab(ed, "lines_page", gpt_tab_lines);
}

// Takes element i out of a spec array of *n, the later ones moving down.
template <class T> void drop_element(T *arr, int *n, int i) {
  // Moves the n - i - 1 elements behind i: with n = 5 and i = 1, three move down. Removing the
  // last one moves nothing. Whatever element i owns must be freed beforehand, since its bytes are
  // overwritten.
  std::memmove(static_cast<void *>(arr + i), static_cast<const void *>(arr + i + 1),
               sizeof(T) * (*n - i - 1));
  (*n)--;
}

using TabBuilder = void (*)(PlotEditor *, PlotSpec *, int);

// A label's or arrow's Remove: the undo copy first, then the element out of the PlotSpec and
// the tab built again.
template <class T>
void remove_element(GtkWidget *button, PlotEditor *ed, const char *numkey, T *arr, int *n,
                    int *ed_n, int (*save)(PlotEditor *), const char *page, TabBuilder build);

// The index a Remove button carries under key when it names an element of n, else -1.
int removed_index(GtkWidget *button, const char *key, int n) {
  // A button without the key reads as index 0, so it is item_remove_button storing the index under
  // the right key that makes this reliable.
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), key));
  return i >= 0 && i < n ? i : -1;
}

template <class T>
void remove_element(GtkWidget *button, PlotEditor *ed, const char *numkey, T *arr, int *n,
                    int *ed_n, int (*save)(PlotEditor *), const char *page, TabBuilder build) {
  // The index is read up front because the button belongs to the page that rebuild_tab destroys.
  // Unlike remove_line, nothing inside the element is freed here.
  int i = removed_index(button, numkey, *n);
  if (i < 0)
    return;
  if (save(ed) != 0) {
    nomem();
    return;
  }
  // The spec's count falls inside drop_element and the editor's right after it, so the two agree
  // by the time the tab is rebuilt.
  drop_element(arr, n, i);
  (*ed_n)--;
  rebuild_tab(ed, page, build);
}

void real_add_line(GtkWidget *, AddLineDialog *al) {
  // The text belongs to the entry and is gone once the dialog is destroyed, so it has to be used
  // before that.
  const char *text = gtk_entry_get_text(GTK_ENTRY(al->formula_entry));
  if (editor_add_formula_line(al->editor, text) == 1)
    return; // an empty formula: the dialog stays for another try
  gtk_widget_destroy(al->dialog);
}

} // namespace

// Returns 0 on success, 1 for an empty formula and E_ALLOC when memory runs out. real_add_line
// keeps its dialog open for 1 alone; with the other two it closes.
int editor_add_formula_line(PlotEditor *ed, const char *text) {
  std::string f = gp_formula_from_user(text, get_local_decpoint());
  if (f.empty()) {
    errbox(_("No formula was given"));
    return 1;
  }
  PlotSpec *spec = ed->spec;
  // The saving comes first and the addition is skipped if it fails, so a failed save leaves the
  // spec's lines as they were.
  if (plot_editor_save_lines(ed) != 0 || plotspec_add_line(spec) != 0) {
    nomem();
    return E_ALLOC;
  }
  // The old count is the new line's index, so its slots are prepared before the count goes up.
  clear_line_slots(ed, ed->n_lines);
  ed->n_lines++;
  // Taken after plotspec_add_line, which puts the new line last.
  PlotLine &line = spec->lines[spec->n_lines - 1];
  // Allocated with GLib because remove_line releases it with g_free.
  line.formula = g_strdup(f.c_str());
  line.line_flags = 1;
  line.style = 1;
  // The line type follows the line's number, so a third line gets 3. Being positive, it also
  // qualifies the line for a colour button.
  line.line_type = spec->n_lines;
  rebuild_lines(ed);
  // Going from one line to two ends the choice of a fit: the type is reset and the combo, if there
  // is one, greyed. Adding a third line or later ones changes nothing here.
  if (spec->n_lines == 2) {
    spec->fit_type = PLOT_FIT_NA;
    if (ed->fit_combo != nullptr)
      gtk_widget_set_sensitive(ed->fit_combo, FALSE);
  }
  return 0;
}

void add_line_callback(GtkWidget *, PlotEditor *ed) {
  AddLineDialog al{ed, nullptr, nullptr};
  al.dialog = vemzo_dialog_new(nullptr, ed->dialog, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(al.dialog));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  char buf[32];
  g_snprintf(buf, sizeof buf, _("line %d: "), ed->n_lines + 1);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(buf), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("formula")), FALSE, FALSE, 5);
  al.formula_entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(al.formula_entry), 32);
  // Enter in the entry presses the dialog's default button, which is OK once it has grabbed the
  // default below.
  gtk_entry_set_activates_default(GTK_ENTRY(al.formula_entry), TRUE);
  gtk_box_pack_start(GTK_BOX(hbox), al.formula_entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  GtkWidget *bbox = gtk_dialog_get_action_area(GTK_DIALOG(al.dialog));
  cancel_delete_button(bbox, al.dialog);
  GtkWidget *ok = ok_button(bbox);
  g_signal_connect(ok, "clicked", G_CALLBACK(real_add_line), &al);
  gtk_widget_grab_default(ok);
  context_help_button(bbox, 264);
  gtk_widget_grab_focus(al.formula_entry);
  gtk_widget_show_all(al.dialog); // blocking: returns once the dialog is gone
}

void add_label_callback(GtkWidget *, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  if (plot_editor_save_labels(ed) != 0 || plotspec_add_label(spec) != 0) {
    nomem();
    return;
  }
  PlotLabel &l = spec->labels[spec->n_labels - 1];
  // Not-a-number marks a position not yet given, and position_entry then leaves the field blank
  // instead of showing 0 0.
  l.x = l.y = NAN;
  ed->n_labels++;
  rebuild_tab(ed, "labels_page", gpt_tab_labels);
}

void add_arrow_callback(GtkWidget *, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  if (plot_editor_save_arrows(ed) != 0 || plotspec_add_arrow(spec) != 0) {
    nomem();
    return;
  }
  PlotArrow &a = spec->arrows[spec->n_arrows - 1];
  // All four coordinates start unset, so both position entries come up blank, and the flag set
  // below ticks the arrow head.
  a.x0 = a.y0 = a.x1 = a.y1 = NAN;
  a.flags = 1;
  ed->n_arrows++;
  rebuild_tab(ed, "arrows_page", gpt_tab_arrows);
}

void remove_line(GtkWidget *button, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  int i = removed_index(button, "linenum", spec->n_lines);
  if (i < 0)
    return;
  if (plot_editor_save_lines(ed) != 0) {
    nomem();
    return;
  }
  // only user-defined formula lines carry a Remove button: no data columns move
  PlotLine &l = spec->lines[i];
  // The line owns these four strings, so they are freed before drop_element overwrites the
  // pointers. The lines moving down keep theirs, which are carried along with the bytes. A new
  // owned field in PlotLine would have to be freed here too.
  g_free(l.title);
  g_free(l.formula);
  g_free(l.using_spec);
  g_free(l.columns);
  drop_element(spec->lines, &spec->n_lines, i);
  ed->n_lines--;
  rebuild_lines(ed);
}

void remove_label(GtkWidget *button, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  // Passes the spec's and the editor's counts by address, as both have to drop by one together.
  remove_element(button, ed, "labelnum", spec->labels, &spec->n_labels, &ed->n_labels,
                 plot_editor_save_labels, "labels_page", gpt_tab_labels);
}

void remove_arrow(GtkWidget *button, PlotEditor *ed) {
  PlotSpec *spec = ed->spec;
  remove_element(button, ed, "arrownum", spec->arrows, &spec->n_arrows, &ed->n_arrows,
                 plot_editor_save_arrows, "arrows_page", gpt_tab_arrows);
}
