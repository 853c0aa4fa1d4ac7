// Formulas typed into the "Define new variable" dialog and the lines that run them: the
// decimal-comma rewrite, the error texts that combine the library's message with the
// generator's diagnosis, a formula and a bare name typed in the real dialog under Xvfb, and a
// range dummy made over every observation while a sub-sample is active.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "data/ssheet.h"
#include "commands/callbacks.h"
#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/editdlg.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/commands/quarterly_data.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

namespace {

// The numeric locale of the user switched to one that writes a decimal comma for the life of
// the instance (the test is skipped where the machine has no such locale).
struct CommaLocale {
  std::string saved;
  bool ok = false;
  CommaLocale() {
    const char *cur = setlocale(LC_NUMERIC, nullptr);
    saved = cur != nullptr ? cur : "C";
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (setlocale(LC_NUMERIC, name) != nullptr) {
        ok = true;
        break;
      }
    }
  }
  ~CommaLocale() { setlocale(LC_NUMERIC, saved.c_str()); }
};

std::string rewrite(const char *s) {
  char *r = genr_decimal_comma_rewrite(s);
  std::string out = r;
  g_free(r);
  return out;
}

} // namespace

// A comma becomes a point only where it can be nothing else: at the top level, before a digit.
TEST(GenrDecimalComma, OnlyTopLevelCommasBeforeADigitBecomePoints) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"x = 1,5", "x = 1.5"},
      {"x = 2,5 + 0,25", "x = 2.5 + 0.25"},
      {"y = pow(x,2)", "y = pow(x,2)"},             // arguments of a call
      {"s = \"1,5\"", "s = \"1,5\""},               // inside a string
      {"m = {1,2;3,4}", "m = {1,2;3,4}"},           // a matrix
      {"z = v[1,2]", "z = v[1,2]"},                 // an index
      {"x = 1, 5", "x = 1, 5"},                     // followed by a blank
      {"y = pow(x,2) * 1,5", "y = pow(x,2) * 1.5"}, // depth back at zero after the call
      {"s = \"a)\" + 0,5", "s = \"a)\" + 0.5"},     // a bracket in a string counts for nothing
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rewrite(c.in), c.out) << c.in;
  }
}

// The entry's text: blanks skipped, nothing for blank input, and the rewrite only in a locale
// that writes a comma.
TEST(GenrDecimalComma, EntryTextFollowsTheUserLocale) {
  ASSERT_TRUE(test_gtk_init());
  GtkWidget *entry = gtk_entry_new();
  g_object_ref_sink(entry);
  auto text_of_entry = [&](const char *typed) {
    gtk_entry_set_text(GTK_ENTRY(entry), typed);
    char *s = get_genr_string(entry, nullptr);
    std::string out = s != nullptr ? s : "<none>";
    g_free(s);
    return out;
  };
  EXPECT_EQ(text_of_entry("   "), "<none>");
  EXPECT_EQ(text_of_entry(""), "<none>");
  EXPECT_EQ(text_of_entry("  x = 1,5"), "x = 1,5"); // a point locale leaves the comma
  {
    CommaLocale de;
    if (!de.ok) {
      g_object_unref(entry);
      GTEST_SKIP() << "no German locale on this machine";
    }
    EXPECT_EQ(text_of_entry("  x = 1,5"), "x = 1.5");
    EXPECT_EQ(text_of_entry("y = pow(x,2)"), "y = pow(x,2)");
  }
  g_object_unref(entry);
}

// The line the main window's dialog runs for what was typed.
TEST(GenrDialogLine, FormulaSpecialWordOrBareName) {
  const struct {
    const char *typed;
    const char *line;
    bool bare;
  } cases[] = {
      {"y = x * 2", "y = x * 2", false},       {"series y = x * 2", "series y = x * 2", false},
      {"scalar s = 3", "scalar s = 3", false}, {"time", "genr time", false},
      {"newvar", "series newvar = NA", true},
  };
  for (const auto &c : cases) {
    bool bare = !c.bare;
    EXPECT_EQ(genr_dialog_line(c.typed, &bare), c.line) << c.typed;
    EXPECT_EQ(bare, c.bare) << c.typed;
  }
}

// The lines the model dialog and a package call dialog run for what was typed.
TEST(GenrDialogLine, SelectorAndCallDialogForms) {
  const struct {
    const char *typed;
    const char *line;
  } selector[] = {
      {"series y = x * 2", "series y = x * 2"},
      {"y = x * 2", "series y = x * 2"},
      {"time", "genr time"},
      {"time = 4", "series time = 4"}, // an "=" makes it a formula, not the special word
  };
  for (const auto &c : selector) {
    EXPECT_EQ(genr_selector_line(c.typed), c.line) << c.typed;
  }
  const struct {
    const char *typed;
    int ptype;
    const char *line;
  } fncall[] = {
      {"u = x + 1", TYPE_SERIES, "series u = x + 1"},
      {"  series u = x + 1", TYPE_SERIES, "series u = x + 1"},
      {"seriesx = 1", TYPE_SERIES, "series seriesx = 1"}, // the word, not a prefix
      {"k = 3", TYPE_SCALAR, "scalar k = 3"},
      {"scalar k = 3", TYPE_SCALAR, "scalar k = 3"},
      {"series u = 1", TYPE_SCALAR, "scalar series u = 1"}, // the core will refuse it
      {"m = I(2)", TYPE_MATRIX, ""},
  };
  for (const auto &c : fncall) {
    EXPECT_EQ(genr_fncall_line(c.typed, c.ptype), c.line) << c.typed;
  }
}

class GenrWindows : public QuarterlyData {
protected:
  void SetUp() override {
    const double x[] = {3, 1, 4, 1, 5, 9, 2, 6};
    ASSERT_NO_FATAL_FAILURE(start_quarterly({{"x", x}}));
  }
  // Types text into the open edit dialog ed and clicks its OK.
  static void type_and_ok(EditDialog *ed, const char *text) {
    ASSERT_NE(ed, nullptr);
    gtk_entry_set_text(GTK_ENTRY(ed->edit), text);
    GtkWidget *ok = find_button(ed->dialog, "gtk-ok");
    ASSERT_NE(ok, nullptr);
    gtk_button_clicked(GTK_BUTTON(ok));
    pump_events();
  }
  // Opens "Define new variable" as the Add menu does, types text and clicks OK.
  void type_in_genr_dialog(const char *text) {
    genr_callback(nullptr, nullptr);
    type_and_ok(open_record(), text);
  }
};

// A formula makes its series, closes the dialog, is logged as typed and marks the data
// modified; an erroneous one keeps the dialog open with the library's reason.
TEST_F(GenrWindows, FormulaTypedInTheDialog) {
  {
    Boxes boxes;
    ASSERT_NO_FATAL_FAILURE(type_in_genr_dialog("  z = x * 2 + 1"));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  ASSERT_GT(id("z"), 0);
  const double x[] = {3, 1, 4, 1, 5, 9, 2, 6};
  for (int t = 0; t < 8; t++) {
    EXPECT_DOUBLE_EQ(at("z", t), 2 * x[t] + 1) << t;
  }
  EXPECT_EQ(open_edit_dialog, nullptr);
  EXPECT_NE(log_text().find("z = x * 2 + 1\n"), std::string::npos) << log_text();
  EXPECT_TRUE(main_window_lists("z"));
  EXPECT_NE(data_status & DATA_MODIFIED, 0);

  Boxes boxes;
  ASSERT_NO_FATAL_FAILURE(type_in_genr_dialog("w = nosuchseries + 1"));
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts[0].find("nosuchseries"), std::string::npos) << boxes.texts[0];
  EXPECT_NE(open_edit_dialog, nullptr); // left open for a correction
  EXPECT_EQ(id("w"), -1);
  EXPECT_EQ(log_text().find("nosuchseries"), std::string::npos);
}

// A bare new name: an all-missing series, logged as a declaration, selected in the list, and
// the data sheet opened on it for its values.
TEST_F(GenrWindows, BareNameMakesAnEmptySeries) {
  Boxes boxes;
  ASSERT_NO_FATAL_FAILURE(type_in_genr_dialog("fresh"));
  ASSERT_GT(id("fresh"), 0);
  for (int t = 0; t < dataset->obs_count; t++) {
    EXPECT_TRUE(std::isnan(at("fresh", t))) << t;
  }
  EXPECT_NE(log_text().find("series fresh = NA\n"), std::string::npos) << log_text();
  EXPECT_EQ(mdata_active_var(), id("fresh"));
  EXPECT_TRUE(boxes.texts.empty());
  GtkWidget *sheet = data_sheet_window();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(dataset_lock_held());
  gtk_widget_destroy(sheet);
  pump_events();
}

// In a comma locale "1,5" typed in the dialog is one and a half.
TEST_F(GenrWindows, DecimalCommaTypedInTheDialog) {
  CommaLocale de;
  if (!de.ok) {
    GTEST_SKIP() << "no German locale on this machine";
  }
  ASSERT_NO_FATAL_FAILURE(type_in_genr_dialog("h = x + 1,5"));
  ASSERT_GT(id("h"), 0);
  EXPECT_DOUBLE_EQ(at("h", 0), 4.5);
  EXPECT_NE(log_text().find("h = x + 1.5\n"), std::string::npos) << log_text();
}

// A scalar made while the icon view is not opened automatically reports the generator's line.
TEST_F(GenrWindows, ScalarReportsWhatWasMade) {
  ASSERT_EQ(find_and_set_rc_var("autoicon", "false"), 0);
  Boxes boxes;
  ASSERT_NO_FATAL_FAILURE(type_in_genr_dialog("scalar s = 0.25"));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("s = 0.25"), std::string::npos) << boxes.texts[0];
  find_and_set_rc_var("autoicon", "true");
}

// The range dummy reaches every observation: outside a plain range and outside the rows a
// condition dropped; the user's sample is the same afterwards.
TEST_F(GenrWindows, RangeDummyOverEveryObservationUnderASubSample) {
  ASSERT_EQ(run("smpl 2000:3 2001:2"), 0) << out();
  ASSERT_EQ(do_range_dummy_genr("series D = obs >= 2 && obs <= 3"), 0);
  EXPECT_EQ(dataset->sample_first, 2);
  EXPECT_EQ(dataset->sample_last, 5);
  const double want[] = {0, 1, 1, 0, 0, 0, 0, 0};
  for (int t = 0; t < 8; t++) {
    EXPECT_EQ(at("D", t), want[t]) << t;
  }
  EXPECT_NE(log_text().find("series D = obs >= 2 && obs <= 3\n"), std::string::npos);

  // by condition: x > 2 keeps observations 1, 3, 5, 6, 8 (1-based)
  ASSERT_EQ(run("smpl --full"), 0) << out();
  ASSERT_EQ(run("smpl x > 2 --restrict"), 0) << out();
  ASSERT_EQ(dataset->obs_count, 5);
  ASSERT_EQ(do_range_dummy_genr("series E = obs == 2"), 0);
  EXPECT_EQ(dataset->obs_count, 5); // still restricted
  EXPECT_TRUE(dataset_is_complex_subsampled(dataset));
  ASSERT_NE(dataset->sample_restriction, nullptr);
  EXPECT_NE(std::string(dataset->sample_restriction).find("x > 2"), std::string::npos)
      << dataset->sample_restriction;
  ASSERT_EQ(run("smpl --full"), 0) << out();
  ASSERT_EQ(dataset->obs_count, 8);
  for (int t = 0; t < 8; t++) {
    EXPECT_EQ(at("E", t), t == 1 ? 1.0 : 0.0) << t; // the dropped second row too
  }
}

// The error box: the library's message alone, the generator's printed diagnosis alone, both
// when they differ, and the decimal-character note for a syntax error in a comma locale.
TEST_F(GenrWindows, ErrorTextsCombineMessageAndDiagnosis) {
  auto shown = [](int err, const char *libmsg, const char *printed) {
    if (libmsg != nullptr) {
      vemzo_errmsg_set(libmsg);
    } else {
      vemzo_error_clear();
    }
    Boxes boxes;
    errmsg_plus(err, printed);
    pump_until([&] { return !boxes.texts.empty(); }, 2000);
    return boxes.texts.empty() ? std::string("<none>") : boxes.texts[0];
  };
  EXPECT_EQ(shown(E_DATA, "bad value", nullptr), "bad value");
  EXPECT_EQ(shown(E_DATA, "bad value", "  \n"), "bad value");
  EXPECT_EQ(shown(E_DATA, "bad value", "bad value\n"), "bad value");
  EXPECT_EQ(shown(E_DATA, "bad value", "> x = 1 +\n  ^ here\n"),
            "bad value\n\n> x = 1 +\n  ^ here");
  {
    CommaLocale de;
    if (!de.ok) {
      GTEST_SKIP() << "no German locale on this machine";
    }
    const std::string note = "Please note: the decimal character must be '.'\nin this context";
    EXPECT_EQ(shown(E_SYNTAX, "syntax error", "x = 1,5,"), "syntax error\n\n" + note);
    EXPECT_EQ(shown(E_DATA, "bad value", "x = 1,5,"), "bad value\n\nx = 1,5,");
  }
}

// The "+" of a call dialog's series or scalar argument: the formula runs as a series or a
// scalar, is logged, and the argument's combo offers the new name, selected; an error keeps
// the formula dialog open and the combo as it was.
TEST_F(GenrWindows, CallDialogArgumentGetsTheNewVariable) {
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkWidget *series_arg = gtk_combo_box_text_new();
  g_object_set_data(G_OBJECT(series_arg), "ptype", GINT_TO_POINTER(TYPE_SERIES));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(series_arg), "x");
  gtk_combo_box_set_active(GTK_COMBO_BOX(series_arg), 0);
  GtkWidget *scalar_arg = gtk_combo_box_text_new();
  g_object_set_data(G_OBJECT(scalar_arg), "ptype", GINT_TO_POINTER(TYPE_SCALAR));
  // a scalar already offered sorts after the new one: the new one is chosen, not the last
  ASSERT_EQ(vemzo_scalar_add("zz", 1), 0);
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(scalar_arg), "zz");
  gtk_combo_box_set_active(GTK_COMBO_BOX(scalar_arg), 0);
  gtk_box_pack_start(GTK_BOX(box), series_arg, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), scalar_arg, FALSE, FALSE, 0);
  gtk_widget_show_all(win);
  auto active = [](GtkWidget *combo) {
    gchar *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string s = t != nullptr ? t : "<none>";
    g_free(t);
    return s;
  };
  auto plus = [&](GtkWidget *arg, const char *title, const char *text) {
    edit_dialog(CMD_GENR, title, "Enter name=formula", "", do_fncall_genr, arg, 0, win);
    type_and_ok(open_record(), text);
  };

  ASSERT_NO_FATAL_FAILURE(plus(series_arg, "add series", "u = x + 1"));
  EXPECT_EQ(open_edit_dialog, nullptr);
  ASSERT_GT(id("u"), 0);
  const double x[] = {3, 1, 4, 1, 5, 9, 2, 6};
  for (int t = 0; t < 8; t++) {
    EXPECT_DOUBLE_EQ(at("u", t), x[t] + 1) << t;
  }
  EXPECT_NE(log_text().find("series u = x + 1\n"), std::string::npos) << log_text();
  EXPECT_EQ(active(series_arg), "u");
  EXPECT_TRUE(main_window_lists("u"));

  {
    Boxes report; // the generator's line about the new scalar
    ASSERT_NO_FATAL_FAILURE(plus(scalar_arg, "add scalar", "k = 2.5"));
  }
  EXPECT_EQ(vemzo_scalar_get_value("k", nullptr), 2.5);
  EXPECT_NE(log_text().find("scalar k = 2.5\n"), std::string::npos) << log_text();
  EXPECT_EQ(active(scalar_arg), "k");
  EXPECT_EQ(
      gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(scalar_arg)), nullptr),
      2);

  Boxes boxes;
  ASSERT_NO_FATAL_FAILURE(plus(series_arg, "add series", "w = nosuchseries * 2"));
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts[0].find("nosuchseries"), std::string::npos) << boxes.texts[0];
  EXPECT_NE(open_edit_dialog, nullptr);
  EXPECT_EQ(active(series_arg), "u");
  EXPECT_EQ(log_text().find("nosuchseries"), std::string::npos);
  gtk_widget_destroy(open_edit_dialog);
  gtk_widget_destroy(win);
  pump_events();
  user_vars_clear();
}
