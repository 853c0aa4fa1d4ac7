// The data-exchange dialogs driven through their widgets under Xvfb (CSV options in a
// decimal-comma locale, copy formats by window role, the questions before a file or pasted
// text is read, a database description, a package file, a DB.NOMICS code, map options), and
// the map options' bundle members and the formats by role without a display.
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <locale.h>

#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/vemzo.h"
#include "dialogs/exchange.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/dbdesc.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

#include "commands/datasave.h"

namespace {

// Labels come out in the order widgets_of_type finds the buttons. The tests compare the whole
// vector, so a radio that is added, dropped or moved in a dialog shows up as a failure.
std::vector<std::string> radio_labels(GtkWidget *dlg) {
  std::vector<std::string> out;
  for (GtkWidget *r : widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)) {
    out.push_back(button_label(r));
  }
  return out;
}

// The match is exact and the first hit wins. In the CSV dialog under a comma locale, "comma (,)"
// labels both a delimiter and a decimal radio, so this finds the delimiter one, which is packed
// first. Returns null when no label matches.
GtkWidget *radio_labelled(GtkWidget *dlg, const std::string &label) {
  for (GtkWidget *r : widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)) {
    if (button_label(r) == label) {
      return r;
    }
  }
  return nullptr;
}

// The labels of the active radios, in packing order.
std::vector<std::string> active_radios(GtkWidget *dlg) {
  std::vector<std::string> out;
  for (GtkWidget *r : widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)) {
    // One radio per group can be active, so a dialog with two groups yields two labels, with the
    // delimiter group's first in the CSV dialog.
    if (is_active(r)) {
      out.push_back(button_label(r));
    }
  }
  return out;
}

// The radio is clicked rather than set, so the dialog's own handlers run as they would for a user.
// The function returns void because ASSERT_NE needs that. A missing label ends this helper but not
// the caller, which carries on with the failure recorded.
void pick(GtkWidget *dlg, const std::string &label) {
  GtkWidget *r = radio_labelled(dlg, label);
  ASSERT_NE(r, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(r));
}

std::string title_of(GtkWidget *dlg) {
  const char *t = gtk_window_get_title(GTK_WINDOW(dlg));
  // An unset title is NULL, and a std::string must not be built from a null pointer.
  return t != nullptr ? t : "";
}

// A dataset read from CSV text (the caller destroys it).
Dataset *dataset_from(const std::string &csv) {
  int err = 0;
  Dataset *d = csv_read_buffer(csv.data(), csv.size(), "test.csv", nullptr, 0, nullptr, &err);
  // This is an EXPECT because a fatal assertion cannot be used in a function that returns a value.
  // After a failed read the caller gets null, with the reader's error code in the failure message.
  EXPECT_NE(d, nullptr) << err;
  return d;
}

// Numbers print with a comma while it lives (this thread only), as under a German desktop.
class CommaLocale {
public:
  CommaLocale() {
    // Just the numeric category is taken from the German locale. newlocale returns 0 when that
    // locale is not installed. The thread's locale is then left alone and ok() reports false.
    loc_ = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (loc_ != static_cast<locale_t>(0)) {
      prev_ = uselocale(loc_);
    }
  }
  ~CommaLocale() {
    if (loc_ != static_cast<locale_t>(0)) {
      // The thread has to go back to its former locale before loc_ is freed, since freeing a
      // locale that is still in use is undefined behaviour.
      uselocale(prev_);
      freelocale(loc_);
    }
  }
  bool ok() const { return loc_ != static_cast<locale_t>(0); }

private:
  locale_t loc_ = static_cast<locale_t>(0);
  locale_t prev_ = static_cast<locale_t>(0);
};

// Fixture for the tests that open dialogs. The dialogs read the globals dataset and data_status
// and write the core's CSV export settings, all of which outlive a single test, so TearDown puts
// them back whatever the test did.
class Exchange : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    saved_ = dataset;
    saved_status_ = data_status;
  }
  void TearDown() override {
    GtkWidget *d = find_visible_dialog();
    // A test that stopped halfway can leave a dialog open, possibly more than one. Events are
    // pumped after each destroy so that the next lookup does not work from a stale state.
    while (d != nullptr) {
      gtk_widget_destroy(d);
      pump_events();
      d = find_visible_dialog();
    }
    close_all_windows();
    // The global is pointed back at the saved dataset before own_ is destroyed, so it does not
    // refer to freed memory at any moment.
    dataset = saved_;
    data_status = saved_status_;
    if (own_ != nullptr) {
      destroy_dataset(own_);
    }
    // These settings go back to fixed values, not to what they were before the test. A test that
    // needs another starting value sets it itself.
    set_data_export_delimiter(',');
    set_data_export_decimal_comma(0);
    set_csv_na_write_string(nullptr);
    set_csv_exclude_obs(0);
  }
  // Takes ownership of d, and TearDown destroys it. A dataset set earlier is not freed here, so a
  // test that calls this repeatedly must destroy own_ between calls. Null stands for "no data
  // open" and sets data_status to 0.
  void use_dataset(Dataset *d) {
    own_ = d;
    dataset = d;
    data_status = d != nullptr ? 1 : 0;
  }
  Dataset *saved_ = nullptr;
  Dataset *own_ = nullptr;
  int saved_status_ = 0;
};

} // namespace

// ---- CSV options -------------------------------------------------------------

TEST_F(Exchange, CsvDelimiterAndDecimalCommaMoveEachOtherInAGermanLocale) {
  CommaLocale de;
  // Without the locale the dialog would have no decimal radios and the radio indices used below
  // would not exist, so the test stops here.
  ASSERT_TRUE(de.ok()) << "the de_DE.UTF-8 locale must be installed (tools/install-deps.sh)";
  struct Case {
    std::vector<std::string> clicks; // delimiter and decimal radios, in order
    std::string delim_shown;         // the delimiter radio active before OK
    char delim;
    char dec;
  } cases[] = {
      {{"decimal:comma (,)"}, "semicolon", ';', ','},
      {{"decimal:comma (,)", "decimal:period (.)"}, "comma (,)", ',', '.'},
      // a period only undoes the semicolon that the comma brought
      {{"decimal:comma (,)", "tab", "decimal:period (.)"}, "tab", '\t', '.'},
      // a comma cannot be both: choosing it as delimiter puts the period back
      {{"decimal:comma (,)", "comma (,)"}, "comma (,)", ',', '.'},
      {{"space", "decimal:comma (,)"}, "semicolon", ';', ','},
  };
  for (const Case &c : cases) {
    // The preset is a tab while the dialog opens on the comma. The check inside the dialog can
    // therefore tell an untouched setting from one written too early.
    set_data_export_delimiter('\t');
    set_data_export_decimal_comma(0);
    std::string shown;
    // Set by the driver when no dialog turns up in time. Checking that it stayed false proves that
    // the callback's expectations were really run.
    bool timed_out = false;
    int ret = run_dialog_as(
        Leave::Ok, [] { return csv_options_dialog(FC_EXPORT_CSV, 15, nullptr); },
        [&](GtkWidget *dlg) {
          auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
          ASSERT_EQ(radios.size(), 6u); // four delimiters, then two decimal points
          EXPECT_EQ(active_radios(dlg), (std::vector<std::string>{"comma (,)", "period (.)"}));
          for (const std::string &k : c.clicks) {
            // The "decimal:" prefix tells the two groups apart, because "comma (,)" occurs in
            // both. For "decimal:comma (,)" the sixth radio is clicked, for "decimal:period (.)"
            // the fifth. A name without the prefix goes to pick, which finds the delimiter radio.
            if (k.rfind("decimal:", 0) == 0) {
              gtk_button_clicked(GTK_BUTTON(k == "decimal:comma (,)" ? radios[5] : radios[4]));
            } else {
              pick(dlg, k);
            }
          }
          // Index 0 is the delimiter group. It is read after the last click and before OK, so it
          // shows what the radios did to each other and not what was stored.
          shown = active_radios(dlg)[0];
          // The loop variable is a reference into cases, so comparing addresses picks out the
          // first case and a single screenshot is taken.
          if (&c == &cases[0]) {
            // The condition is never true, which makes pump_until a plain wait that keeps events
            // flowing until its limit.
            pump_until([] { return false; }, 600); // let the radios' transitions finish
            take_screenshot("csv_options_de");
          }
          // nothing reaches the core before OK
          EXPECT_EQ(get_data_export_delimiter(), '\t');
        },
        &timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(shown, c.delim_shown) << c.clicks.back();
    EXPECT_EQ(get_data_export_delimiter(), c.delim) << c.clicks.back();
    EXPECT_EQ(get_data_export_decpoint(), c.dec) << c.clicks.back();
  }
}

TEST_F(Exchange, CsvOptionsByCodeAndHowTheDialogIsLeft) {
  // the C locale's period: no decimal-point radios
  struct {
    int code;
    const char *title;
    const char *deflt;
    char delim_at_ok;
  } codes[] = {{FC_EXPORT_CSV, "vemzo: data delimiter", "comma (,)", ','},
               {FC_COPY_CSV, "Copy to clipboard", "tab", '\t'}};
  for (const auto &k : codes) {
    for (Leave how : {Leave::Ok, Leave::Cancel, Leave::Close, Leave::Refused}) {
      // A space is the default of neither code, so two things show at once: the preselected radio
      // depends on the code and not on the current setting, and a dialog left without OK changes
      // nothing.
      set_data_export_delimiter(' ');
      // Set to the non-default value, since a dialog that wrongly reset the flag to 0 would
      // otherwise go unnoticed.
      set_csv_exclude_obs(1);
      bool timed_out = false;
      int ret = run_dialog_as(
          how, [&] { return csv_options_dialog(k.code, 15, nullptr); },
          [&](GtkWidget *dlg) {
            EXPECT_EQ(title_of(dlg), k.title);
            EXPECT_EQ(radio_labels(dlg),
                      (std::vector<std::string>{"comma (,)", "space", "tab", "semicolon"}));
            EXPECT_EQ(active_radios(dlg), std::vector<std::string>{k.deflt});
            EXPECT_EQ(find_button(dlg, "gtk-help"), nullptr);
            // a matrix copy has no observations column nor missing values to ask about
            EXPECT_TRUE(plain_checks_of(dlg).empty());
          },
          &timed_out);
      EXPECT_FALSE(timed_out) << leave_name(how);
      // Cancelling, closing the window and being refused all look the same to the caller: -1, with
      // the delimiter still a space.
      EXPECT_EQ(ret, how == Leave::Ok ? 0 : -1) << leave_name(how);
      EXPECT_EQ(get_data_export_delimiter(), how == Leave::Ok ? k.delim_at_ok : ' ')
          << leave_name(how);
      EXPECT_EQ(get_csv_exclude_obs(), 1) << "the flag is carried through unchanged";
    }
  }
}

TEST_F(Exchange, CsvOptionsForSeriesAskAboutObservationsAndMissingValues) {
  // quarterly data with a missing value: both rows
  use_dataset(dataset_from("obs,x,y\n2001:1,1,2\n2001:2,NA,3\n2001:3,4,5\n"));
  // The observations check box is expected because the data are dated. If the reader took the file
  // for undated data, the expectations below would fail for the wrong reason, so the test stops
  // here.
  ASSERT_EQ(dataset->structure, DS_TIME_SERIES);
  struct Case {
    const char *na;
    std::vector<std::string> entries;
    const char *active;
  } cases[] = {
      {"-999", {"NA", ".NaN", "-999", "-9999.0", "?", "."}, "-999"},
      {"missing", {"NA", ".NaN", "-999", "-9999.0", "?", ".", "missing"}, "missing"},
  };
  for (const Case &c : cases) {
    for (Leave how : {Leave::Ok, Leave::Cancel}) {
      // The string in force decides the combo's contents. "-999" is one of the six standard
      // entries and is simply selected, while "missing" is not among them and is appended as a
      // seventh and selected.
      set_csv_na_write_string(c.na);
      set_csv_exclude_obs(0);
      bool timed_out = false;
      int ret = run_dialog_as(
          how, [] { return csv_options_dialog(FC_EXPORT_CSV, CSV_KIND_SERIES, nullptr); },
          [&](GtkWidget *dlg) {
            auto checks = plain_checks_of(dlg);
            ASSERT_EQ(checks.size(), 1u);
            EXPECT_EQ(button_label(checks[0]), "include observations column");
            EXPECT_TRUE(is_active(checks[0]));
            // The box is worded the other way round from the setting: unticking "include" must
            // give an exclude flag of 1, and only after OK.
            gtk_button_clicked(GTK_BUTTON(checks[0]));
            auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
            ASSERT_EQ(combos.size(), 1u);
            GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combos[0]));
            std::vector<std::string> entries;
            GtkTreeIter it;
            // Walks the combo's model to get its entries in order. gtk_tree_model_get hands out a
            // newly allocated string, so it is freed once the vector holds its copy.
            for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
                 ok = gtk_tree_model_iter_next(m, &it)) {
              char *s = nullptr;
              gtk_tree_model_get(m, &it, 0, &s, -1);
              entries.push_back(s);
              g_free(s);
            }
            EXPECT_EQ(entries, c.entries);
            char *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combos[0]));
            EXPECT_STREQ(active, c.active);
            g_free(active);
            // Row 4 is "?" in both lists, since an extra entry goes to the end. Neither case
            // starts from it, so the selection is a real change.
            gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 4);
            EXPECT_STREQ(get_csv_na_write_string(), "?") << "set at the change";
          },
          &timed_out);
      EXPECT_FALSE(timed_out);
      EXPECT_EQ(ret, how == Leave::Ok ? 0 : -1);
      // The two settings differ in when they are written. The missing-value string takes effect as
      // the combo changes and survives Cancel, whereas the observations flag waits for OK.
      EXPECT_STREQ(get_csv_na_write_string(), "?") << "kept after " << leave_name(how);
      EXPECT_EQ(get_csv_exclude_obs(), how == Leave::Ok ? 1 : 0) << leave_name(how);
    }
  }
}

TEST_F(Exchange, CsvOptionsForUndatedCompleteSeriesAskNeither) {
  // The counterpart of the previous test: no observations column and no NA, so neither the check
  // box nor the combo has anything to ask about.
  use_dataset(dataset_from("x,y\n1,2\n3,4\n"));
  bool timed_out = false;
  int ret = run_dialog_as(
      Leave::Ok, [] { return csv_options_dialog(FC_EXPORT_CSV, CSV_KIND_SERIES, nullptr); },
      [&](GtkWidget *dlg) {
        EXPECT_TRUE(plain_checks_of(dlg).empty());
        EXPECT_TRUE(widgets_of_type(dlg, GTK_TYPE_COMBO_BOX).empty());
      },
      &timed_out);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ret, 0);
}

// ---- Copy and save formats -------------------------------------------------------

TEST(CopyFormats, OfferedByWindowRole) {
  using V = std::vector<int>;
  const int RTF = VEMZO_FORMAT_RTF, RTF_TXT = VEMZO_FORMAT_RTF_TXT, TAB = VEMZO_FORMAT_TAB,
            CSV = VEMZO_FORMAT_CSV, PLAIN = VEMZO_FORMAT_PLAIN, TEX = VEMZO_FORMAT_TEX;
  // In the ROLE_MODEL rows, multi set to 1 gives RTF and adds TEX, while 0 gives RTF_TXT and no
  // TEX. In the ROLE_PRINT rows, has_data turns RTF_TXT into RTF and adds TAB and CSV. The order
  // of the codes counts as well.
  struct {
    const char *what;
    int role;
    int has_data;
    int multi;
    V want;
  } cases[] = {
      {"print window without data", ROLE_PRINT, 0, 0, {RTF_TXT, PLAIN}},
      {"print window with data", ROLE_PRINT, 1, 0, {RTF, TAB, CSV, PLAIN}},
      {"series view", ROLE_SERIES_VIEW, 1, 0, {RTF, TAB, CSV, PLAIN}},
      {"model", ROLE_MODEL, 1, 1, {RTF, CSV, PLAIN, TEX}},
      {"model of several quantiles", ROLE_MODEL, 1, 0, {RTF_TXT, CSV, PLAIN}},
      {"summary statistics", ROLE_SUMMARY, 1, 1, {RTF, PLAIN, TEX}},
      {"file view", ROLE_FILE_VIEW, 0, 0, {RTF_TXT, PLAIN}},
  };
  for (const auto &c : cases) {
    int codes[5] = {};
    // The array's capacity is passed along, and the return value says how many entries were
    // filled. The rest stay zero and are left out of the comparison.
    const int n = copy_format_candidates(c.role, c.has_data, c.multi, codes, 5);
    EXPECT_EQ(V(codes, codes + n), c.want) << c.what;
  }
}

TEST_F(Exchange, CopyFormatDialogRemembersTheChoiceByClassOfWindow) {
  ViewerWindow *text = view_buffer(vemzo_print_new_with_buffer(g_strdup("alpha beta\n")), 60, 300,
                                   nullptr, ROLE_PRINT, nullptr);
  ASSERT_NE(text, nullptr);
  pump_events();
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

  // first the default of the plain class, then what was chosen in it
  struct {
    int action;
    const char *label;
    const char *preselected;
    const char *choose;
  } steps[] = {{1, "Copy as:", "plain text", "RTF (MS Word)"},
               {1, "Copy as:", "RTF (MS Word)", "plain text"},
               {1, "Copy as:", "plain text", nullptr}};
  // The steps form a chain, so their order matters: the first finds plain text and picks RTF, the
  // second finds RTF and picks plain text, the third finds plain text again and touches nothing.
  // The first step also relies on no earlier copy in this process having changed the remembered
  // choice.
  for (const auto &s : steps) {
    // Emptied first, so that the text left by the step before cannot satisfy the checks of this
    // one.
    gtk_clipboard_clear(cb);
    bool timed_out = false;
    std::string labels;
    std::vector<std::string> radios, active;
    // The handler has to be set up before the call below, because the dialog blocks until
    // something inside it leaves it. Its labels and radios are copied out here, as the widgets are
    // gone once the call returns.
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_EQ(title_of(dlg), "vemzo: select format");
          labels = dialog_labels(dlg);
          radios = radio_labels(dlg);
          active = active_radios(dlg);
          if (s.choose != nullptr) {
            pick(dlg, s.choose);
          }
          leave_dialog(dlg, Leave::Ok);
        },
        &timed_out);
    copy_format_dialog(text, s.action);
    EXPECT_FALSE(timed_out);
    EXPECT_NE(labels.find(s.label), std::string::npos) << labels;
    EXPECT_EQ(radios, (std::vector<std::string>{"RTF (MS Word)", "plain text"}));
    EXPECT_EQ(active, std::vector<std::string>{s.preselected});
    // RTF goes as an RTF document under its own target, plain text as text
    const bool rtf = s.choose != nullptr && strcmp(s.choose, "RTF (MS Word)") == 0;
    std::string got;
    if (rtf) {
      GtkSelectionData *sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("text/rtf", 0));
      ASSERT_NE(sel, nullptr);
      gint len = 0;
      const guchar *data = gtk_selection_data_get_data_with_length(sel, &len);
      // The length is taken from the selection, so the copy does not depend on a terminating null.
      // It is made before the selection data are freed.
      got.assign(reinterpret_cast<const char *>(data), len);
      gtk_selection_data_free(sel);
      EXPECT_EQ(got.rfind("{\\rtf1", 0), 0u) << got;
    } else {
      char *t = gtk_clipboard_wait_for_text(cb);
      ASSERT_NE(t, nullptr);
      got = t;
      g_free(t);
      // Finding RTF markup here would mean that the document source had been offered as ordinary
      // text.
      EXPECT_EQ(got.find("rtf1"), std::string::npos) << got;
    }
    EXPECT_NE(got.find("alpha beta"), std::string::npos) << got;
  }

  // a window of several formats keeps its own remembered format: only plain text can be
  // given for it now, and the plain class's choice does not leak into it
  ViewerWindow *multi = view_buffer(vemzo_print_new_with_buffer(g_strdup("mean 1\n")), 60, 300,
                                    nullptr, ROLE_SUMMARY, nullptr);
  ASSERT_NE(multi, nullptr);
  pump_events();
  bool timed_out = false;
  std::vector<std::string> radios;
  std::string labels;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        radios = radio_labels(dlg);
        labels = dialog_labels(dlg);
        leave_dialog(dlg, Leave::Cancel);
      },
      &timed_out);
  // Action 2 asks about saving where action 1 asked about copying, with the same choice of
  // formats. The handler cancels, so nothing is written.
  copy_format_dialog(multi, 2);
  EXPECT_FALSE(timed_out);
  EXPECT_NE(labels.find("Save as"), std::string::npos);
  EXPECT_EQ(radios, std::vector<std::string>{"plain text"});

  // refused while another blocking dialog is open
  bool appeared = false;
  // The lambda returns 0 just to give the helper a value. What counts is that appeared stays
  // false, meaning that no second dialog came up.
  call_while_blocked(
      [&] {
        copy_format_dialog(text, 1);
        return 0;
      },
      &appeared);
  EXPECT_FALSE(appeared);
}

// ---- Before a delimited file or pasted text is read --------------------------------

TEST_F(Exchange, CsvOpenDialogResultsAndItsView) {
  const std::string dir = make_test_dir("csvopen");
  const std::string csv = dir + "/data.csv";
  std::string text = "obs,x\r\n";
  // Twelve rows and the header make 13 lines, more than the view shows, so the cut-off can be
  // seen. The CR LF endings are deliberate: the view must show the lines without the CR.
  for (int i = 1; i <= 12; i++) {
    text += "200" + std::to_string(i % 10) + "," + std::to_string(i) + "\r\n";
  }
  ASSERT_TRUE(write_text_file(csv, text));

  // OK returns the index of the active radio, 0 or 1. The third row clicks the second radio and
  // then cancels, which must still give -1 and not 1.
  struct {
    Leave how;
    bool second;
    int want;
  } cases[] = {{Leave::Ok, false, 0},
               {Leave::Ok, true, 1},
               {Leave::Cancel, true, -1},
               {Leave::Close, false, -1},
               {Leave::Refused, false, -1}};
  for (const auto &c : cases) {
    bool timed_out = false;
    int ret = run_dialog_as(
        c.how, [&] { return csv_open_dialog(csv.c_str()); },
        [&](GtkWidget *dlg) {
          auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
          ASSERT_EQ(radios.size(), 2u);
          EXPECT_TRUE(is_active(radios[0]));
          EXPECT_NE(dialog_labels(dlg).find("\"View\": view the first few lines of the file"),
                    std::string::npos);
          if (c.second) {
            gtk_button_clicked(GTK_BUTTON(radios[1]));
          }
        },
        &timed_out);
    EXPECT_FALSE(timed_out) << leave_name(c.how);
    EXPECT_EQ(ret, c.want) << leave_name(c.how);
  }

  // View: the first 8 lines as the reader sees them (no CR), then "...", in a print window
  // over the dialog, which stays open
  bool timed_out = false;
  std::string shown;
  bool transient = false, still_open = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *view = find_button(dlg, "View");
        ASSERT_NE(view, nullptr);
        gtk_button_clicked(GTK_BUTTON(view));
        pump_events();
        // The viewer is looked up and read while the dialog is still up, because its parent window
        // and the dialog's own state can be checked at no later point.
        ViewerWindow *v = window_of_role(ROLE_PRINT);
        ASSERT_NE(v, nullptr);
        shown = window_text(v);
        transient = gtk_window_get_transient_for(GTK_WINDOW(vwin_toplevel(v))) == GTK_WINDOW(dlg);
        still_open = gtk_widget_get_mapped(dlg);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(csv_open_dialog(csv.c_str()), 0);
  EXPECT_FALSE(timed_out);
  std::string want = "obs,x\n";
  // Eight lines are the header and the rows 2001 to 2007. The row for 2008 would be the ninth
  // line, so its absence from the text proves the limit.
  for (int i = 1; i <= 7; i++) {
    want += "200" + std::to_string(i % 10) + "," + std::to_string(i) + "\n";
  }
  EXPECT_EQ(shown.substr(0, want.size()), want);
  // The search starts after the expected lines, so the dots must follow them and cannot be matched
  // earlier.
  EXPECT_NE(shown.find("...", want.size()), std::string::npos) << shown;
  EXPECT_EQ(shown.find("2008"), std::string::npos) << "only 8 lines";
  EXPECT_TRUE(transient);
  EXPECT_TRUE(still_open);

  // a file gone by the time View is pressed: an error box, the dialog stays
  const std::string gone = dir + "/gone.csv";
  ASSERT_TRUE(write_text_file(gone, "a\n1\n"));
  // The catcher must exist before View is pressed, so that the error box is collected in texts and
  // does not wait for a user.
  MessageCatcher boxes;
  timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        // The file is removed from inside the handler because it has to exist when the dialog
        // opens and be gone when View reads it.
        g_remove(gone.c_str());
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "View")));
        pump_until([&] { return !boxes.texts.empty(); });
        still_open = gtk_widget_get_mapped(dlg);
        leave_dialog(dlg, Leave::Cancel);
      },
      &timed_out);
  EXPECT_EQ(csv_open_dialog(gone.c_str()), -1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("gone.csv"), std::string::npos) << boxes.texts[0];
  EXPECT_TRUE(still_open);
}

TEST_F(Exchange, PasteDataDialogOffersAppendOnlyWithSeriesAndKeepsTheOneDialogRule) {
  struct {
    bool data;
    Leave how;
    bool append_clicked;
    int want;
    int append;
  } cases[] = {{true, Leave::Ok, true, 0, 1},        {true, Leave::Ok, false, 0, 0},
               {true, Leave::Cancel, true, -1, 0},   {true, Leave::Close, false, -1, 0},
               {true, Leave::Refused, false, -1, 0}, {false, Leave::Ok, false, 0, 0}};
  for (const auto &c : cases) {
    use_dataset(c.data ? dataset_from("x\n1\n2\n") : nullptr);
    // 7 is neither of the possible results, so it shows that the dialog sets append on each way
    // out, the refused one included. Clicking the append radio and then cancelling must still
    // leave 0.
    int append = 7;
    bool timed_out = false;
    std::vector<std::string> radios;
    int ret = run_dialog_as(
        c.how, [&] { return paste_data_dialog(&append, "x\n1\n"); },
        [&](GtkWidget *dlg) {
          EXPECT_EQ(title_of(dlg), "vemzo: paste data from clipboard");
          radios = radio_labels(dlg);
          if (c.append_clicked) {
            pick(dlg, "Try appending to current dataset");
          }
        },
        &timed_out);
    EXPECT_FALSE(timed_out) << leave_name(c.how);
    EXPECT_EQ(ret, c.want) << leave_name(c.how);
    EXPECT_EQ(append, c.append) << leave_name(c.how);
    // A refused call shows no paste dialog, so there are no radios to count. Otherwise there are
    // two with data open and none without, as there is then nothing to append to.
    if (c.how != Leave::Refused) {
      EXPECT_EQ(radios.size(), c.data ? 2u : 0u);
    }
    // use_dataset does not free the previous dataset, so each round does it here. The global is
    // reset first, and own_ is cleared so that TearDown does not destroy the same dataset again.
    dataset = saved_;
    if (own_ != nullptr) {
      destroy_dataset(own_);
      own_ = nullptr;
    }
  }
}

// ---- Database description ----------------------------------------------------------

TEST_F(Exchange, DatabaseDescriptionEditedAndWrittenBack) {
  const std::string dir = make_test_dir("dbdescdlg");
  const std::string idx = dir + "/macro.idx";
  // Kept apart from the description line, so that the comparison at the end proves that the rest
  // of the index file comes back byte for byte.
  const std::string series = "gdp  Gross domestic product\nQ 1990:1 - 2019:4 n = 120\n";
  ASSERT_TRUE(write_text_file(idx, "# Macro data\n" + series));

  bool timed_out = false;
  std::string shown;
  int max_len = 0;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        EXPECT_EQ(title_of(dlg), "vemzo: database description");
        EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(dlg)));
        EXPECT_EQ(find_button(dlg, "gtk-cancel"), nullptr) << "only an OK button";
        auto entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
        ASSERT_EQ(entries.size(), 1u);
        shown = gtk_entry_get_text(GTK_ENTRY(entries[0]));
        max_len = gtk_entry_get_max_length(GTK_ENTRY(entries[0]));
        gtk_entry_set_text(GTK_ENTRY(entries[0]), "Quarterly macro data");
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  // The dialog is given the .bin name, yet the description is read from and written to the .idx
  // file beside it. The test creates only the .idx file.
  database_description_dialog((dir + "/macro.bin").c_str());
  EXPECT_FALSE(timed_out);
  // The leading "# " belongs to the file format. It is stripped for the entry and put back when
  // the new text is written.
  EXPECT_EQ(shown, "Macro data");
  EXPECT_EQ(max_len, 64);
  std::string got;
  ASSERT_TRUE(read_text_file(idx, got));
  EXPECT_EQ(got, "# Quarterly macro data\n" + series);

  // no description line, or another dialog open: no dialog at all
  ASSERT_TRUE(write_text_file(dir + "/plain.idx", series));
  timed_out = false;
  // Here the timeout is the expected result. Should a dialog appear after all, the handler
  // destroys it so that the call below returns, and timed_out stays false and fails the test.
  on_next_dialog([](GtkWidget *dlg) { gtk_widget_destroy(dlg); }, &timed_out, nullptr, 300);
  database_description_dialog((dir + "/plain.bin").c_str());
  // The call above returns at once without a dialog, so the main loop must be run here for the
  // driver's limit to expire.
  pump_until([&] { return timed_out; }, 1000);
  EXPECT_TRUE(timed_out);
  bool appeared = false;
  call_while_blocked(
      [&] {
        database_description_dialog(idx.c_str());
        return 0;
      },
      &appeared);
  EXPECT_FALSE(appeared);
}

// ---- Package file -----------------------------------------------------------------

TEST_F(Exchange, PackageFileChoicesSayWhatIsNotThereYet) {
  const std::string dir = make_test_dir("vpkopen");
  const std::string vpk = dir + "/mypkg.vpk";
  ASSERT_TRUE(write_text_file(vpk, "<?xml version=\"1.0\"?>\n<vemzo-functions/>\n"));
  struct {
    const char *choice; // NULL: cancel
    const char *box;    // in the message that follows, NULL: none
  } cases[] = {{"view code in this package", "not available yet"},
               {"install this package", "not available yet"},
               {"edit this package", "package editor is not available yet"},
               {nullptr, nullptr}};
  for (const auto &c : cases) {
    // A new catcher for each case, so texts starts empty and a box from one choice is not counted
    // for the next.
    MessageCatcher boxes;
    bool timed_out = false;
    std::vector<std::string> radios;
    std::string labels;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          EXPECT_EQ(title_of(dlg), "vemzo");
          labels = dialog_labels(dlg);
          radios = radio_labels(dlg);
          if (c.choice != nullptr) {
            pick(dlg, c.choice);
          }
          leave_dialog(dlg, c.choice != nullptr ? Leave::Ok : Leave::Cancel);
        },
        &timed_out);
    // The result is 0 for all three choices and for cancel alike, so it tells nothing about what
    // was chosen. The message box is what sets the cases apart.
    EXPECT_EQ(vpk_open_dialog(vpk.c_str()), 0);
    EXPECT_FALSE(timed_out);
    EXPECT_NE(labels.find(vpk), std::string::npos);
    EXPECT_EQ(radios, (std::vector<std::string>{"view code in this package", "install this package",
                                                "edit this package"}));
    if (c.box != nullptr) {
      // The message may arrive after the dialog call has returned, so events are pumped until it
      // has been caught.
      pump_until([&] { return !boxes.texts.empty(); });
      ASSERT_EQ(boxes.texts.size(), 1u) << c.choice;
      EXPECT_NE(boxes.texts[0].find(c.box), std::string::npos) << boxes.texts[0];
    } else {
      pump_events();
      EXPECT_TRUE(boxes.texts.empty());
    }
  }
}

// ---- DB.NOMICS series code ------------------------------------------------------------

TEST_F(Exchange, DbnomicsCodeIsAskedUntilGivenAndPastedWithoutInvisibles) {
  char *code = nullptr;
  bool timed_out = false;
  bool kept_when_empty = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        EXPECT_EQ(title_of(dlg), "vemzo: dbnomics access");
        EXPECT_NE(find_button(dlg, "gtk-help"), nullptr);
        auto entries = widgets_of_type(dlg, GTK_TYPE_ENTRY);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entries[0])), 128);
        leave_dialog(dlg, Leave::Ok); // empty: the dialog stays
        pump_events();
        kept_when_empty = gtk_widget_get_mapped(dlg);
        // a code copied from a web page, with a zero-width space and a word joiner in it
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                               "AMECO/ZUTN/\xe2\x80\x8b"
                               "EA19.1.0.0.0.ZUTN\xe2\x81\xa0",
                               -1);
        // The literal above is split after the first invisible character because a hex escape
        // takes in all hex digits that follow, and the E and A of "EA19" would be read as part of
        // it. The entry is emptied so that it holds the pasted text alone.
        gtk_entry_set_text(GTK_ENTRY(entries[0]), "");
        // Emitting the entry's paste signal takes the same path as a user's paste. Setting the
        // text directly would bypass it.
        g_signal_emit_by_name(entries[0], "paste-clipboard");
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(dbnomics_dialog(&code, nullptr), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(kept_when_empty);
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(code, "AMECO/ZUTN/EA19.1.0.0.0.ZUTN");
  // The code is a newly allocated string that belongs to the caller.
  g_free(code);

  for (Leave how : {Leave::Cancel, Leave::Close, Leave::Refused}) {
    char *untouched = nullptr;
    timed_out = false;
    int ret = run_dialog_as(
        how, [&] { return dbnomics_dialog(&untouched, nullptr); },
        [](GtkWidget *dlg) {
          // A usable code is typed before leaving, so a null result shows that the way out decides
          // and not an empty entry.
          gtk_entry_set_text(GTK_ENTRY(widgets_of_type(dlg, GTK_TYPE_ENTRY)[0]), "X/Y/Z");
        },
        &timed_out);
    EXPECT_FALSE(timed_out) << leave_name(how);
    EXPECT_EQ(ret, -1) << leave_name(how);
    EXPECT_EQ(untouched, nullptr) << leave_name(how);
  }
}

// ---- Map options --------------------------------------------------------------------

TEST(MapOptions, BundleMembersFromTheChoices) {
  Dataset *d = create_new_dataset(3, 4, 0);
  ASSERT_NE(d, nullptr);
  // Series 2 gets a name that the "unemp" rows can look up, which is why they expect the id 2.
  ASSERT_EQ(dataset_rename_series(d, 2, "unemp"), 0);
  struct Case {
    const char *series;
    int palette;
    double width;
    bool has_linewidth;
    double linewidth;
    int series_id;            // after the call, from -5
    const char *palette_name; // NULL: absent
  } cases[] = {
      {nullptr, 2, 1.0, false, 0, -5, nullptr},  // no series list: no series, no palette
      {nullptr, 0, 1.04, false, 0, -5, nullptr}, // rounds to 1: the plot's own width
      {nullptr, 0, 1.06, true, 1.1, -5, nullptr}, {nullptr, 0, 0.0, true, 0.0, -5, nullptr},
      {nullptr, 0, 1.95, true, 2.0, -5, nullptr}, {"none", 3, 0.5, true, 0.5, -5, nullptr},
      {"unemp", 0, 1.0, false, 0, 2, nullptr}, // the default palette is not written
      {"unemp", 1, 1.0, false, 0, 2, "blues"},    {"unemp", 3, 1.0, false, 0, 2, "green-to-red"},
      {"nosuch", 1, 1.0, false, 0, -5, "blues"},
  };
  for (const Case &c : cases) {
    Bundle *b = vemzo_bundle_new();
    // The two flags in the middle are the log scale, on, and the border, off. They have different
    // values so that a mix-up of the two would be caught.
    MapChoices mc{c.series, c.palette, 1, 0, c.width, 650};
    // -5 is no valid series index. If it is still there afterwards, the call did not touch the id,
    // as expected for no list, "none" and an unknown name.
    int id = -5;
    ASSERT_EQ(map_choices_to_bundle(&mc, d, b, &id), 0);
    const std::string what =
        std::string(c.series != nullptr ? c.series : "(no list)") + " " + std::to_string(c.width);
    EXPECT_EQ(id, c.series_id) << what;
    EXPECT_EQ(vemzo_bundle_get_int(b, "border", nullptr), 0) << what;
    EXPECT_EQ(vemzo_bundle_get_int(b, "logscale", nullptr), 1) << what;
    EXPECT_EQ(vemzo_bundle_get_int(b, "height", nullptr), 650) << what;
    // The width is rounded to one decimal before it is compared with 1. So 1.04 becomes 1.0 and
    // leaves no key, 1.06 is stored as 1.1 and 1.95 as 2.0. A width of 0 is a value like the
    // others and is stored.
    EXPECT_EQ(vemzo_bundle_has_key(b, "linewidth") != 0, c.has_linewidth) << what;
    if (c.has_linewidth) {
      EXPECT_NEAR(vemzo_bundle_get_scalar(b, "linewidth", nullptr), c.linewidth, 1e-12) << what;
    }
    const char *pal = vemzo_bundle_get_string(b, "palette");
    // EXPECT_STREQ takes two null pointers as equal, so the rows without a palette check that the
    // key is absent. An unknown series name still gets its palette, unlike "none" or no list.
    EXPECT_STREQ(pal, c.palette_name) << what;
    vemzo_bundle_destroy(b);
  }
  destroy_dataset(d);
}

TEST_F(Exchange, MapOptionsFollowTheSeriesAndRememberTheChoice) {
  use_dataset(dataset_from("gdp,d\n1.5,0\n2.5,1\n3.5,1\n4.5,0\n"));
  const int gdp = current_series_index(dataset, "gdp");
  // The list borrows string literals, and the cast is needed because GList holds non-const
  // pointers. For the same reason g_list_free at the end releases the nodes and not the strings.
  GList *names = nullptr;
  names = g_list_append(names, const_cast<char *>("gdp"));
  names = g_list_append(names, const_cast<char *>("d"));

  struct Sens {
    bool palette, logscale;
    double lower;
  };
  // Widgets are found by position: the first combo is the series and the second the palette, the
  // first check box is the log scale, and the first spin button is the line width. Reordering the
  // dialog's rows would break this.
  auto sens = [](GtkWidget *dlg) {
    auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
    auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
    auto checks = plain_checks_of(dlg);
    GtkAdjustment *adj = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spins[0]));
    return Sens{gtk_widget_is_sensitive(combos[1]) != 0, gtk_widget_is_sensitive(checks[0]) != 0,
                gtk_adjustment_get_lower(adj)};
  };

  // the default index picks the dummy: palette and log scale are greyed; gdp frees them
  Bundle *b = vemzo_bundle_new();
  int id = -5;
  bool timed_out = false;
  Sens on_dummy{}, on_gdp{};
  on_next_dialog(
      [&](GtkWidget *dlg) {
        EXPECT_EQ(title_of(dlg), "vemzo: display map");
        auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
        ASSERT_EQ(combos.size(), 2u);
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combos[0])), 1);
        auto checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(button_label(checks[0]), "Log scale");
        EXPECT_FALSE(is_active(checks[0]));
        EXPECT_TRUE(is_active(checks[1]));
        on_dummy = sens(dlg);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 0);
        // Read straight after the change with no events pumped, so the dialog has to update the
        // greyed rows within the combo's change handler.
        on_gdp = sens(dlg);
        gtk_combo_box_set_active(GTK_COMBO_BOX(combos[1]), 1); // blues
        gtk_button_clicked(GTK_BUTTON(checks[0]));
        auto spins = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON);
        EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spins[0])), 1.0);
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spins[1])), 600);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), 1.5);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(map_options_dialog(names, 1, b, &id), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_FALSE(on_dummy.palette);
  EXPECT_FALSE(on_dummy.logscale);
  EXPECT_DOUBLE_EQ(on_dummy.lower, 0.0);
  EXPECT_TRUE(on_gdp.palette);
  EXPECT_TRUE(on_gdp.logscale);
  EXPECT_EQ(id, gdp);
  EXPECT_STREQ(vemzo_bundle_get_string(b, "palette"), "blues");
  EXPECT_EQ(vemzo_bundle_get_int(b, "logscale", nullptr), 1);
  EXPECT_EQ(vemzo_bundle_get_int(b, "border", nullptr), 1);
  EXPECT_EQ(vemzo_bundle_get_int(b, "height", nullptr), 600);
  EXPECT_NEAR(vemzo_bundle_get_scalar(b, "linewidth", nullptr), 1.5, 1e-12);
  vemzo_bundle_destroy(b);

  // the next dialog starts from gdp and blues whatever the default index; the log scale
  // ticked and then greyed by the dummy is not applied, and the palette goes back to default
  b = vemzo_bundle_new();
  int start_series = -1, start_palette = -1;
  timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
        start_series = gtk_combo_box_get_active(GTK_COMBO_BOX(combos[0]));
        start_palette = gtk_combo_box_get_active(GTK_COMBO_BOX(combos[1]));
        // The box is ticked while gdp is still selected, since switching to the dummy greys it.
        // This builds the state to be tested: ticked but greyed, which must count as off.
        gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg)[0]));
        gtk_combo_box_set_active(GTK_COMBO_BOX(combos[0]), 1);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  // The default index is 1 again, as in the first call, so starting from row 0 can only come from
  // the remembered series.
  EXPECT_EQ(map_options_dialog(names, 1, b, &id), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(start_series, 0);
  EXPECT_EQ(start_palette, 1);
  EXPECT_EQ(id, current_series_index(dataset, "d"));
  EXPECT_FALSE(vemzo_bundle_has_key(b, "palette"));
  EXPECT_EQ(vemzo_bundle_get_int(b, "logscale", nullptr), 0);
  vemzo_bundle_destroy(b);

  // without a series list: "none", greyed rows, the series untouched
  b = vemzo_bundle_new();
  id = -5;
  Sens none{};
  timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto combos = widgets_of_type(dlg, GTK_TYPE_COMBO_BOX);
        char *t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combos[0]));
        EXPECT_STREQ(t, "none");
        g_free(t);
        EXPECT_FALSE(gtk_widget_is_sensitive(combos[0]));
        none = sens(dlg);
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(map_options_dialog(nullptr, 0, b, &id), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_FALSE(none.palette);
  EXPECT_FALSE(none.logscale);
  // The line width may go down to 0 when there is a series to colour the map by, but stops at 0.1
  // without one.
  EXPECT_DOUBLE_EQ(none.lower, 0.1);
  EXPECT_EQ(id, -5);
  // There is no linewidth key, so the width must have been 1 here: the 1.5 set in the first dialog
  // does not carry over to this one.
  EXPECT_EQ(vemzo_bundle_n_keys(b), 3); // border, logscale, height
  vemzo_bundle_destroy(b);

  // Nothing needs clicking, so no callback is given. Leaving without OK must write neither the
  // bundle nor the id, even though the dialog starts with a series and options that OK would have
  // stored.
  for (Leave how : {Leave::Cancel, Leave::Close, Leave::Refused}) {
    b = vemzo_bundle_new();
    id = -5;
    timed_out = false;
    int ret = run_dialog_as(
        how, [&] { return map_options_dialog(names, 0, b, &id); }, nullptr, &timed_out);
    EXPECT_FALSE(timed_out) << leave_name(how);
    EXPECT_EQ(ret, -1) << leave_name(how);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(vemzo_bundle_n_keys(b), 0) << leave_name(how);
    vemzo_bundle_destroy(b);
  }
  g_list_free(names);
}
