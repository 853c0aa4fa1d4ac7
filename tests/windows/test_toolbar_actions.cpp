// The actions of viewer tools, driven as a user would: the confidence level
// of coefficient intervals, tables kept as matrices, digits of a model
// window, printing with or without highlighting (read back from the PDF),
// the Markdown preview of package help editors and what a save takes from
// it, and copying the command log into a script.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/dataopen.h"
#include "core/editdlg.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/gui_commands.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/libvemzo.h"
#include "vemzo/model.h"
#include "vemzo/modelsummary.h"
#include "vemzo/plugins.h"
#include "vemzo/modeltests.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

PrintBuffer *text_buffer(const char *text) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, text);
  return prn;
}

// The bar's item made from the row with that tooltip, or NULL.
GtkToolItem *bar_item(GtkWidget *bar, const std::string &tip) {
  int n = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
  for (int i = 0; i < n; i++) {
    GtkToolItem *ti = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
    auto *row = static_cast<const ToolbarItem *>(g_object_get_data(G_OBJECT(ti), "toolbar-item"));
    if (row != nullptr && tip == row->tooltip) {
      return ti;
    }
  }
  return nullptr;
}

void click(ViewerWindow *vwin, const char *tip) {
  GtkToolItem *ti = bar_item(vwin->mbar, tip);
  ASSERT_NE(ti, nullptr) << tip;
  g_signal_emit_by_name(ti, "clicked");
}

template <typename T> std::vector<T *> widgets_of(GtkWidget *top, GType type) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  std::vector<T *> out;
  for (GtkWidget *w : all) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
      out.push_back(reinterpret_cast<T *>(w));
    }
  }
  return out;
}

GtkWidget *radio_labelled(GtkWidget *dlg, const char *label) {
  for (GtkWidget *b : widgets_of<GtkWidget>(dlg, GTK_TYPE_RADIO_BUTTON)) {
    const char *l = gtk_button_get_label(GTK_BUTTON(b));
    if (l != nullptr && strcmp(l, label) == 0) {
      return b;
    }
  }
  return nullptr;
}

// Coefficient intervals of two estimates with t on 8 degrees of freedom:
// independent numbers, not an estimation.
CoeffIntervals *two_intervals() {
  auto *cf = g_new0(CoeffIntervals, 1);
  cf->ncoeff = 2;
  cf->names = g_new0(char *, 3);
  cf->names[0] = g_strdup("const");
  cf->names[1] = g_strdup("x");
  cf->coeff = g_new(double, 2);
  cf->lower = g_new(double, 2);
  cf->upper = g_new(double, 2);
  cf->se = g_new(double, 2);
  cf->coeff[0] = 1.0;
  cf->coeff[1] = 2.0;
  cf->se[0] = 0.5;
  cf->se[1] = 0.25;
  cf->alpha = 0.05;
  cf->df = 8;
  cf->critval = 2.30600413520417; // R: qt(0.975, 8)
  for (int i = 0; i < 2; i++) {
    cf->lower[i] = cf->coeff[i] - cf->critval * cf->se[i];
    cf->upper[i] = cf->coeff[i] + cf->critval * cf->se[i];
  }
  return cf;
}

ViewerWindow *intervals_window(CoeffIntervals *cf) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  print_coeff_intervals(cf, prn);
  return view_buffer(prn, 78, 300, "vemzo: coefficient confidence intervals", ROLE_COEFF_INTERVALS,
                     cf);
}

// Answers the next confidence-level dialog: the radio button of that label,
// for "Other" with the spin set to other; then OK.
void choose_level(const char *label, double other, bool *seen) {
  on_next_dialog([label, other, seen](GtkWidget *dlg) {
    *seen = true;
    GtkWidget *b = radio_labelled(dlg, label);
    ASSERT_NE(b, nullptr) << label;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
    if (other > 0) {
      auto spins = widgets_of<GtkWidget>(dlg, GTK_TYPE_SPIN_BUTTON);
      ASSERT_EQ(spins.size(), 1u);
      EXPECT_TRUE(gtk_widget_get_sensitive(spins[0]));
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), other);
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

std::string pdf_text(const std::string &pdf) {
  std::string txt = pdf + ".txt";
  const char *argv[] = {"pdftotext", "-layout", pdf.c_str(), txt.c_str(), nullptr};
  int status = -1;
  if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr) ||
      status != 0) {
    return "(pdftotext failed)";
  }
  std::string out;
  read_text_file(txt, out);
  return out;
}

class ToolbarActions : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_gui_commands());
    saved_dataset_ = dataset;
    own_dataset_ = datainfo_new();
    dataset = own_dataset_;
    g_strlcpy(Fixed_font, "Monospace 10", sizeof Fixed_font);
  }
  void TearDown() override {
    set_print_export_path(nullptr);
    close_all_windows();
    pump_events();
    end_gui_commands();
    dataset = saved_dataset_;
    destroy_dataset(own_dataset_);
  }
  // Makes the CSV text the loaded data (the test destroys it with drop_loaded); NULL on error.
  Dataset *load_csv(const char *stem, const std::string &text) {
    std::string csv = make_test_dir(stem) + "/d.csv";
    if (!write_text_file(csv, text)) {
      return nullptr;
    }
    int err = 0;
    Dataset *d = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
    if (d != nullptr) {
      dataset = d;
      data_status = DATA_LOADED | DATA_USER_FILE;
    }
    return d;
  }
  void drop_loaded(Dataset *d) {
    close_all_windows();
    data_status = 0;
    dataset = own_dataset_;
    destroy_dataset(d);
  }
  Dataset *saved_dataset_ = nullptr;
  Dataset *own_dataset_ = nullptr;
};

} // namespace

// 0.99 recomputes the intervals with alpha 0.01, "Other" at 0.80 with alpha
// 0.2; the record keeps its level, and the dialog opens on it next time.
TEST_F(ToolbarActions, ConfidenceLevelRecomputesTheIntervals) {
  CoeffIntervals *cf = two_intervals();
  ViewerWindow *w = intervals_window(cf);
  ASSERT_NE(w, nullptr);
  pump_events();
  const struct {
    const char *label;
    double other, alpha, crit; // crit from R: qt(1 - alpha / 2, 8)
    const char *line;
  } cases[] = {
      {"0.99", 0, 0.01, 3.3553873313334, "t(8, 0.005) = 3.355"},
      {"Other", 0.80, 0.2, 1.39681530974387, "t(8, 0.1) = 1.397"},
      {"0.95", 0, 0.05, 2.30600413520417, "t(8, 0.025) = 2.306"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    bool seen = false;
    choose_level(c.label, c.other, &seen);
    click(w, "Confidence level...");
    pump_events();
    ASSERT_TRUE(seen);
    EXPECT_NEAR(cf->alpha, c.alpha, 1e-12);
    EXPECT_NEAR(cf->critval, c.crit, 1e-9);
    EXPECT_NEAR(cf->lower[0], 1.0 - c.crit * 0.5, 1e-9);
    EXPECT_NEAR(cf->upper[1], 2.0 + c.crit * 0.25, 1e-9);
    std::string text = window_text(w);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("t(8, 0.025)") == std::string::npos, c.alpha != 0.05) << text;
  }

  // at 0.80 the dialog opens on "Other" with the spin live; Cancel changes nothing
  ASSERT_EQ(reset_coeff_intervals(cf, 0.2), 0);
  bool checked = false;
  on_next_dialog([&](GtkWidget *dlg) {
    GtkWidget *other = radio_labelled(dlg, "Other");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(other)));
    auto spins = widgets_of<GtkWidget>(dlg, GTK_TYPE_SPIN_BUTTON);
    ASSERT_EQ(spins.size(), 1u);
    EXPECT_TRUE(gtk_widget_get_sensitive(spins[0]));
    EXPECT_NEAR(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[0])), 0.80, 1e-9);
    checked = true;
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
  });
  click(w, "Confidence level...");
  pump_events();
  EXPECT_TRUE(checked);
  EXPECT_NEAR(cf->alpha, 0.2, 1e-12);
  EXPECT_EQ(reset_coeff_intervals(cf, 0.0), E_INVARG);
  EXPECT_EQ(reset_coeff_intervals(cf, 1.0), E_INVARG);
}

// "Add as matrix...": a name that is no valid name keeps the dialog open;
// a good one stores the table, values and names as the window has them.
TEST_F(ToolbarActions, TablesAreKeptAsMatrices) {
  CoeffIntervals *cf = two_intervals();
  ViewerWindow *w = intervals_window(cf);
  ASSERT_NE(w, nullptr);
  pump_events();
  std::vector<std::string> said;
  int step = 0;
  std::pair<int *, std::vector<std::string> *> state(&step, &said);
  // first a bad name (the error box is answered), then a good one
  guint src = g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *st = static_cast<std::pair<int *, std::vector<std::string> *> *>(p);
        GtkWidget *dlg = find_visible_dialog(open_edit_dialog);
        if (dlg != nullptr && GTK_IS_MESSAGE_DIALOG(dlg)) {
          st->second->push_back(message_dialog_text(dlg));
          click_response(dlg, GTK_RESPONSE_CLOSE);
          return G_SOURCE_CONTINUE;
        }
        if (open_edit_dialog == nullptr || !gtk_widget_get_mapped(open_edit_dialog)) {
          return G_SOURCE_CONTINUE;
        }
        auto *ed =
            static_cast<EditDialog *>(g_object_get_data(G_OBJECT(open_edit_dialog), "editdlg"));
        // the good name only once the bad one's error box has been answered
        if (ed == nullptr || *st->first > 1 || (*st->first == 1 && st->second->empty())) {
          return G_SOURCE_CONTINUE;
        }
        gtk_entry_set_text(GTK_ENTRY(ed->edit), *st->first == 0 ? "1bad" : "ci");
        (*st->first)++;
        // clicked from another source: the error box it may raise is answered here
        g_idle_add(
            [](gpointer) -> gboolean {
              if (open_edit_dialog != nullptr) {
                gtk_button_clicked(GTK_BUTTON(find_button(open_edit_dialog, "gtk-ok")));
              }
              return G_SOURCE_REMOVE;
            },
            nullptr);
        return G_SOURCE_CONTINUE;
      },
      &state);
  click(w, "Add as matrix...");
  pump_until([&] { return said.size() >= 2; });
  g_source_remove(src);
  ASSERT_EQ(step, 2);
  ASSERT_GE(said.size(), 2u) << (said.empty() ? "" : said[0]);
  EXPECT_NE(said[0].find("First char of name ('1') is bad"), std::string::npos) << said[0];
  EXPECT_EQ(said.back(), "Saved matrix as ci");
  Matrix *m = get_matrix_by_name("ci");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows, 2);
  ASSERT_EQ(m->cols, 3);
  const double c = 2.30600413520417;
  EXPECT_DOUBLE_EQ(m->val[0], 1.0);
  EXPECT_DOUBLE_EQ(m->val[1], 2.0);
  EXPECT_NEAR(m->val[2], 1.0 - c * 0.5, 1e-12);
  EXPECT_NEAR(m->val[5], 2.0 + c * 0.25, 1e-12);
  EXPECT_STREQ(vemzo_matrix_get_rowname(m, 1), "x");
  EXPECT_STREQ(vemzo_matrix_get_colname(m, 2), "upper");

  // a cross table: the counts, row by row as printed
  auto *tab = g_new0(Xtab, 1);
  g_strlcpy(tab->rvarname, "a", sizeof tab->rvarname);
  g_strlcpy(tab->cvarname, "b", sizeof tab->cvarname);
  tab->rows = 2;
  tab->cols = 3;
  tab->rval = g_new(double, 2);
  tab->cval = g_new(double, 3);
  tab->rval[0] = 1;
  tab->rval[1] = 2;
  for (int j = 0; j < 3; j++) {
    tab->cval[j] = 10 * (j + 1);
  }
  tab->f = g_new(int, 6);
  for (int k = 0; k < 6; k++) {
    tab->f[k] = k + 1; // rows {1 2 3} {4 5 6}
  }
  Matrix *xm = xtab_to_matrix(tab);
  ASSERT_NE(xm, nullptr);
  EXPECT_EQ(xm->rows, 2);
  EXPECT_EQ(xm->cols, 3);
  const double want[] = {1, 4, 2, 5, 3, 6}; // column-major
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(xm->val[k], want[k]) << k;
  }
  EXPECT_STREQ(vemzo_matrix_get_rowname(xm, 1), "2");
  EXPECT_STREQ(vemzo_matrix_get_colname(xm, 2), "30");
  vemzo_matrix_free(xm);
  free_xtab(tab);
}

// Digits of a model window: 3 to 6 offered, the choice reprints the model
// with that many digits and is kept; the same choice again reprints nothing.
TEST_F(ToolbarActions, DigitsReprintTheModel) {
  std::string csv = make_test_dir("digits") + "/d.csv";
  ASSERT_TRUE(write_text_file(csv, "y,x\n1,2\n2,3.5\n3,3.9\n4,6.1\n5,7.2\n6,8.8\n"));
  int err = 0;
  Dataset *d = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr);
  dataset = d;
  lib_command_strcpy("ols y 0 x");
  {
    DialogAnswerer boxes(false, false);
    ASSERT_EQ(real_do_model(CMD_OLS), 0);
    pump_events();
  }
  ViewerWindow *m = window_of_role(ROLE_MODEL);
  ASSERT_NE(m, nullptr);
  const int lib_digits = get_vemzo_digits();
  auto pick = [](int value, double *lo, double *hi) {
    on_next_dialog([value, lo, hi](GtkWidget *dlg) {
      auto spins = widgets_of<GtkWidget>(dlg, GTK_TYPE_SPIN_BUTTON);
      ASSERT_EQ(spins.size(), 1u);
      gtk_spin_button_get_range(GTK_SPIN_BUTTON(spins[0]), lo, hi);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), value);
      GtkWidget *ok = find_button(dlg, "gtk-ok");
      ASSERT_NE(ok, nullptr);
      gtk_button_clicked(GTK_BUTTON(ok));
    });
  };
  // the slope of y on x, by hand: sum((x-mx)(y-my)) / sum((x-mx)^2)
  const double x[] = {2, 3.5, 3.9, 6.1, 7.2, 8.8}, y[] = {1, 2, 3, 4, 5, 6};
  double mx = 0, my = 0;
  for (int i = 0; i < 6; i++) {
    mx += x[i] / 6;
    my += y[i] / 6;
  }
  double sxy = 0, sxx = 0;
  for (int i = 0; i < 6; i++) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
  }
  const double slope = sxy / sxx;
  double lo = 0, hi = 0;
  pick(3, &lo, &hi);
  display_digits_callback(nullptr, m);
  pump_events();
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 6);
  char want3[32];
  g_snprintf(want3, sizeof want3, "%.3g", slope);
  std::string text = window_text(m);
  EXPECT_NE(text.find(want3), std::string::npos) << want3 << "\n" << text;
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(m->text), "digits")), 3);
  EXPECT_EQ(get_vemzo_digits(), lib_digits); // the library's setting is put back

  textview_set_text(m->text, "marker");
  pick(3, &lo, &hi);
  display_digits_callback(nullptr, m);
  pump_events();
  EXPECT_EQ(window_text(m), "marker"); // the stored choice again: nothing reprinted
  vemzo_viewer_destroy(m);
  pump_events();
  dataset = own_dataset_;
  destroy_dataset(d);
}

// Print: a script asks about highlighting; Yes and No both print the text
// (read back from the PDF), Cancel prints nothing; a plain output window
// prints without asking.
TEST_F(ToolbarActions, PrintAsksAboutHighlightingForScripts) {
  std::string dir = make_test_dir("print");
  std::string script = dir + "/s.inp";
  ASSERT_TRUE(write_text_file(script, "scalar alpha_one = 1\nprint alpha_one\n"));
  ViewerWindow *ed = view_script(script.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  pump_events();
  const struct {
    int response;
    const char *pdf;
    bool printed;
  } cases[] = {
      {GTK_RESPONSE_ACCEPT, "yes.pdf", true},
      {GTK_RESPONSE_NO, "no.pdf", true},
      {GTK_RESPONSE_REJECT, "cancel.pdf", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pdf);
    std::string pdf = dir + "/" + c.pdf;
    set_print_export_path(pdf.c_str());
    std::string question;
    answer_next_question(c.response, &question);
    window_print_callback(nullptr, ed);
    pump_events();
    EXPECT_NE(question.find("Print with syntax highlighting?"), std::string::npos) << question;
    EXPECT_EQ(g_file_test(pdf.c_str(), G_FILE_TEST_EXISTS), c.printed);
    if (c.printed) {
      std::string text = pdf_text(pdf);
      EXPECT_NE(text.find("scalar alpha_one = 1"), std::string::npos) << text;
      EXPECT_NE(text.find("print alpha_one"), std::string::npos) << text;
    }
  }

  ViewerWindow *out =
      view_buffer(text_buffer("Plain output line\n"), 60, 300, "vemzo: out", ROLE_PRINT, nullptr);
  ASSERT_NE(out, nullptr);
  std::string pdf = dir + "/plain.pdf";
  set_print_export_path(pdf.c_str());
  window_print_callback(nullptr, out);
  pump_events();
  EXPECT_NE(pdf_text(pdf).find("Plain output line"), std::string::npos);
}

// Preview and back leaves the text and its changed state exactly as
// before; a save during the preview writes the raw text, not the rendering.
TEST_F(ToolbarActions, MarkdownPreviewAndBack) {
  const std::string raw = "# Usage\n\nCall **mypkg** with `x`:\n\n- one\n- two\n";
  std::string file = make_test_dir("mdhelp") + "/help.md";
  ASSERT_TRUE(write_text_file(file, raw));
  ViewerWindow *w =
      view_buffer(text_buffer(raw.c_str()), 60, 300, "vemzo: help", ROLE_PKG_HELP_EDITOR, nullptr);
  ASSERT_NE(w, nullptr);
  vwin_set_filename(w, file.c_str());
  pump_events();
  GtkWidget *eye = GTK_WIDGET(bar_item(w->mbar, "Preview as markdown"));
  ASSERT_NE(eye, nullptr);
  GtkWidget *save = GTK_WIDGET(bar_item(w->mbar, "Save"));
  ASSERT_NE(save, nullptr);

  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited" : "unchanged");
    if (edited) {
      GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w->text));
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(buf, &end);
      gtk_text_buffer_insert(buf, &end, "- three\n", -1);
      pump_events();
      ASSERT_TRUE(w->flags & VWIN_FLAG_CHANGED);
    }
    const std::string before = window_text(w);
    const bool changed = (w->flags & VWIN_FLAG_CHANGED) != 0;
    g_signal_emit_by_name(eye, "clicked");
    pump_events();
    std::string shown = window_text(w);
    EXPECT_EQ(shown.find("**"), std::string::npos) << shown; // rendered
    EXPECT_NE(shown.find("Usage"), std::string::npos) << shown;
    EXPECT_NE(shown.find("mypkg"), std::string::npos) << shown;
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(w->text)));
    EXPECT_EQ((w->flags & VWIN_FLAG_CHANGED) != 0, changed);
    EXPECT_EQ(gtk_widget_get_sensitive(save), changed);
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(bar_item(w->mbar, "Copy"))));
    EXPECT_TRUE(gtk_widget_get_sensitive(eye));
    char *tip = gtk_widget_get_tooltip_text(eye);
    EXPECT_STREQ(tip, "Return to editing");
    g_free(tip);
    EXPECT_EQ(markdown_raw_text(w), before);
    if (!edited) {
      // what a package author sees of the rendering
      gtk_window_move(GTK_WINDOW(vwin_toplevel(w)), 10, 10);
      pump_events();
      g_usleep(300000);
      pump_events();
      EXPECT_FALSE(take_screenshot("markdown_preview").empty());
    }

    if (edited) {
      // Save in the preview: the file gets the raw text
      g_signal_emit_by_name(save, "clicked");
      pump_events();
      std::string saved;
      ASSERT_TRUE(read_text_file(file, saved));
      EXPECT_EQ(saved, before);
      EXPECT_FALSE(w->flags & VWIN_FLAG_CHANGED);
    }
    g_signal_emit_by_name(eye, "clicked");
    pump_events();
    EXPECT_EQ(window_text(w), before);
    EXPECT_EQ((w->flags & VWIN_FLAG_CHANGED) != 0, changed && !edited);
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(w->text)));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(bar_item(w->mbar, "Copy"))));
    EXPECT_EQ(markdown_raw_text(w), nullptr);
    tip = gtk_widget_get_tooltip_text(eye);
    EXPECT_STREQ(tip, "Preview as markdown");
    g_free(tip);
  }

  // editing goes on being tracked after the preview
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w->text));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buf, &end);
  gtk_text_buffer_insert(buf, &end, "more\n", -1);
  pump_events();
  EXPECT_TRUE(w->flags & VWIN_FLAG_CHANGED);

  // a window closed in the preview goes with its kept text
  g_signal_emit_by_name(eye, "clicked");
  pump_events();
  ASSERT_NE(markdown_raw_text(w), nullptr);
  gtk_widget_destroy(vwin_toplevel(w));
  pump_events();
}

// "Text status" keeps the choice on the view.
TEST_F(ToolbarActions, MarkdownStatusIsKept) {
  ViewerWindow *w =
      view_buffer(text_buffer("text\n"), 60, 300, "vemzo: help", ROLE_PKG_HELP_EDITOR, nullptr);
  ASSERT_NE(w, nullptr);
  pump_events();
  on_next_dialog([](GtkWidget *dlg) {
    GtkWidget *b = radio_labelled(dlg, "markdown");
    ASSERT_NE(b, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  click(w, "Set markdown status");
  pump_events();
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w->text), "md")), 1);
}

// "Open in script editor" on the command log: the three header lines give
// way to "# logged commands"; a log of three lines is copied whole.
TEST_F(ToolbarActions, CommandLogIntoAScript) {
  const struct {
    const char *log;
    const char *script;
  } cases[] = {
      {"# log header 1\n# header 2\n# header 3\nols y 0 x\nsummary\n",
       "# logged commands\nols y 0 x\nsummary\n"},
      {"# log header 1\n# header 2\n# header 3\n", "# log header 1\n# header 2\n# header 3\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.log);
    ViewerWindow *log =
        view_buffer(text_buffer(c.log), 60, 300, "vemzo: log", ROLE_COMMAND_LOG, nullptr);
    ASSERT_NE(log, nullptr);
    pump_events();
    close_windows_of_role(ROLE_SCRIPT_EDITOR);
    pump_events();
    click(log, "Open in script editor");
    pump_events();
    ViewerWindow *ed = window_of_role(ROLE_SCRIPT_EDITOR);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(window_text(ed), c.script);
    vemzo_viewer_destroy(log);
    pump_events();
  }
}

// "Add to dataset..." of a forecast: OK adds the forecast as a series and
// marks the data changed; a cancel adds nothing and changes nothing.
TEST_F(ToolbarActions, ForecastIsAddedToTheDataset) {
  std::string csv = make_test_dir("fcast") + "/d.csv";
  ASSERT_TRUE(write_text_file(csv, "y\n1\n2\n3\n"));
  int err = 0;
  Dataset *d = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(d, nullptr);
  dataset = d;
  data_status = DATA_LOADED | DATA_USER_FILE;
  auto *fr = new FitResid; // the window frees it
  fr->actual = {1, 2, 3};
  fr->fitted = {1.1, 2.1, 2.9};
  fr->std_errors = std::vector<double>(3, NAN);
  fr->t1 = 0;
  fr->t2 = 2;
  g_strlcpy(fr->depvar, "y", sizeof fr->depvar);
  ViewerWindow *w =
      view_buffer(text_buffer("forecast\n"), 60, 300, "vemzo: forecast", ROLE_FCAST, fr);
  ASSERT_NE(w, nullptr);
  pump_events();
  const int before = dataset->series_count;
  for (const char *button : {"gtk-cancel", "gtk-ok"}) {
    SCOPED_TRACE(button);
    bool seen = false;
    on_next_dialog([&seen, button](GtkWidget *dlg) {
      seen = true;
      GtkWidget *b = find_button(dlg, button);
      ASSERT_NE(b, nullptr);
      gtk_button_clicked(GTK_BUTTON(b));
    });
    click(w, "Add to dataset...");
    pump_events();
    EXPECT_TRUE(seen);
    if (strcmp(button, "gtk-cancel") == 0) {
      EXPECT_EQ(dataset->series_count, before);
      EXPECT_FALSE(data_status & DATA_MODIFIED);
    }
  }
  ASSERT_EQ(dataset->series_count, before + 1);
  int v = series_index(dataset, "y_hat");
  ASSERT_GT(v, 0);
  for (int t = 0; t < 3; t++) {
    EXPECT_DOUBLE_EQ(dataset->values[v][t], fr->fitted[t]) << t;
  }
  EXPECT_TRUE(data_status & DATA_MODIFIED);
  vemzo_viewer_destroy(w);
  pump_events();
  data_status = 0;
  dataset = own_dataset_;
  destroy_dataset(d);
}

// "Add to dataset..." of the Mahalanobis, principal-components and smoother windows: the
// series each adds against values computed here, the name proposed and the line recorded.
TEST_F(ToolbarActions, DistancesComponentsAndFitsAreAddedToTheDataset) {
  const double x1[] = {1, 2, 4, 3, 7, 5}, x2[] = {2, 1, 5, 4, 6, 9};
  const int n = 6;
  std::string text = "x1,x2\n";
  for (int t = 0; t < n; t++) {
    text += std::to_string(x1[t]) + "," + std::to_string(x2[t]) + "\n";
  }
  Dataset *d = load_csv("addseries", text);
  ASSERT_NE(d, nullptr);
  int err = 0;
  // means, sample (n - 1) covariance and its inverse, by hand
  double m1 = 0, m2 = 0;
  for (int t = 0; t < n; t++) {
    m1 += x1[t] / n;
    m2 += x2[t] / n;
  }
  double s11 = 0, s22 = 0, s12 = 0;
  for (int t = 0; t < n; t++) {
    s11 += (x1[t] - m1) * (x1[t] - m1) / (n - 1);
    s22 += (x2[t] - m2) * (x2[t] - m2) / (n - 1);
    s12 += (x1[t] - m1) * (x2[t] - m2) / (n - 1);
  }
  const double det = s11 * s22 - s12 * s12;
  const int list[] = {2, 1, 2};
  // the name dialog: Cancel first (nothing added), then OK with the proposed name
  auto answer = [](const char *button, std::string *proposed) {
    on_next_dialog([button, proposed](GtkWidget *dlg) {
      std::vector<GtkWidget *> all;
      collect_widgets(dlg, &all);
      for (GtkWidget *w : all) {
        if (GTK_IS_ENTRY(w) && proposed->empty()) {
          *proposed = gtk_entry_get_text(GTK_ENTRY(w));
        }
      }
      GtkWidget *b = find_button(dlg, button);
      ASSERT_NE(b, nullptr);
      gtk_button_clicked(GTK_BUTTON(b));
    });
  };

  // Mahalanobis distances
  MahalDist *md = get_mahal_distances(list, dataset, vemzo_opt('Q'), nullptr, &err);
  ASSERT_NE(md, nullptr);
  ViewerWindow *w = view_buffer(text_buffer("distances\n"), 60, 300, "vemzo: Mahalanobis distances",
                                ROLE_MAHAL, md);
  ASSERT_NE(w, nullptr);
  int before = dataset->series_count;
  std::string proposed;
  answer("gtk-cancel", &proposed);
  click(w, "Add to dataset...");
  pump_events();
  EXPECT_EQ(dataset->series_count, before);
  EXPECT_FALSE(data_status & DATA_MODIFIED);
  proposed.clear();
  answer("gtk-ok", &proposed);
  click(w, "Add to dataset...");
  pump_events();
  EXPECT_EQ(proposed, "mdist");
  int v = series_index(dataset, "mdist");
  ASSERT_GT(v, 0);
  for (int t = 0; t < n; t++) {
    const double a = x1[t] - m1, b = x2[t] - m2;
    const double want = std::sqrt((a * a * s22 - 2 * a * b * s12 + b * b * s11) / det);
    EXPECT_NEAR(dataset->values[v][t], want, 1e-12) << t;
  }
  EXPECT_TRUE(data_status & DATA_MODIFIED);
  EXPECT_NE(log_text().find("mahal x1 x2 --save\n"), std::string::npos) << log_text();

  // principal components of two series: eigenvalues 1 + r and 1 - r, so only the first
  // component exceeds the mean eigenvalue; its scores are proportional to z1 + z2
  VMatrix *cm = corrlist(CMD_PCA, list, dataset, 0, &err);
  ASSERT_NE(cm, nullptr);
  w = view_buffer(text_buffer("pca\n"), 60, 300, "vemzo: principal components", ROLE_PCA, cm);
  ASSERT_NE(w, nullptr);
  before = dataset->series_count;
  click(w, "Add to dataset...");
  pump_events();
  ASSERT_EQ(dataset->series_count, before + 1);
  v = series_index(dataset, "PC1");
  ASSERT_GT(v, 0);
  std::vector<double> ratio;
  for (int t = 0; t < n; t++) {
    const double z = (x1[t] - m1) / std::sqrt(s11) + (x2[t] - m2) / std::sqrt(s22);
    ratio.push_back(dataset->values[v][t] / z);
  }
  EXPECT_GT(ratio[0], 0);
  for (int t = 1; t < n; t++) {
    EXPECT_NEAR(ratio[t], ratio[0], 1e-10) << t;
  }
  EXPECT_NE(log_text().find("pca x1 x2 --save\n"), std::string::npos) << log_text();

  // a smoother's fit: the bundle's series, under the proposed name, and its formula
  Bundle *b = vemzo_bundle_new();
  Matrix *fit = vemzo_matrix_alloc(n, 1);
  for (int t = 0; t < n; t++) {
    fit->val[t] = 0.5 * t;
  }
  vemzo_bundle_set_matrix(b, "m", fit);
  vemzo_matrix_free(fit);
  vemzo_bundle_set_string(b, "function", "nadarwat");
  vemzo_bundle_set_string(b, "yname", "x2");
  vemzo_bundle_set_string(b, "xname", "x1");
  vemzo_bundle_set_scalar(b, "h", 0.75);
  vemzo_bundle_set_int(b, "LOO", 0);
  vemzo_bundle_set_scalar(b, "trim", 4);
  w = view_buffer(text_buffer("fit\n"), 60, 300, "vemzo: Nadaraya-Watson", ROLE_NADARWAT, b);
  ASSERT_NE(w, nullptr);
  proposed.clear();
  answer("gtk-ok", &proposed);
  click(w, "Add to dataset...");
  pump_events();
  EXPECT_EQ(proposed, "nw_fit");
  v = series_index(dataset, "nw_fit");
  ASSERT_GT(v, 0);
  for (int t = 0; t < n; t++) {
    EXPECT_DOUBLE_EQ(dataset->values[v][t], 0.5 * t);
  }
  EXPECT_STREQ(series_get_label(dataset, v), "nadarwat(x2, x1, 0.75, 0, 4)");
  EXPECT_NE(log_text().find("nw_fit = nadarwat(x2, x1, 0.75)\n"), std::string::npos) << log_text();

  drop_loaded(d);
}

// The ARIMA lag-selection window holds its table, so that "Add as matrix..." can keep it: the
// same numbers the lag-selection routine gives when called on its own.
TEST_F(ToolbarActions, ArimaLagSelectionWindowHoldsItsTable) {
  ASSERT_EQ(libvemzo_init(), 0); // the lag selection is a plug-in the library registers
  std::string text = "obs,y\n";  // annual data from 1950
  double y = 0;
  for (int t = 0; t < 60; t++) {
    // an AR(1) with a fixed, bounded disturbance pattern
    y = 0.6 * y + std::sin(1.7 * t) + 0.3 * std::cos(0.9 * t * t);
    text += std::to_string(1950 + t) + "," + std::to_string(y) + "\n";
  }
  Dataset *d = load_csv("lagsel", text);
  ASSERT_NE(d, nullptr);
  lib_command_strcpy("arima 1 0 1 ; y --lagselect");
  {
    DialogAnswerer boxes(true, true);
    EXPECT_EQ(real_do_model(CMD_ARIMA), 0);
    pump_events();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  }
  ViewerWindow *w = last_viewer_with_role(ROLE_ALAGSEL);
  ASSERT_NE(w, nullptr);
  auto *table = static_cast<const Matrix *>(w->data);
  ASSERT_NE(table, nullptr);
  using SelectFn =
      int (*)(const int *, const int *, Dataset *, OptionFlags, PrintBuffer *, Matrix **);
  auto fn = reinterpret_cast<SelectFn>(get_plugin_function("gui_arma_select"));
  ASSERT_NE(fn, nullptr);
  const int list[] = {1, series_index(dataset, "y")};
  const int pdq[] = {3, 1, 0, 1};
  Matrix *alone = nullptr;
  ASSERT_EQ(fn(list, pdq, dataset, 0, nullptr, &alone), 0);
  ASSERT_NE(alone, nullptr);
  ASSERT_EQ(table->rows, alone->rows);
  ASSERT_EQ(table->cols, alone->cols);
  EXPECT_EQ(table->rows, 4); // (p, q) from (0, 0) to (1, 1)
  for (int k = 0; k < table->rows * table->cols; k++) {
    EXPECT_DOUBLE_EQ(table->val[k], alone->val[k]) << k;
  }
  vemzo_matrix_free(alone);
  EXPECT_EQ(arima_lagselect_take_table(), nullptr); // the window took it
  drop_loaded(d);
}
