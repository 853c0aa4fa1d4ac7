// The plot editor's Lines, Labels and Arrows tabs under Xvfb: a line's colour, dash,
// width and point type, a label and an arrow applied to a real plot (the file parses back
// with them and gnuplot draws them), a formula line added, removals undone by Close, the
// colour buttons and their dialog, the colour tool and the graph font chooser.
#include "core/settings.h"
#include "plots/colors.h"
#include "plots/graphsaver.h"
#include "plots/plotedit_tabs.h"
#include "plots/ploteditor.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/corepaths.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/plotcolor.h"

namespace {

// Drives the plot editor through its own widgets and callbacks, then compares the spec in memory,
// the rewritten plot file parsed into a new spec, and the redrawn pixbuf. Tests on
// PlotEditorTabsTest start from a drawn plot; later ones build specs by hand with spec_with and
// mostly wrap them in BareEditor. Where a call opens a dialog and returns after it is answered,
// the answer is registered with on_next_dialog beforehand. Settings that outlive a test, such as
// the plot font, the palette and the numeric locale, are reset in the closing lines of the test
// that changes them.
struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// The plot file as a fresh reader sees it.
SpecPtr read_back(const char *path) {
  // A spec built from nothing but the file name shares no state with the editor's spec, so a value
  // found in it must have come through the file.
  SpecPtr s(plotspec_new());
  g_strlcpy(s->plot_file, path, sizeof s->plot_file);
  int err = plotspec_read_file(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  // A fatal ASSERT needs a function that returns void. This one returns the spec, so a failed read
  // is recorded and the caller goes on with whatever was parsed.
  EXPECT_EQ(err, 0) << path;
  return s;
}

int count_pixels(GdkPixbuf *pb, bool (*want)(const guchar *)) {
  // Rows of a pixbuf may be padded, so a pixel's offset is y * stride + x * channels and not a
  // multiple of the width. The channel count is read too because images come with or without
  // alpha.
  int n = 0, ch = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar *pix = gdk_pixbuf_read_pixels(pb);
  for (int y = 0; y < gdk_pixbuf_get_height(pb); y++)
    for (int x = 0; x < gdk_pixbuf_get_width(pb); x++)
      n += want(pix + y * stride + x * ch) ? 1 : 0;
  return n;
}

// The limits leave some room around #ff0000 but drop pale blends: (255, 0, 0) counts, while (255,
// 128, 128), red half mixed with white, does not.
bool pure_red(const guchar *c) {
  return c[0] > 200 && c[1] < 60 && c[2] < 60;
}

// Selects the row whose first column equals the text. The counter i moves in step with the
// iterator, since the combo box is set by row number. The first of several equal rows wins; with
// no match the selection stays as it was and the test is marked failed.
void set_combo_text(GtkWidget *combo, const char *text) {
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter it;
  int i = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it), i++) {
    gchar *s = nullptr;
    gtk_tree_model_get(m, &it, 0, &s, -1);
    bool hit = g_strcmp0(s, text) == 0;
    // gtk_tree_model_get hands out a copy of the string, so it is freed for the rows that don't
    // match as well.
    g_free(s);
    if (hit) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), i);
      return;
    }
  }
  ADD_FAILURE() << "no entry " << text;
}

// Closes the next message box that appears, keeping its text in *data (a std::string).
gboolean answer_message_box(gpointer data) {
  // Written as a GLib timeout: it asks to be called again until a mapped message dialog turns up,
  // then removes itself. The std::string behind data has to outlive the timer.
  GList *tops = gtk_window_list_toplevels();
  GtkWidget *box = nullptr;
  for (GList *l = tops; l != nullptr; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      box = GTK_WIDGET(l->data);
  // Frees the list cells and leaves the windows alone, which belong to GTK.
  g_list_free(tops);
  if (box == nullptr)
    return G_SOURCE_CONTINUE;
  char *text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  *static_cast<std::string *>(data) = text != nullptr ? text : "";
  // g_object_get returned an allocated copy of the text, which has already been copied into the
  // caller's string.
  g_free(text);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  return G_SOURCE_REMOVE;
}

// The colour a dialog shows, and OK pressed with a new one.
void choose_color_in_next_dialog(const GdkRGBA &want, GdkRGBA *shown, bool *timed_out) {
  // The callback runs after this function has returned, so want is captured by value. shown and
  // timed_out are plain pointers and must stay valid in the caller until the dialog has been
  // answered.
  on_next_dialog(
      [want, shown](GtkWidget *dlg) {
        // The colour is read before the new one is set, otherwise shown would merely repeat want.
        // A caller with no interest in the starting colour passes null.
        if (shown != nullptr)
          gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dlg), shown);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dlg), &want);
        gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
      },
      timed_out);
}

class PlotEditorTabsTest : public LinePlotTest {
protected:
  // The line plot (points, one data line) with x up to 12, and its editor open.
  PlotEditor *open_editor() {
    // The fixed x range leaves room for the arrow that ends at x = 9 and makes the pixel position
    // of x = 4 easy to work out.
    plot_ = plot_line("set xrange [0:12]");
    if (plot_ == nullptr)
      return nullptr;
    GtkWidget *dlg = plot_add_editor(plot_);
    pump_events();
    return plot_editor_from_dialog(dlg);
  }

  // A deep copy that the caller must unref. It keeps the old pixels for comparison whatever an
  // apply does to the window's own pixbuf.
  GdkPixbuf *image_copy() { return gdk_pixbuf_copy(plot_->pixbuf); }

  PlotWindow *plot_ = nullptr;
};

TEST_F(PlotEditorTabsTest, LineStyleLabelAndArrowAreAppliedDrawnAndReadBack) {
  PlotEditor *ed = open_editor();
  ASSERT_NE(ed, nullptr);
  PlotSpec *spec = ed->spec;
  ASSERT_EQ(spec->n_lines, 1);
  ASSERT_NE(ed->style_combos[0], nullptr);
  ASSERT_NE(ed->color_buttons[0], nullptr);
  ASSERT_NE(ed->dash_combos[0], nullptr);
  GdkPixbuf *before = image_copy();
  // With no red pixel at the start, the count taken after the apply can come from nothing but the
  // recoloured line.
  EXPECT_EQ(count_pixels(before, pure_red), 0);
  take_screenshot("plotedit_lines_before");

  // lines and points: both the line and the point controls become sensitive
  set_combo_text(ed->style_combos[0], gp_style_display_name(3));
  pump_events();
  // The point type combo has no field of its own used here; it hangs on the line's style combo as
  // object data under "pointsel".
  GtkWidget *pointsel =
      static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(ed->style_combos[0]), "pointsel"));
  ASSERT_NE(pointsel, nullptr);
  EXPECT_TRUE(gtk_widget_is_sensitive(ed->dash_combos[0]));
  EXPECT_TRUE(gtk_widget_is_sensitive(pointsel));
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->dash_combos[0]), 2); // dash type 3
  // 2.5 has an exact float form, so the trip through the spin button, the spec and the file can be
  // compared without a tolerance of its own.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(ed->width_spins[0]), 2.5);
  gtk_combo_box_set_active(GTK_COMBO_BOX(pointsel), 4); // point type 5
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(ed->point_size_spins[0]), 2);

  bool timed_out = false;
  GdkRGBA red = {1, 0, 0, 1};
  // Registered before the click, so the answer is in place when the colour dialog appears.
  choose_color_in_next_dialog(red, nullptr, &timed_out);
  gtk_button_clicked(GTK_BUTTON(ed->color_buttons[0]));
  unsigned rgb = 0;
  // The wait ends when the button reports a colour, which also fills rgb, or when no dialog came
  // in time. The next assertion tells the two apart.
  ASSERT_TRUE(
      pump_until([&] { return timed_out || color_button_get_rgb(ed->color_buttons[0], &rgb); }));
  ASSERT_FALSE(timed_out);
  // Page numbers are kept as object data on the notebook, so the test finds a tab by its key and
  // does not depend on the order of the pages.
  gtk_notebook_set_current_page(
      GTK_NOTEBOOK(ed->notebook),
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(ed->notebook), "lines_page")));
  // The condition is false by design, so this runs the main loop for the full time limit.
  pump_until([] { return false; }, 300); // let the page be drawn
  take_screenshot("plotedit_lines_tab");
  EXPECT_EQ(rgb, 0x00ff0000u);

  // a label holding quotes and a backslash, and a dotted arrow with a head
  gtk_notebook_set_current_page(
      GTK_NOTEBOOK(ed->notebook),
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(ed->notebook), "labels_page")));
  add_label_callback(nullptr, ed);
  ASSERT_EQ(ed->n_labels, 1);
  // Without the C escapes the text is peak "A\B". Quotes and a backslash would break the plot
  // file's own quoting if they were written unescaped.
  gtk_entry_set_text(GTK_ENTRY(ed->label_text_entries[0]), "peak \"A\\B\"");
  gtk_entry_set_text(GTK_ENTRY(ed->label_pos_entries[0]), "2 20");
  gtk_combo_box_set_active(GTK_COMBO_BOX(ed->label_justify_combos[0]), 1);
  add_arrow_callback(nullptr, ed);
  ASSERT_EQ(ed->n_arrows, 1);
  // The arrow's other controls are reached through its start entry: "pos_2" is the entry for the
  // end and "dots_check" the box for a dotted line.
  GtkWidget *from = ed->arrow_from_entries[0];
  gtk_entry_set_text(GTK_ENTRY(from), "1 1");
  gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(from), "pos_2")), "9 20");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_object_get_data(G_OBJECT(from), "dots_check")),
                               TRUE);

  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  pump_events();
  take_screenshot("plotedit_lines_after");

  // From here the checks look at the file, not at ed->spec, so a value that was taken from the
  // widgets but not written would show up.
  SpecPtr back = read_back(plot_->spec->plot_file);
  ASSERT_EQ(back->n_lines, 1);
  const PlotLine &l = back->lines[0];
  EXPECT_EQ(l.style, 3);
  EXPECT_STREQ(l.color, "#ff0000");
  // The combo rows count from 0 and gnuplot's types from 1: row 2 gave dash type 3, and row 4
  // gives point type 5 below.
  EXPECT_EQ(l.dash_type, 3);
  EXPECT_FLOAT_EQ(l.width, 2.5f);
  EXPECT_EQ(l.point_type, 5);
  EXPECT_FLOAT_EQ(l.point_size, 2.0f);
  ASSERT_EQ(back->n_labels, 1);
  EXPECT_STREQ(back->labels[0].text, "peak \"A\\B\"");
  EXPECT_DOUBLE_EQ(back->labels[0].x, 2);
  EXPECT_DOUBLE_EQ(back->labels[0].y, 20);
  EXPECT_EQ(back->labels[0].justify, 1);
  ASSERT_EQ(back->n_arrows, 1);
  EXPECT_DOUBLE_EQ(back->arrows[0].x0, 1);
  EXPECT_DOUBLE_EQ(back->arrows[0].y1, 20);
  // 3 is head (1) plus dots (2). The test ticked the dots alone, so the head comes from the state
  // a new arrow starts in.
  EXPECT_EQ(back->arrows[0].flags, 3);

  // gnuplot drew the red line where there was none
  ASSERT_NE(plot_->pixbuf, nullptr);
  EXPECT_GT(count_pixels(plot_->pixbuf, pure_red), 200);
  g_object_unref(before);
}

TEST_F(PlotEditorTabsTest, AddedFormulaLineIsWrittenForGnuplotAndRemovalIsUndoneByClose) {
  PlotEditor *ed = open_editor();
  ASSERT_NE(ed, nullptr);
  PlotSpec *spec = ed->spec;
  // the add-line dialog: an empty formula keeps it open, then x^2
  bool timed_out = false;
  std::string error_text;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *ok = find_button(dlg, "gtk-ok");
        ASSERT_NE(ok, nullptr);
        // The timer is armed before the click, so it can close the error box even while the click
        // is still waiting for that box.
        g_timeout_add(20, answer_message_box, &error_text);
        gtk_button_clicked(GTK_BUTTON(ok)); // empty: the error box, the dialog stays
        EXPECT_TRUE(gtk_widget_get_visible(dlg));
        // The formula entry is not known by name, so the text goes into whichever entries the
        // dialog holds. The blanks around x^2 check that the formula is trimmed before it is
        // stored.
        std::vector<GtkWidget *> all;
        collect_widgets(dlg, &all);
        for (GtkWidget *w : all)
          if (GTK_IS_ENTRY(w))
            gtk_entry_set_text(GTK_ENTRY(w), "  x^2 ");
        gtk_button_clicked(GTK_BUTTON(ok));
      },
      &timed_out, ed->dialog);
  add_line_callback(nullptr, ed);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(error_text, "No formula was given");
  ASSERT_EQ(spec->n_lines, 2);
  // gnuplot's power operator is **, so the typed caret is already converted in the spec, before
  // the file is written.
  EXPECT_STREQ(spec->lines[1].formula, "x**2");
  // Masks out the low bit, so other flags on the line don't matter to the check.
  EXPECT_EQ(spec->lines[1].line_flags & 1, 1);
  EXPECT_EQ(spec->fit_type, PLOT_FIT_NA);
  ASSERT_NE(ed->formula_entries[1], nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ed->formula_entries[1])), "x**2");

  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  pump_events();
  SpecPtr back = read_back(plot_->spec->plot_file);
  ASSERT_EQ(back->n_lines, 2);
  EXPECT_STREQ(back->lines[1].formula, "x**2");
  // the parabola passes (4, 16): gnuplot drew it, in line type 2's colour
  const PlotWindow *w = plot_;
  // Linear mapping from plot units to pixels: with x running from 0 to 12, x = 4 lies (4 - 0) /
  // 12, a third of the way, from pixel_xmin to pixel_xmax.
  int px = static_cast<int>(std::lround(w->pixel_xmin + (4 - w->xmin) / (w->xmax - w->xmin) *
                                                            (w->pixel_xmax - w->pixel_xmin)));
  // Pixel rows grow downwards while y grows upwards, so the share of the height is taken off
  // pixel_ymax, the bottom edge.
  int py = static_cast<int>(std::lround(w->pixel_ymax - (16 - w->ymin) / (w->ymax - w->ymin) *
                                                            (w->pixel_ymax - w->pixel_ymin)));
  EXPECT_TRUE(pixel_near(plot_->pixbuf, px, py, 3, [](const guchar *c) {
    // The line's (0, 158, 115) passes with 158 > 60 and 158 > 100. A white background fails, since
    // 255 is not above 255 + 60.
    return c[1] > c[0] + 60 && c[1] > 100; // #009e73, the green of line type 2
  }));

  // removed after the apply, then Close: the line comes back
  std::vector<GtkWidget *> all;
  collect_widgets(ed->dialog, &all);
  // A stored number 0 reads back as a null pointer, so a button holding 0 is not matched. The loop
  // keeps the last match, which has to be the button of the added line.
  GtkWidget *remove = nullptr;
  for (GtkWidget *w : all)
    if (GTK_IS_BUTTON(w) && g_object_get_data(G_OBJECT(w), "linenum") != nullptr)
      remove = w;
  ASSERT_NE(remove, nullptr);
  gtk_button_clicked(GTK_BUTTON(remove));
  EXPECT_EQ(spec->n_lines, 1);
  // The removal took effect in the spec at once but was not applied. Destroying the dialog brings
  // back the state of the last apply, which had two lines.
  gtk_widget_destroy(ed->dialog);
  pump_events();
  ASSERT_EQ(plot_get_spec(plot_)->n_lines, 2);
  EXPECT_STREQ(plot_get_spec(plot_)->lines[1].formula, "x**2");
}

TEST_F(PlotEditorTabsTest, FontChosenInTheChooserReachesThePlotFile) {
  PlotEditor *ed = open_editor();
  ASSERT_NE(ed, nullptr);
  GtkWidget *button = gtk_button_new_with_label("font");
  // A new widget has a floating reference. Sinking it makes the test the owner, as the button is
  // put in no container; the unref further down releases it.
  g_object_ref_sink(button);
  bool timed_out = false;
  on_next_dialog(
      [](GtkWidget *dlg) {
        ASSERT_TRUE(GTK_IS_FONT_CHOOSER(dlg));
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), "Serif 14");
        gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
      },
      &timed_out, ed->dialog);
  graph_font_selector(button, ed);
  ASSERT_FALSE(timed_out);
  // The selector has returned, so the shared chooser pointer must be cleared again, or a later
  // request would find a chooser that is gone.
  EXPECT_EQ(graph_font_chooser(), nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "font: Serif 14");
  ASSERT_NE(ed->spec->font_spec, nullptr);
  EXPECT_STREQ(ed->spec->font_spec, "Serif 14");
  g_object_unref(button);

  // Choosing the font changed the spec and the button label; the image is expected to change with
  // the apply. The copy is therefore taken between the two and compared afterwards, lengths first
  // so that memcmp stays inside both buffers.
  GdkPixbuf *before = image_copy();
  ASSERT_EQ(apply_gpt_changes(nullptr, ed), 0);
  pump_events();
  take_screenshot("plotedit_font_after");
  SpecPtr back = read_back(plot_->spec->plot_file);
  ASSERT_NE(back->font_spec, nullptr);
  EXPECT_STREQ(back->font_spec, "Serif 14");
  // the points keep gnuplot's default size: an unset size is not read as the spin's floor
  ASSERT_EQ(back->n_lines, 1);
  EXPECT_TRUE(back->lines[0].point_size == 0 || back->lines[0].point_size == 1)
      << back->lines[0].point_size;
  // the larger serif tic labels change the image
  EXPECT_FALSE(gdk_pixbuf_get_byte_length(before) == gdk_pixbuf_get_byte_length(plot_->pixbuf) &&
               memcmp(gdk_pixbuf_read_pixels(before), gdk_pixbuf_read_pixels(plot_->pixbuf),
                      gdk_pixbuf_get_byte_length(before)) == 0);
  g_object_unref(before);
}

// ---- without gnuplot ---------------------------------------------------------------------

TEST(AddedFormula, CaretsBlanksAndDecimalCommas) {
  // The decimal sign is passed in, so the rows don't depend on the machine's locale. In "1,25 +
  // max(x, 2)" the first comma follows a digit and becomes a point, while the second follows a
  // letter and stays an argument separator.
  struct {
    const char *typed;
    char decpoint;
    const char *stored;
  } cases[] = {
      {"x^2", '.', "x**2"},
      {"  0.5*x^3 - 1  ", '.', "0.5*x**3 - 1"},
      {"0,5*x", ',', "0.5*x"},
      {"atan2(x,2)", ',', "atan2(x,2)"}, // a letter before the comma: a separator
      {"atan2(y,x)", ',', "atan2(y,x)"},
      {"1,25 + max(x, 2)", ',', "1.25 + max(x, 2)"},
      {"0,5*x", '.', "0,5*x"}, // a point locale leaves commas alone
      {"   ", ',', ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(gp_formula_from_user(c.typed, c.decpoint), c.stored);
  }
}

TEST(AddedFormula, TheLocalesDecimalCommaIsRead) {
  // Systems spell the codeset differently, so the second name is tried when the first is refused.
  // The test is skipped if neither exists.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr)
    GTEST_SKIP() << "no German locale";
  char dp = get_local_decpoint();
  std::string got = gp_formula_from_user("0,5*atan2(x,1)", dp);
  // The locale belongs to the whole process. It is put back before the checks, so a failed one
  // can't leave later tests reading and printing numbers with a comma.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(dp, ',');
  EXPECT_EQ(got, "0.5*atan2(x,1)");
}

// An editor record around a bare notebook, for tabs built from hand-made specs.
struct BareEditor {
  PlotEditor ed;
  GtkWidget *window;
  // Borrows the spec and does not free it, so the spec must outlive this object. Declaring the
  // SpecPtr first does that, as locals are destroyed in reverse order. The three counts are copied
  // to agree with the spec before a tab is built.
  explicit BareEditor(PlotSpec *spec) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    ed.dialog = window;
    ed.notebook = gtk_notebook_new();
    gtk_container_add(GTK_CONTAINER(window), ed.notebook);
    ed.spec = spec;
    ed.n_lines = spec->n_lines;
    ed.n_labels = spec->n_labels;
    ed.n_arrows = spec->n_arrows;
  }
  ~BareEditor() {
    // without the editor's dialog nothing frees the undo copies
    g_free(ed.saved_labels);
    g_free(ed.saved_arrows);
    gtk_widget_destroy(window);
  }
  std::vector<std::string> labels() const {
    std::vector<GtkWidget *> all;
    collect_widgets(ed.notebook, &all);
    std::vector<std::string> out;
    for (GtkWidget *w : all)
      if (GTK_IS_LABEL(w))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    return out;
  }
};

// Builds a spec without a plot file: line i gets the formula (i+1)*x, so the second is "2*x", and
// label i sits at (i, i). Formulas are g_strdup'd because the spec owns them; a test that wants a
// data line must g_free the formula before setting it to null.
SpecPtr spec_with(int ptype, int lines, int labels, int arrows) {
  SpecPtr spec(plotspec_new());
  spec->plot_type = ptype;
  for (int i = 0; i < lines; i++) {
    EXPECT_EQ(plotspec_add_line(spec.get()), 0);
    spec->lines[i].formula = g_strdup_printf("%d*x", i + 1);
    spec->lines[i].style = 1;
  }
  for (int i = 0; i < labels; i++) {
    EXPECT_EQ(plotspec_add_label(spec.get()), 0);
    spec->labels[i].x = i;
    spec->labels[i].y = i;
  }
  for (int i = 0; i < arrows; i++)
    EXPECT_EQ(plotspec_add_arrow(spec.get()), 0);
  return spec;
}

TEST(EditorTabs, AddButtonsStopAtEightLinesEightLabelsAndSixArrows) {
  ASSERT_TRUE(test_gtk_init());
  // One row just below the limits and one exactly at them: with 7 lines the add button is still
  // there, with 8 it is gone.
  struct {
    int lines, labels, arrows;
    bool add_line, add_label, add_arrow;
  } cases[] = {{7, 7, 5, true, true, true}, {8, 8, 6, false, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    SpecPtr spec = spec_with(PLOT_REGULAR, c.lines, c.labels, c.arrows);
    BareEditor be(spec.get());
    gpt_tab_lines(&be.ed, spec.get(), 0);
    EXPECT_EQ(find_button(be.ed.notebook, "Add line...") != nullptr, c.add_line);
    // The page goes before the next tab is built. Labels and arrows both have a button called
    // "Add...", so a page left behind could answer the search for the other.
    gtk_notebook_remove_page(GTK_NOTEBOOK(be.ed.notebook), 0);
    gpt_tab_labels(&be.ed, spec.get(), 0);
    EXPECT_EQ(find_button(be.ed.notebook, "Add...") != nullptr, c.add_label);
    gtk_notebook_remove_page(GTK_NOTEBOOK(be.ed.notebook), 0);
    gpt_tab_arrows(&be.ed, spec.get(), 0);
    EXPECT_EQ(find_button(be.ed.notebook, "Add...") != nullptr, c.add_arrow);
  }
}

TEST(EditorTabs, RebuiltTabKeepsItsPlaceAmongThePages) {
  ASSERT_TRUE(test_gtk_init());
  SpecPtr spec = spec_with(PLOT_REGULAR, 1, 1, 1);
  BareEditor be(spec.get());
  // Takes page 0, so the three tabs land on pages 1 to 3 and a rebuilt tab put at the front or the
  // end would be noticed.
  gtk_notebook_append_page(GTK_NOTEBOOK(be.ed.notebook), gtk_label_new("main"), nullptr);
  gpt_tab_lines(&be.ed, spec.get(), 0);
  gpt_tab_labels(&be.ed, spec.get(), 0);
  gpt_tab_arrows(&be.ed, spec.get(), 0);
  auto page = [&](const char *key) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(be.ed.notebook), key));
  };
  EXPECT_EQ(page("lines_page"), 1);
  EXPECT_EQ(page("labels_page"), 2);
  EXPECT_EQ(page("arrows_page"), 3);
  add_label_callback(nullptr, &be.ed);
  EXPECT_EQ(spec->n_labels, 2);
  EXPECT_EQ(page("labels_page"), 2);
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(be.ed.notebook)), 2);
  // Still four pages: the rebuilt tab replaced the old one and was not added beside it.
  EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(be.ed.notebook)), 4);
  // the new label has no position yet: its entry is empty, the first one's is not
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(be.ed.label_pos_entries[0])), "0 0");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(be.ed.label_pos_entries[1])), "");
  add_arrow_callback(nullptr, &be.ed);
  EXPECT_EQ(page("arrows_page"), 3);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(be.ed.arrow_from_entries[1])), "");

  // Remove on the first label and the first arrow: the later ones move up
  spec->labels[1].x = 7;
  // The second label and arrow get values of their own, so slot 0 shows after the removal which of
  // the two was kept.
  spec->arrows[1].x0 = 8;
  // A missing number also reads as 0, so the button's label is checked as well. The page is looked
  // up on each call because a rebuild moves to new widgets and old pointers would be stale.
  auto first_remove = [&](const char *key, const char *numkey) {
    GtkWidget *pg = gtk_notebook_get_nth_page(GTK_NOTEBOOK(be.ed.notebook), page(key));
    std::vector<GtkWidget *> all;
    collect_widgets(pg, &all);
    GtkWidget *found = nullptr;
    for (GtkWidget *w : all)
      if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "Remove") == 0 &&
          GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), numkey)) == 0)
        found = w;
    return found;
  };
  GtkWidget *rm = first_remove("labels_page", "labelnum");
  ASSERT_NE(rm, nullptr);
  gtk_button_clicked(GTK_BUTTON(rm));
  ASSERT_EQ(spec->n_labels, 1);
  // The editor keeps its own count next to the spec's, and a removal must lower both.
  EXPECT_EQ(be.ed.n_labels, 1);
  EXPECT_DOUBLE_EQ(spec->labels[0].x, 7);
  EXPECT_EQ(page("labels_page"), 2);
  rm = first_remove("arrows_page", "arrownum");
  ASSERT_NE(rm, nullptr);
  gtk_button_clicked(GTK_BUTTON(rm));
  ASSERT_EQ(spec->n_arrows, 1);
  EXPECT_DOUBLE_EQ(spec->arrows[0].x0, 8);
  EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(be.ed.notebook)), 4);
}

TEST(EditorTabs, StyleListAndLineControlsFollowTheKindOfPlot) {
  ASSERT_TRUE(test_gtk_init());
  struct {
    int ptype;
    unsigned flags;
    int first_style, last_style;
    bool dash_and_colour;
  } cases[] = {
      {PLOT_REGULAR, 0, 2, 7, true},
      {PLOT_REGULAR, PLOT_FLAG_TIME_SERIES, 1, 7, true},
      {PLOT_FREQ_NORMAL, 0, 7, 6, false}, // drawn with the box colour: no line colours here
  };
  for (const auto &c : cases) {
    // Two rows share the same plot type, so the flag is added to the trace number to tell them
    // apart in a failure message.
    SCOPED_TRACE(c.ptype * 10 + (c.flags != 0));
    SpecPtr spec = spec_with(c.ptype, 1, 0, 0);
    spec->flags = c.flags;
    g_free(spec->lines[0].formula);
    spec->lines[0].formula = nullptr; // a data line
    BareEditor be(spec.get());
    gpt_tab_lines(&be.ed, spec.get(), 0);
    GtkComboBox *combo = GTK_COMBO_BOX(be.ed.style_combos[0]);
    ASSERT_NE(combo, nullptr);
    GtkTreeModel *m = gtk_combo_box_get_model(combo);
    int n = gtk_tree_model_iter_n_children(m, nullptr);
    // Fatal, because the last row is read at n - 1 below and has to exist.
    ASSERT_EQ(n, 7);
    auto text_at = [&](int i) {
      GtkTreeIter it;
      gtk_tree_model_iter_nth_child(m, &it, nullptr, i);
      gchar *t = nullptr;
      gtk_tree_model_get(m, &it, 0, &t, -1);
      std::string out = t != nullptr ? t : "";
      g_free(t);
      return out;
    };
    EXPECT_EQ(text_at(0), gp_style_display_name(c.first_style));
    EXPECT_EQ(text_at(n - 1), gp_style_display_name(c.last_style));
    EXPECT_EQ(gp_style_index_from_display_name(text_at(0).c_str()), c.first_style);
    EXPECT_EQ(be.ed.dash_combos[0] != nullptr, c.dash_and_colour);
    EXPECT_EQ(be.ed.color_buttons[0] != nullptr, c.dash_and_colour);
  }
}

TEST(EditorTabs, BoxplotCaptionsAndStylesWithoutLineOrPointRows) {
  ASSERT_TRUE(test_gtk_init());
  {
    // three mean or interval lines: lines 2 and 3 are interval bounds
    SpecPtr spec = spec_with(PLOT_BOXPLOTS, 5, 0, 0);
    for (int i = 0; i < 5; i++) {
      g_free(spec->lines[i].formula);
      spec->lines[i].formula = nullptr;
      spec->lines[i].style = i >= 1 && i <= 3 ? 10 : 2;
    }
    BareEditor be(spec.get());
    gpt_tab_lines(&be.ed, spec.get(), 0);
    std::vector<std::string> l = be.labels();
    // Compares whole strings, so the blank after the colon is part of the caption.
    auto count = [&](const char *t) { return std::count(l.begin(), l.end(), std::string(t)); };
    EXPECT_EQ(count("box: "), 1);
    EXPECT_EQ(count("median: "), 1);
    EXPECT_EQ(count("c.i. bound: "), 2);
    EXPECT_EQ(count("outliers: "), 1);
    EXPECT_EQ(count("mean: "), 0);
    // a boxplot's points line (style 2) has neither a width nor a point row
    EXPECT_EQ(be.ed.width_spins[4], nullptr);
    EXPECT_EQ(be.ed.point_size_spins[4], nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(be.ed.style_combos[4]));
  }
  {
    SpecPtr spec = spec_with(PLOT_REGULAR, 2, 0, 0);
    g_free(spec->lines[0].formula);
    spec->lines[0].formula = nullptr;
    spec->lines[0].style = 9; // a filled band
    BareEditor be(spec.get());
    gpt_tab_lines(&be.ed, spec.get(), 0);
    EXPECT_EQ(be.ed.width_spins[0], nullptr);
    EXPECT_EQ(be.ed.point_size_spins[0], nullptr);
    EXPECT_EQ(be.ed.dash_combos[0], nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(be.ed.style_combos[0]));
    // the formula line beside it has its dash and width
    EXPECT_NE(be.ed.dash_combos[1], nullptr);
    EXPECT_NE(be.ed.width_spins[1], nullptr);
  }
}

TEST(FontChooser, OneChooserServesWhoeverOpenedItFirst) {
  ASSERT_TRUE(test_gtk_init());
  SpecPtr spec = spec_with(PLOT_REGULAR, 1, 0, 0);
  BareEditor be(spec.get());
  graph_saver_reset_defaults();
  GraphSaver gs{};
  graph_saver_init(&gs, spec.get());
  GtkWidget *saver_button = g_object_ref_sink(gtk_button_new_with_label("font"));
  GtkWidget *editor_button = g_object_ref_sink(gtk_button_new_with_label("font"));
  bool timed_out = false;
  GtkWidget *first = nullptr, *after_second = nullptr;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        first = dlg;
        // the editor's request while the export dialog's chooser is open: no second chooser
        graph_font_selector(editor_button, &be.ed);
        // Asked for inside the callback, while the first chooser is still open. The same pointer
        // as first proves that the editor's request opened nothing new.
        after_second = graph_font_chooser();
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), "Serif 10");
        gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
      },
      &timed_out);
  pdf_font_selector(saver_button, &gs);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(after_second, first);
  EXPECT_EQ(graph_font_chooser(), nullptr);
  // The chooser's single text "Serif 10" is split into a name and a size for the saver, which
  // opened it. The editor's button and spec stay untouched.
  EXPECT_STREQ(gs.font, "Serif");
  EXPECT_EQ(gs.fontsize, 10);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(saver_button)), "font: Serif 10");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(editor_button)), "font");
  EXPECT_EQ(spec->font_spec, nullptr);

  // the preferences' button: its label is the name, which becomes the plot font
  std::string old = vemzo_png_font();
  GtkWidget *prefs_button = g_object_ref_sink(gtk_button_new_with_label(old.c_str()));
  on_next_dialog(
      [](GtkWidget *dlg) {
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), "Monospace 9");
        gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
      },
      &timed_out);
  png_font_selector(prefs_button, nullptr);
  ASSERT_FALSE(timed_out);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(prefs_button)), "Monospace 9");
  EXPECT_STREQ(vemzo_png_font(), "Monospace 9");
  // Cancel changes nothing
  on_next_dialog(
      [](GtkWidget *dlg) {
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dlg), "Serif 20");
        gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
      },
      &timed_out);
  png_font_selector(prefs_button, nullptr);
  EXPECT_STREQ(vemzo_png_font(), "Monospace 9");
  set_vemzo_png_font(old.c_str());
  for (GtkWidget *b : {saver_button, editor_button, prefs_button})
    g_object_unref(b);
}

TEST(FontChooser, ChoosersCloseWithWhatTheyServe) {
  ASSERT_TRUE(test_gtk_init());
  SpecPtr spec = spec_with(PLOT_REGULAR, 1, 0, 0);
  // On the heap, so the dialog callback can delete it while graph_font_selector is still running
  // with a pointer to its editor.
  auto *be = new BareEditor(spec.get());
  GtkWidget *button = g_object_ref_sink(gtk_button_new_with_label("font"));
  bool timed_out = false;
  // the editor goes while its font chooser is open: the chooser goes with it, unanswered
  on_next_dialog([&](GtkWidget *) { delete be; }, &timed_out);
  graph_font_selector(button, &be->ed);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(graph_font_chooser(), nullptr);
  EXPECT_EQ(spec->font_spec, nullptr);
  g_object_unref(button);

  // a line's colour dialog goes when its button does
  GtkWidget *cb = g_object_ref_sink(line_color_button(spec.get(), 0));
  ASSERT_NE(cb, nullptr);
  gtk_button_clicked(GTK_BUTTON(cb));
  pump_events();
  ASSERT_NE(find_visible_dialog(), nullptr);
  // Destroying the button ends its use as a widget, but the reference taken above keeps the memory
  // valid until the unref.
  gtk_widget_destroy(cb);
  pump_events();
  EXPECT_EQ(find_visible_dialog(), nullptr);
  g_object_unref(cb);
}

TEST(ColorButtons, WhichLinesGetOneAndWhatColourTheyStartFrom) {
  ASSERT_TRUE(test_gtk_init());
  SpecPtr spec(plotspec_new());
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(plotspec_add_line(spec.get()), 0);
  spec->lines[0].line_type = -2; // its own position: palette colour 0
  // A positive type t stands for palette index t - 1, and the index must be below the number of
  // lines: 5 gives 4, and 4 is not below 3, so there is no button.
  spec->lines[1].line_type = 5;  // palette index 4, not below 3 lines
  spec->lines[2].line_type = 0;
  GtkWidget *b0 = line_color_button(spec.get(), 0);
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(line_color_button(spec.get(), 1), nullptr);
  EXPECT_EQ(line_color_button(spec.get(), 2), nullptr);
  spec->lines[1].line_type = -3;
  EXPECT_EQ(line_color_button(spec.get(), 1), nullptr);
  // a colour text of its own gives a button whatever the line type's index
  spec->lines[1].line_type = 5;
  g_strlcpy(spec->lines[1].color, "#80ff0000", sizeof spec->lines[1].color);
  GtkWidget *b1 = line_color_button(spec.get(), 1);
  ASSERT_NE(b1, nullptr);
  g_object_ref_sink(b0);
  g_object_ref_sink(b1);

  // the image is the colour, its alpha 255 - transparency
  GtkWidget *img = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(b1), "image"));
  GdkPixbuf *pb = gtk_image_get_pixbuf(GTK_IMAGE(img));
  ASSERT_NE(pb, nullptr);
  const guchar *px = gdk_pixbuf_read_pixels(pb);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 16);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  // The first two digits of "#80ff0000" are transparency, not opacity: 255 - 128 = 127. The rest,
  // ff0000, is the red tested above.
  EXPECT_EQ(px[3], 255 - 0x80);

  // the dialog starts from the 9-character text with its transparency as opacity
  GdkRGBA shown = {}, blue = {0, 0, 1, 1};
  bool timed_out = false;
  choose_color_in_next_dialog(blue, &shown, &timed_out);
  gtk_button_clicked(GTK_BUTTON(b1));
  unsigned rgb = 0;
  ASSERT_TRUE(pump_until([&] { return timed_out || color_button_get_rgb(b1, &rgb); }));
  EXPECT_NEAR(shown.red, 1.0, 1e-9);
  // A byte is widened to 16 bits by multiplying with 257, as 255 * 257 = 65535. So 0x80 becomes
  // 32896, and the opacity is 32639 / 65535, about 0.498.
  EXPECT_NEAR(shown.alpha, (65535.0 - 257 * 0x80) / 65535.0, 1e-6);
  // Opaque blue: full opacity means a transparency byte of 0, which leaves 0000ff.
  EXPECT_EQ(rgb, 0x000000ffu);
  g_object_unref(b0);
  g_object_unref(b1);
}

TEST(PlotColourSetting, KeptColoursComeBackAtStartAndResetKeepsTheDefaults) {
  ASSERT_TRUE(test_gtk_init());
  setenv("VEMZO_SYSTEM_RC", "", 1);
  rc_vars_reset();
  // Copied before the settings are read, since reading them may change the working directory.
  std::string saved_workdir = vemzo_workdir();
  std::string rc = get_rcfile();
  char *dir = g_path_get_dirname(rc.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  ASSERT_TRUE(write_text_file(rc, "Gp_extra_colors = #336699 #aabbcc\n"));
  ASSERT_EQ(read_win32_config(0, 0), 0);
  // The setting holds two colours in a fixed order: the first is the box fill, the second the
  // shade.
  EXPECT_EQ(get_boxcolor(), 0x00336699u);
  EXPECT_EQ(get_shadecolor(), 0x00aabbccu);

  // "Reset to default" puts the defaults back and keeps them in the setting
  boxcolor_default_callback(nullptr, nullptr);
  char defaults[24];
  print_palette_string(defaults);
  EXPECT_NE(get_boxcolor(), 0x00336699u);
  // Writing the settings file and searching its text shows that the reset reaches the disk and not
  // just the colours in memory.
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(rc, text));
  EXPECT_NE(text.find(defaults), std::string::npos) << text;

  unsetenv("VEMZO_SYSTEM_RC");
  // The settings, palette, working directory and paths are shared by the whole process, so they
  // are reset here for the tests that follow.
  rc_vars_reset();
  graph_palette_reset(0);
  vemzo_set_workdir(saved_workdir.c_str());
  CorePaths none{};
  vemzo_set_paths(&none);
  vemzo_error_clear();
}

TEST(ColorTool, EachCopyPutsThatColoursTextOnTheClipboardAndStaysOpen) {
  ASSERT_TRUE(test_gtk_init());
  show_color_tool();
  pump_events();
  GtkWidget *dlg = find_visible_dialog();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(GTK_IS_COLOR_CHOOSER(dlg));
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // the second: transparency 0x80 (opacity 65535 - 257 * 128), green 0x80
  const double half = 128 * 257 / 65535.0, op = (65535 - 257 * 128) / 65535.0;
  struct {
    GdkRGBA c;
    const char *text;
  } picks[] = {{{1, 0, 0, 1}, "#ff0000"}, {{0, half, 1, op}, "#800080ff"}};
  for (const auto &p : picks) {
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dlg), &p.c);
    // OK acts as the copy button here and must leave the dialog open, so the next colour goes
    // through the same dialog. Cancel, after the loop, is what closes it.
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    pump_events();
    gchar *text = gtk_clipboard_wait_for_text(cb);
    EXPECT_STREQ(text, p.text);
    // gtk_clipboard_wait_for_text returns an allocated string, or null when there is no text;
    // g_free accepts both.
    g_free(text);
    EXPECT_TRUE(gtk_widget_get_visible(dlg));
  }
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  pump_events();
  EXPECT_EQ(find_visible_dialog(), nullptr);
}

} // namespace
