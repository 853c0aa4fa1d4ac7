// The plot editor: the entry conversions and fitted-line positions as tables, then under
// Xvfb the editor on plots the core drew: titles, ranges and log bases applied and read back
// from the rewritten plot file, the redrawn image, OK that stays open on a bad position, the
// undo point of removed lines, and shaded recession bars on a quarterly plot.
#include "plots/ploteditor.h"
#include "plots/plotedit_tabs.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"

#include "core/vemzo.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/calendar.h"
#include "vemzo/corepaths.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

// ---- conversions, without windows ------------------------------------------------------

TEST(PlotEditorText, EntryNumbersReadNaDecimalCommaAndRefuseText) {
  struct Case {
    const char *text;
    int result;
    double want; // what the slot holds afterwards (it starts at 7)
  } cases[] = {
      {"NA", 0, NAN},                     // not a number: the end becomes automatic
      {"1,5", 0, 1.5},                    // a decimal comma is read as a point
      {"-2.25", 0, -2.25}, {"abc", 1, 7}, // refused with the library's message, slot unchanged
      {"", 0, 7},                         // nothing typed: nothing changes
      {"1e999", 1, 7},                    // out of range: refused
      {"1,5,2", 1, 7},                    // two commas make no number
  };
  for (const Case &c : cases) {
    double slot = 7;
    vemzo_error_clear();
    EXPECT_EQ(gp_double_from_text(c.text, &slot), c.result) << c.text;
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(slot)) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(slot, c.want) << c.text;
    }
    if (c.result != 0) {
      EXPECT_STRNE(vemzo_errmsg_get(), "") << c.text;
    }
  }
}

TEST(PlotEditorText, NumbersShownInEntriesReadBackTheSame) {
  struct Case {
    double x;
    const char *text;
  } cases[] = {
      {5, "5.0"},   {-3, "-3.0"},        {0, "0.0"},
      {0.1, "0.1"}, {2.5e-7, "2.5e-07"}, {1.0 / 3, "0.3333333333"},
      {NAN, "NA"},  {INFINITY, "NA"},    {-INFINITY, "NA"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<char, decltype(&g_free)> s(gp_entry_text_for_double(c.x), g_free);
    EXPECT_STREQ(s.get(), c.text) << c.x;
    double back = 99;
    ASSERT_EQ(gp_double_from_text(s.get(), &back), 0) << s.get();
    if (std::isfinite(c.x)) {
      EXPECT_NEAR(back, c.x, 1e-10 * std::max(1.0, std::fabs(c.x))) << s.get();
    } else {
      EXPECT_TRUE(std::isnan(back)) << s.get();
    }
  }
}

TEST(PlotEditorText, FitPositionsWithAndWithoutSemilog) {
  // the full list: position = fit type; without semilog, linear-log moves up to 6
  for (int f = 0; f <= PLOT_FIT_LINLOG; f++) {
    EXPECT_EQ(fit_position_for_type(f, false, false), f);
    EXPECT_EQ(fit_type_from_position(f, false), f);
  }
  struct Case {
    int type;
    bool no_semilog, no_linlog;
    int pos;
  } cases[] = {
      {PLOT_FIT_LINLOG, true, false, 6},  // "linear-log" stands where semilog would
      {PLOT_FIT_SEMILOG, true, false, 0}, // not listed: "none" is shown
      {PLOT_FIT_LINLOG, false, true, 0},  // x not all positive
      {PLOT_FIT_LOESS, true, true, 5},    // the entries before 6 keep their places
      {PLOT_FIT_NA, false, false, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fit_position_for_type(c.type, c.no_semilog, c.no_linlog), c.pos) << c.type;
  EXPECT_EQ(fit_type_from_position(6, true), PLOT_FIT_LINLOG);
  EXPECT_EQ(fit_type_from_position(6, false), PLOT_FIT_SEMILOG);
  EXPECT_EQ(fit_type_from_position(-1, true), PLOT_FIT_NONE);
}

// ---- the editor on drawn plots ------------------------------------------------------------

// A copy of the image's pixels, to tell whether a redraw changed anything.
std::string pixels_of(const PlotWindow *p) {
  GdkPixbuf *pb = p->pixbuf;
  if (pb == nullptr)
    return "";
  guint n = 0;
  const guint8 *d = gdk_pixbuf_get_pixels_with_length(pb, &n);
  return std::string(reinterpret_cast<const char *>(d), n);
}

struct SpecDeleter {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDeleter>;

// The plot file read again by the core's reader, as the next editor would see it.
SpecPtr reread(const PlotWindow *p) {
  SpecPtr s(plotspec_new());
  g_strlcpy(s->plot_file, p->spec->plot_file, sizeof s->plot_file);
  int err = plotspec_read_file(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(err, 0) << vemzo_errmsg_get();
  return s;
}

std::string file_text(const PlotWindow *p) {
  std::string t;
  read_text_file(p->spec->plot_file, t);
  return t;
}

// Selects the manual (or automatic) range radio of an axis.
bool choose_range(GtkWidget *auto_radio, bool manual) {
  GSList *group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(auto_radio));
  for (GSList *l = group; l != nullptr; l = l->next)
    if ((GTK_WIDGET(l->data) == auto_radio) != manual) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(l->data), TRUE);
      return true;
    }
  return false;
}

// The "logarithmic scale" radio on the tab of an axis (0 x, 1 y).
GtkWidget *log_radio(PlotEditor *ed, int axis) {
  GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(ed->notebook), axis + 1);
  return page != nullptr ? find_button(page, "logarithmic scale, base:") : nullptr;
}

class PlotEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    if (*vemzo_gnuplot_path() == '\0')
      GTEST_SKIP() << "no gnuplot";
    saved_ = dataset;
    plot_window_init();
    libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  }
  void TearDown() override {
    close_plot_and_viewer_windows();
    set_graph_callback(nullptr);
    dataset = saved_;
    if (dset_ != nullptr)
      destroy_dataset(dset_);
  }
  void use_csv(const std::string &text, int pd = 0, const char *stobs = nullptr) {
    if (dset_ != nullptr) { // a second dataset in one test replaces the first
      dataset = saved_;
      destroy_dataset(dset_);
      dset_ = nullptr;
    }
    std::string dir = make_test_dir("editor");
    std::string path = dir + "/d.csv";
    ASSERT_TRUE(write_text_file(path, text));
    int err = 0;
    dset_ = csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(dset_, nullptr) << err;
    if (pd > 0) {
      ASSERT_EQ(simple_set_obs(dset_, pd, stobs, vemzo_opt('T')), 0);
    }
    dataset = dset_;
  }
  PlotWindow *draw(std::vector<int> list, const char *literal, OptionFlags opt) {
    int err = gnuplot(list.data(), literal, dataset, opt, "");
    EXPECT_EQ(err, 0) << vemzo_errmsg_get();
    pump_events();
    return plot_from_shell(plot_window_last_shell());
  }
  // y against x (all positive) with fixed ranges, a label at (2, 3) and no fitted line
  PlotWindow *xy_plot() {
    use_csv("x,y\n1,3\n2,5\n3,4\n4,8\n5,9\n6,7\n");
    return draw({2, series_index(dataset, "y"), series_index(dataset, "x")},
                "{set xrange [0:10]; set yrange [0:25]; set label \"here\" at 2,3}",
                vemzo_opt('S'));
  }
  // a quarterly series, 1985:1 to 1995:4
  PlotWindow *quarterly_plot() {
    std::string csv = "y\n";
    for (int t = 0; t < 44; t++)
      csv += std::to_string(100 + t % 7 + t / 3) + "\n";
    use_csv(csv, 4, "1985:1");
    return draw({1, series_index(dataset, "y")}, nullptr, vemzo_opt('T'));
  }
  PlotEditor *open_editor(PlotWindow *p) {
    GtkWidget *dlg = plot_add_editor(p);
    EXPECT_NE(dlg, nullptr);
    p->editor = dlg;
    pump_events();
    return plot_editor_from_dialog(dlg);
  }
  void click(GtkWidget *dlg, const char *label) {
    GtkWidget *b = find_button(dlg, label);
    ASSERT_NE(b, nullptr) << label;
    gtk_button_clicked(GTK_BUTTON(b));
    pump_events();
  }
  Dataset *dset_ = nullptr;
  Dataset *saved_ = nullptr;
};

TEST_F(PlotEditorTest, TitleRangesAndLogBaseReachTheFileAndTheImage) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  std::string before = pixels_of(p);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  // quotes, a backslash and an apostrophe are shown as typed and the file still parses
  const char *title = "Sales \"net\" in C:\\data, it's up";
  gtk_entry_set_text(GTK_ENTRY(ed->title_controls[0].entry), title);
  gtk_entry_set_text(GTK_ENTRY(ed->title_controls[1].entry), "x \\ \"axis\"");
  AxisControls &x = ed->axis_controls[0];
  ASSERT_NE(x.auto_radio, nullptr);
  ASSERT_TRUE(choose_range(x.auto_radio, true));
  EXPECT_TRUE(gtk_widget_is_sensitive(x.min_entry));
  gtk_entry_set_text(GTK_ENTRY(x.min_entry), "1");
  gtk_entry_set_text(GTK_ENTRY(x.max_entry), "6,5"); // decimal comma
  AxisControls &y = ed->axis_controls[1];
  ASSERT_NE(y.log_base_entry, nullptr);
  ASSERT_TRUE(choose_range(y.auto_radio, false)); // 0 cannot stand on a log axis
  GtkWidget *logr = log_radio(ed, 1);
  ASSERT_NE(logr, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(y.log_base_entry));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(logr), TRUE);
  EXPECT_TRUE(gtk_widget_is_sensitive(y.log_base_entry));
  gtk_entry_set_text(GTK_ENTRY(y.log_base_entry), "e");
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  pump_events();

  SpecPtr back = reread(p);
  ASSERT_NE(back->titles[0], nullptr);
  EXPECT_STREQ(back->titles[0], title);
  ASSERT_NE(back->titles[1], nullptr);
  EXPECT_STREQ(back->titles[1], "x \\ \"axis\"");
  EXPECT_DOUBLE_EQ(back->ranges[0][0], 1);
  EXPECT_DOUBLE_EQ(back->ranges[0][1], 6.5);
  EXPECT_NEAR(back->log_base[1], std::exp(1.0), 1e-6);
  EXPECT_EQ(back->log_base[0], 0);
  EXPECT_NE(pixels_of(p), before) << "the plot was not drawn again";
  // the window's y axis now runs on the log scale over the data (3 to 9)
  EXPECT_GT(p->ymin, 0);
  EXPECT_TRUE(std::isnan(back->ranges[1][0]));

  // NA as an end, or two equal ends, turn the axis automatic again
  for (const char *hi : {"NA", "1"}) {
    gtk_entry_set_text(GTK_ENTRY(x.max_entry), hi);
    ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0) << hi;
    EXPECT_TRUE(std::isnan(p->spec->ranges[0][0])) << hi;
    EXPECT_TRUE(std::isnan(reread(p)->ranges[0][1])) << hi;
  }
}

TEST_F(PlotEditorTest, BadNumbersStopTheApplyAndKeepTheDialogOpen) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  GtkWidget *dlg = ed->dialog;
  g_object_ref(dlg);
  AxisControls &x = ed->axis_controls[0];
  ASSERT_TRUE(choose_range(x.auto_radio, true));
  gtk_entry_set_text(GTK_ENTRY(x.min_entry), "abc");
  gtk_entry_set_text(GTK_ENTRY(x.max_entry), "4");
  std::string file0 = file_text(p);
  {
    Boxes boxes;
    click(dlg, "gtk-ok");
    ASSERT_EQ(boxes.texts.size(), 1u);
  }
  EXPECT_FALSE(gtk_widget_in_destruction(dlg)) << "OK closed the editor after a failed apply";
  EXPECT_DOUBLE_EQ(p->spec->ranges[0][0], 0); // the range as it was
  EXPECT_DOUBLE_EQ(p->spec->ranges[0][1], 10);
  EXPECT_EQ(file_text(p), file0);

  // a base below 1.1 is refused
  gtk_entry_set_text(GTK_ENTRY(x.min_entry), "0");
  GtkWidget *logr = log_radio(ed, 0);
  ASSERT_NE(logr, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(logr), TRUE);
  gtk_entry_set_text(GTK_ENTRY(ed->axis_controls[0].log_base_entry), "1.05");
  {
    Boxes boxes;
    EXPECT_NE(apply_gpt_changes(nullptr, ed), 0);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), "bad base");
  }
  EXPECT_EQ(p->spec->log_base[0], 0);

  // a label whose position does not parse: error, entry selected, no NaN in the file
  GtkWidget *linear =
      find_button(gtk_notebook_get_nth_page(GTK_NOTEBOOK(ed->notebook), 1), "linear scale");
  ASSERT_NE(linear, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(linear), TRUE);
  EXPECT_FALSE(gtk_widget_is_sensitive(ed->axis_controls[0].log_base_entry));
  ASSERT_EQ(ed->n_labels, 1);
  GtkWidget *pos = ed->label_pos_entries[0];
  ASSERT_NE(pos, nullptr);
  gtk_entry_set_text(GTK_ENTRY(pos), "2 three");
  {
    Boxes boxes;
    click(dlg, "gtk-ok");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Invalid position, must be X Y");
  }
  EXPECT_FALSE(gtk_widget_in_destruction(dlg));
  int a = -1, b = -1;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(pos), &a, &b));
  EXPECT_EQ(b - a, 7);
  EXPECT_DOUBLE_EQ(p->spec->labels[0].x, 2);
  EXPECT_DOUBLE_EQ(p->spec->labels[0].y, 3);
  std::string f = file_text(p);
  EXPECT_EQ(f.find("nan"), std::string::npos) << f;

  // 20 letters of two bytes each fit the entry but not the label record: refused, not cut
  gtk_entry_set_text(GTK_ENTRY(pos), "4 5");
  GtkWidget *text = ed->label_text_entries[0];
  std::string greek;
  for (int i = 0; i < 20; i++)
    greek += "\u03b1";
  gtk_entry_set_text(GTK_ENTRY(text), greek.c_str());
  {
    Boxes boxes;
    EXPECT_NE(apply_gpt_changes(nullptr, ed), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "The label text is too long");
  }
  EXPECT_STREQ(p->spec->labels[0].text, "here");
  gtk_entry_set_text(GTK_ENTRY(text), "\u03b1 here");

  // corrected, OK applies and closes
  click(dlg, "gtk-ok");
  EXPECT_TRUE(gtk_widget_in_destruction(dlg) || !gtk_widget_get_visible(dlg));
  g_object_unref(dlg);
  EXPECT_EQ(p->editor, nullptr);
  SpecPtr back = reread(p);
  ASSERT_EQ(back->n_labels, 1);
  EXPECT_DOUBLE_EQ(back->labels[0].x, 4);
  EXPECT_DOUBLE_EQ(back->labels[0].y, 5);
  EXPECT_STREQ(back->labels[0].text, "\u03b1 here");
}

TEST_F(PlotEditorTest, CloseUndoesAdditionsAndRemovalsSinceTheLastApply) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->spec->n_labels, 1);
  int lines0 = p->spec->n_lines;
  for (bool apply_first : {false, true}) {
    SCOPED_TRACE(apply_first ? "applied before Close" : "closed at once");
    PlotEditor *ed = open_editor(p);
    ASSERT_NE(ed, nullptr);
    GtkWidget *dlg = ed->dialog;
    // the label's Remove button, and an added formula line
    GtkWidget *remove = find_button(dlg, "Remove");
    ASSERT_NE(remove, nullptr);
    gtk_button_clicked(GTK_BUTTON(remove));
    pump_events();
    EXPECT_EQ(p->spec->n_labels, 0);
    ASSERT_EQ(editor_add_formula_line(ed, "x^2"), 0);
    pump_events();
    ASSERT_EQ(p->spec->n_lines, lines0 + 1);
    EXPECT_STREQ(p->spec->lines[lines0].formula, "x**2");
    if (apply_first) {
      ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
    }
    click(dlg, "gtk-close");
    EXPECT_EQ(p->editor, nullptr);
    EXPECT_EQ(p->spec->n_labels, apply_first ? 0 : 1);
    EXPECT_EQ(p->spec->n_lines, apply_first ? lines0 + 1 : lines0);
    if (!apply_first) {
      EXPECT_STREQ(p->spec->labels[0].text, "here");
      EXPECT_EQ(reread(p)->n_labels, 1); // nothing was written
    }
  }
  SpecPtr back = reread(p);
  EXPECT_EQ(back->n_labels, 0);
  ASSERT_EQ(back->n_lines, lines0 + 1);
  EXPECT_STREQ(back->lines[lines0].formula, "x**2");
}

TEST_F(PlotEditorTest, RecessionBarsShadeAQuarterlyPlot) {
  PlotWindow *p = quarterly_plot();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->spec->flags & PLOT_FLAG_TIME_SERIES);
  ASSERT_EQ(p->spec->ts_pd, 4);
  std::string before = pixels_of(p);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(ed->bars_check, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(ed->bars_combo));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), TRUE);
  EXPECT_TRUE(gtk_widget_is_sensitive(ed->bars_combo));
  double ymin = p->ymin, ymax = p->ymax;
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  // 1985:1 to 1995:4 holds one NBER contraction, July 1990 to March 1991
  ASSERT_EQ(p->spec->n_bars, 1);
  EXPECT_DOUBLE_EQ(p->spec->bars[0], 1990 + 6 / 12.0);
  EXPECT_DOUBLE_EQ(p->spec->bars[1], 1991 + 2 / 12.0);
  // with the automatic y range the range shown is fixed, so the bars span it
  EXPECT_DOUBLE_EQ(p->spec->ranges[1][0], ymin);
  EXPECT_DOUBLE_EQ(p->spec->ranges[1][1], ymax);
  SpecPtr back = reread(p);
  ASSERT_EQ(back->n_bars, 1);
  EXPECT_NEAR(back->bars[0], 1990.5, 1e-9);
  EXPECT_NEAR(back->bars[1], 1991 + 2 / 12.0, 1e-9);
  EXPECT_EQ(back->n_obs, 44);
  EXPECT_NE(pixels_of(p), before);
  // a pixel inside the bar, halfway up, is the light grey shade
  int px = static_cast<int>(p->pixel_xmin + (1990.9 - p->xmin) / (p->xmax - p->xmin) *
                                                (p->pixel_xmax - p->pixel_xmin));
  int py = (p->pixel_ymin + p->pixel_ymax) / 2;
  EXPECT_TRUE(pixel_near(p->pixbuf, px, py, 3, [](const guchar *c) {
    return c[0] == 0xdd && c[1] == 0xdd && c[2] == 0xdd;
  }));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ed->bars_check)));
  pump_until([] { return false; }, 300);         // the windows' frames drawn
  take_screenshot("plot-editor-recession-bars"); // the editor over the shaded plot, to look at

  // unchecked, the bars go again
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), FALSE);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_EQ(p->spec->n_bars, 0);
  EXPECT_EQ(reread(p)->n_bars, 0);
}

TEST_F(PlotEditorTest, TimeSeriesTitleAndYRangeApplied) {
  PlotWindow *p = quarterly_plot();
  ASSERT_NE(p, nullptr);
  std::string before = pixels_of(p);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  AxisControls &y = ed->axis_controls[1];
  ASSERT_NE(y.auto_radio, nullptr);
  // no fixed y range: automatic, with empty entries that wait for "manual range:"
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(y.auto_radio)));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(y.min_entry)), "");
  EXPECT_FALSE(gtk_widget_is_sensitive(y.min_entry));
  EXPECT_FALSE(gtk_widget_is_sensitive(y.max_entry));
  gtk_entry_set_text(GTK_ENTRY(ed->title_controls[0].entry), "Quarterly \"y\"");
  ASSERT_TRUE(choose_range(ed->axis_controls[1].auto_radio, true));
  gtk_entry_set_text(GTK_ENTRY(ed->axis_controls[1].min_entry), "50");
  gtk_entry_set_text(GTK_ENTRY(ed->axis_controls[1].max_entry), "200");
  // Enter in an entry applies, as the Apply button does
  gtk_widget_activate(ed->axis_controls[1].max_entry);
  pump_events();
  SpecPtr back = reread(p);
  EXPECT_STREQ(back->titles[0], "Quarterly \"y\"");
  EXPECT_DOUBLE_EQ(back->ranges[1][0], 50);
  EXPECT_DOUBLE_EQ(back->ranges[1][1], 200);
  EXPECT_TRUE(back->flags & PLOT_FLAG_TIME_SERIES);
  EXPECT_NEAR(p->ymin, 50, 1e-6);
  EXPECT_NEAR(p->ymax, 200, 1e-6);
  EXPECT_NE(pixels_of(p), before);
}

TEST_F(PlotEditorTest, ChoosingAFitDrawsItsLeastSquaresLine) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(ed->fit_combo, nullptr);
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->fit_combo), PLOT_FIT_OLS);
  // with both variables known the title follows the fit
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ed->title_controls[0].entry)),
               "y versus x (with least squares fit)");
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  ASSERT_EQ(p->spec->fit_type, PLOT_FIT_OLS);
  ASSERT_GE(p->spec->n_lines, 2);
  // y on x for x = 1..6, y = 3 5 4 8 9 7: b = Sxy/Sxx = 18/17.5, a = 6 - b*3.5
  double b = 18 / 17.5, a = 6 - b * 3.5;
  SpecPtr back = reread(p);
  ASSERT_GE(back->n_lines, 2);
  ASSERT_NE(back->lines[1].formula, nullptr);
  double fa = 0, fb = 0;
  ASSERT_EQ(sscanf(back->lines[1].formula, "%lf + %lf*x", &fa, &fb), 2) << back->lines[1].formula;
  EXPECT_NEAR(fa, a, 1e-9);
  EXPECT_NEAR(fb, b, 1e-9);

  // loess: a data line of the fitted values (their numbers are checked against
  // R in the core's tests), drawn and read back
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->fit_combo), PLOT_FIT_LOESS);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ed->title_controls[0].entry)),
               "y versus x (with loess fit)");
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0) << vemzo_errmsg_get();
  EXPECT_EQ(p->spec->fit_type, PLOT_FIT_LOESS);
  EXPECT_FALSE(p->spec->flags & PLOT_FLAG_FIT_OMITTED);
  back = reread(p);
  ASSERT_EQ(back->n_lines, 2);
  EXPECT_EQ(back->fit_type, PLOT_FIT_LOESS);
  EXPECT_EQ(back->lines[1].formula, nullptr);
  EXPECT_STREQ(back->lines[1].title, "loess fit");
  ASSERT_NE(back->data, nullptr);
  ASSERT_EQ(back->data->cols, 3);
  for (int t = 0; t < 6; t++)
    EXPECT_TRUE(std::isfinite(back->data->val[2 * back->data->rows + t])) << t;
  // "none" leaves the fitted line out of the next drawing; a fit chosen again is back
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->fit_combo), PLOT_FIT_NONE);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ed->title_controls[0].entry)), "");
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_TRUE(p->spec->flags & PLOT_FLAG_FIT_OMITTED);
  back = reread(p);
  ASSERT_EQ(back->n_lines, 1);
  EXPECT_EQ(back->lines[0].formula, nullptr);
  EXPECT_EQ(back->n_obs, 6);
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->fit_combo), PLOT_FIT_QUADRATIC);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  back = reread(p);
  ASSERT_EQ(back->n_lines, 2);
  EXPECT_NE(std::string(back->lines[1].formula).find("x**2"), std::string::npos);
}

// A plot that names no border has gnuplot's full box: "Show full border"
// starts checked, and unchecking it leaves the left and bottom sides.
TEST_F(PlotEditorTest, ShowFullBorderFollowsTheBorderDrawn) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(ed->full_border_check, nullptr);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ed->full_border_check)));
  GdkPixbuf *full = GDK_PIXBUF(g_object_ref(p->pixbuf));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->full_border_check), FALSE);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  // (a plot theme may give the border a colour on the same line)
  EXPECT_NE(file_text(p).find("set border 3"), std::string::npos);
  const size_t n = gdk_pixbuf_get_byte_length(full);
  ASSERT_EQ(gdk_pixbuf_get_byte_length(p->pixbuf), n);
  EXPECT_NE(memcmp(gdk_pixbuf_read_pixels(full), gdk_pixbuf_read_pixels(p->pixbuf), n), 0);
  g_object_unref(full);
  EXPECT_EQ(reread(p)->border, 3);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->full_border_check), TRUE);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_EQ(file_text(p).find("set border 3"), std::string::npos);
  EXPECT_EQ(file_text(p).find("unset border"), std::string::npos);
  EXPECT_EQ(reread(p)->border, -1);
}

TEST_F(PlotEditorTest, EachKindOfPlotTakesItsTitleAndOffersItsOwnControls) {
  struct Kind {
    const char *what;
    std::function<PlotWindow *()> make;
    int plot_type;
    bool ranges;      // range controls on the y tab
    bool fit_combo;   // the fitted-line choice
    bool semilog;     // semilog listed (y all positive)
    bool fill_colour; // drawn with the box fill colour
  };
  std::vector<Kind> kinds = {
      {"scatter, y partly negative",
       [&] {
         use_csv("x,y\n1,-3\n2,5\n3,4\n4,8\n5,-1\n6,7\n");
         return draw({2, series_index(dataset, "y"), series_index(dataset, "x")}, nullptr,
                     vemzo_opt('S'));
       },
       PLOT_REGULAR, true, true, false, false},
      {"quarterly series", [&] { return quarterly_plot(); }, PLOT_REGULAR, true, true, true, false},
      {"frequency plot with the normal density",
       [&] {
         int err = plot_freq("z", {-1, 0, 1, 2}, {3, 9, 6, 2}, 1, 20, 1, 0.4, 0.9, "");
         EXPECT_EQ(err, 0) << vemzo_errmsg_get();
         pump_events();
         return plot_from_shell(plot_window_last_shell());
       },
       PLOT_FREQ_NORMAL, false, false, false, true},
  };
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.what);
    PlotWindow *p = k.make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->spec->plot_type, k.plot_type);
    std::string before = pixels_of(p);
    PlotEditor *ed = open_editor(p);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->axis_controls[1].auto_radio != nullptr, k.ranges);
    ASSERT_EQ(ed->fit_combo != nullptr, k.fit_combo);
    if (k.fit_combo) {
      EXPECT_EQ(g_object_get_data(G_OBJECT(ed->fit_combo), "no-semilog") == nullptr, k.semilog);
      GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(ed->fit_combo));
      EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), k.semilog ? 8 : 7);
    }
    EXPECT_EQ(find_button(ed->dialog, "Reset to default") != nullptr, k.fill_colour);
    std::string title = std::string("A \"") + k.what + "\" \\ plot";
    gtk_entry_set_text(GTK_ENTRY(ed->title_controls[0].entry), title.c_str());
    ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
    SpecPtr back = reread(p);
    ASSERT_NE(back->titles[0], nullptr);
    EXPECT_EQ(back->titles[0], title);
    EXPECT_EQ(back->plot_type, k.plot_type);
    EXPECT_NE(pixels_of(p), before);
    close_plot_and_viewer_windows();
  }
}

TEST_F(PlotEditorTest, ABarsFileOfTheUsersIsOfferedAgainAndABadOneUnchecksTheBox) {
  PlotWindow *p = quarterly_plot();
  ASSERT_NE(p, nullptr);
  std::string dir = make_test_dir("bars");
  std::string good = dir + "/my bars.txt", bad = dir + "/bad.txt";
  ASSERT_TRUE(write_text_file(good, "1986:01 1986:12\n1993:04 1993:09\n"));
  ASSERT_TRUE(write_text_file(bad, "sometime later\n"));

  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  GtkComboBox *combo = GTK_COMBO_BOX(ed->bars_combo);
  GtkTreeModel *m = gtk_combo_box_get_model(combo);
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 2); // NBER, other...
  set_plotbars_filename(good.c_str(), ed);
  ASSERT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 3);
  EXPECT_EQ(gtk_combo_box_get_active(combo), 1);
  std::unique_ptr<char, decltype(&g_free)> shown(
      gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo)), g_free);
  EXPECT_STREQ(shown.get(), "my bars.txt");
  set_plotbars_filename(nullptr, ed); // a cancelled chooser keeps the user's file
  EXPECT_EQ(gtk_combo_box_get_active(combo), 1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->bars_check), TRUE);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  ASSERT_EQ(p->spec->n_bars, 2);
  EXPECT_DOUBLE_EQ(p->spec->bars[0], 1986);
  EXPECT_DOUBLE_EQ(p->spec->bars[3], 1993 + 8 / 12.0);
  click(ed->dialog, "gtk-close");

  // the next editor of the run offers the same file, chosen
  ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  combo = GTK_COMBO_BOX(ed->bars_combo);
  EXPECT_EQ(ed->bars_choice, 1);
  EXPECT_EQ(gtk_combo_box_get_active(combo), 1);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ed->bars_check)));
  set_plotbars_filename(bad.c_str(), ed);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr), 3);
  std::string before = pixels_of(p);
  {
    Boxes boxes;
    ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0); // the plot is still redrawn
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("pair of dates"), std::string::npos) << boxes.texts[0];
  }
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ed->bars_check)));
  EXPECT_EQ(p->spec->n_bars, 2); // the bars drawn before stay
}

TEST_F(PlotEditorTest, KeyPositionsOutsideTheListAndBoxplotsKeepTheirKey) {
  // a key position the list does not offer comes first and is chosen
  use_csv("x,y\n1,3\n2,5\n3,4\n4,8\n");
  PlotWindow *p =
      draw({2, series_index(dataset, "y"), series_index(dataset, "x")}, "{set key center top}", 0);
  ASSERT_NE(p, nullptr);
  int code = p->spec->key_pos;
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  std::unique_ptr<char, decltype(&g_free)> first(
      gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(ed->key_combo)), g_free);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(ed->key_combo)), 0);
  for (const char *k : {"left top", "right top", "left bottom", "right bottom", "outside", "none"})
    ASSERT_NE(gp_keyspec_from_string(k), code) << k;
  EXPECT_STREQ(first.get(), gp_keyspec_to_string(code));
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(ed->key_combo));
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 7);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_EQ(p->spec->key_pos, code);
  close_plot_and_viewer_windows();

  // a boxplot offers no key position
  use_csv("y\n1\n2\n3\n4\n5\n9\n");
  int list[] = {1, series_index(dataset, "y")};
  ASSERT_EQ(boxplots(list, nullptr, dataset, 0, ""), 0) << vemzo_errmsg_get();
  pump_events();
  p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->spec->plot_type, PLOT_BOXPLOTS);
  ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(ed->key_combo));
}

TEST_F(PlotEditorTest, AnArrowWithABadEndKeepsItsOldEndAndStopsTheApply) {
  use_csv("x,y\n1,3\n2,5\n3,4\n4,8\n");
  PlotWindow *p = draw({2, series_index(dataset, "y"), series_index(dataset, "x")},
                       "{set xrange [0:5]; set yrange [0:10]; set arrow from 1,1 to 3,4 nohead}",
                       vemzo_opt('S'));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->spec->n_arrows, 1);
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  GtkWidget *from = ed->arrow_from_entries[0];
  ASSERT_NE(from, nullptr);
  auto *to = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(from), "pos_2"));
  auto *head = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(from), "arrow_check"));
  ASSERT_NE(to, nullptr);
  ASSERT_NE(head, nullptr);
  std::string file0 = file_text(p);
  gtk_entry_set_text(GTK_ENTRY(from), "2 2");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(head), TRUE);
  gtk_entry_set_text(GTK_ENTRY(to), "4,4"); // a comma is not the blank between X and Y
  {
    Boxes boxes;
    EXPECT_NE(apply_gpt_changes(nullptr, ed), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Invalid position, must be X Y");
  }
  const PlotArrow &a = p->spec->arrows[0];
  EXPECT_DOUBLE_EQ(a.x0, 2); // the start and the head are taken
  EXPECT_DOUBLE_EQ(a.y0, 2);
  EXPECT_TRUE(a.flags & 1);
  EXPECT_DOUBLE_EQ(a.x1, 3); // the end as it was: no unset point for a later write
  EXPECT_DOUBLE_EQ(a.y1, 4);
  EXPECT_EQ(file_text(p), file0);
  gtk_entry_set_text(GTK_ENTRY(to), "4 4");
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  SpecPtr back = reread(p);
  ASSERT_EQ(back->n_arrows, 1);
  EXPECT_DOUBLE_EQ(back->arrows[0].x0, 2);
  EXPECT_DOUBLE_EQ(back->arrows[0].x1, 4);
  EXPECT_DOUBLE_EQ(back->arrows[0].y1, 4);
  EXPECT_TRUE(back->arrows[0].flags & 1);
}

TEST_F(PlotEditorTest, SetAsDefaultMakesThePlotsFontTheOneForNewPlots) {
  PlotWindow *p = xy_plot();
  ASSERT_NE(p, nullptr);
  std::string old_font = vemzo_png_font();
  PlotEditor *ed = open_editor(p);
  ASSERT_NE(ed, nullptr);
  g_free(p->spec->font_spec);
  p->spec->font_spec = g_strdup("Serif 11"); // as the font chooser leaves it
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_EQ(std::string(vemzo_png_font()), old_font) << "not asked for";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ed->font_default_check), TRUE);
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  EXPECT_STREQ(vemzo_png_font(), "Serif 11");
  set_vemzo_png_font(old_font.c_str());
}

} // namespace
