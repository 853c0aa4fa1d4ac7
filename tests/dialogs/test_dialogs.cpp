// The generic radio, check and spin dialogs under Xvfb: how each one ends
// (OK, Cancel, its window closed, refused while another dialog blocks) and
// what the caller's variables hold then, the linked group of checks, the
// caller's extra widget, and the spin rows.
#include "dialogs/dialogs.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/library.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/test_support.h"

namespace {

class GenericDialogs : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(test_gtk_init()); }
  void TearDown() override {
    set_checks_dialog_extra(-1, nullptr);
    while (GtkWidget *d = find_visible_dialog()) {
      gtk_widget_destroy(d);
    }
    pump_events();
  }
};

// A checks dialog of check boxes only, with the linked range cmin..cmax.
int boxes_dialog(const char *title, const char **labels, int n, int *active, int cmin = 0,
                 int cmax = 0) {
  return checks_dialog(title, nullptr, labels, n, active, cmin, cmax, 0, nullptr, nullptr, nullptr,
                       0, 0, 0, nullptr);
}

// Each dialog over the four ways out: its result, and the caller's variables
// written at each toggle (so also after Cancel or a close) but untouched when
// the dialog was refused.
TEST_F(GenericDialogs, EachWayOutGivesTheResultAndLeavesTheBoundVariables) {
  const char *opts[] = {"one", "two", "three"};
  const char *labels[] = {"check a", "check b", "check c", "radio a", "radio b", "radio c"};
  int check = 0, radio = 2, spin = 3;
  int active[3] = {1, 0, 1};

  const DialogCase cases[] = {
      // OK at once gives the default (the third of three)
      {"radio_dialog",
       [&] { return radio_dialog("vemzo: pick", "Pick one", opts, 3, 2, 0, nullptr); }, nullptr, 2,
       [](Leave) {}},
      {"radio_dialog_with_check",
       [&] {
         return radio_dialog_with_check("vemzo: pick", nullptr, opts, 3, 2, 0, &check, "keep it",
                                        nullptr);
       },
       [&](GtkWidget *dlg) {
         gtk_button_clicked(GTK_BUTTON(widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON)[0]));
         gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg)[0]));
       },
       0, [&](Leave how) { EXPECT_EQ(check, how == Leave::Refused ? 0 : 1); }},
      // the radio starts on the caller's choice and keeps it without a click
      {"checks_dialog",
       [&] {
         return checks_dialog("vemzo: options", nullptr, labels, 3, active, 0, 0, 3, &radio, &spin,
                              "order:", 1, 9, 0, nullptr);
       },
       [&](GtkWidget *dlg) {
         auto radios = widgets_of_type(dlg, GTK_TYPE_RADIO_BUTTON);
         EXPECT_TRUE(is_active(radios[2]));
         gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg)[0]));
         gtk_spin_button_set_value(GTK_SPIN_BUTTON(widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)[0]),
                                   6);
       },
       0,
       [&](Leave how) {
         bool refused = how == Leave::Refused;
         EXPECT_EQ(radio, 2);
         EXPECT_EQ(active[0], refused ? 1 : 0);
         EXPECT_EQ(spin, refused ? 3 : 6);
       }},
      {"checks_only_dialog",
       [&] { return checks_only_dialog("vemzo: checks", "tick", labels, 3, active, 0, nullptr); },
       [&](GtkWidget *dlg) { gtk_button_clicked(GTK_BUTTON(plain_checks_of(dlg)[1])); }, 0,
       [&](Leave how) { EXPECT_EQ(active[1], how == Leave::Refused ? 0 : 1); }},
      {"spin_dialog",
       [&] { return spin_dialog("vemzo: lags", nullptr, &spin, "Lag order:", 1, 10, 0, nullptr); },
       [&](GtkWidget *dlg) {
         gtk_spin_button_set_value(GTK_SPIN_BUTTON(widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)[0]),
                                   7);
       },
       0, [&](Leave how) { EXPECT_EQ(spin, how == Leave::Refused ? 3 : 7); }},
  };

  check_each_way_out(cases, [&] {
    check = 0, radio = 2, spin = 3;
    active[0] = 1, active[1] = 0, active[2] = 1;
  });
}

// The group of checks that must keep one on: OK with all of it off warns and
// keeps the dialog, which can then still be closed (-1). A range that is no
// group lets OK through with everything off.
TEST_F(GenericDialogs, LinkedRangeWarnsOnlyForAProperGroup) {
  const char *labels[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6"};
  struct {
    int cmin, cmax;
    bool group;
  } cases[] = {{1, 5, true},  {0, 7, true},  {0, 0, false},
               {4, 2, false}, {2, 8, false}, {-1, 3, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.cmin) + ".." + std::to_string(c.cmax));
    int active[7] = {0, 0, 0, 0, 0, 0, 0};
    MessageCatcher boxes;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          // the warning runs its own loop inside the click
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
          if (!boxes.texts.empty()) {
            EXPECT_TRUE(gtk_widget_get_visible(dlg)) << "the dialog stays after the warning";
            close_by_frame(dlg);
          }
        },
        &timed_out, nullptr, 8000);
    int ret = boxes_dialog("vemzo: models", labels, 7, active, c.cmin, c.cmax);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(boxes.texts, c.group ? std::vector<std::string>{"No model is specified"}
                                   : std::vector<std::string>{});
    EXPECT_EQ(ret, c.group ? DIALOG_CANCELLED : 0);
  }
}

// A group left on passes; the separators frame it.
TEST_F(GenericDialogs, LinkedGroupIsFramedBySeparators) {
  const char *labels[] = {"c0", "c1", "c2", "c3"};
  int active[4] = {1, 0, 1, 0};
  bool timed_out = false;
  std::vector<std::string> order;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
        std::vector<GtkWidget *> all;
        collect_widgets(content, &all);
        for (GtkWidget *w : all) {
          if (GTK_IS_SEPARATOR(w)) {
            order.push_back("--");
          } else if (GTK_IS_CHECK_BUTTON(w)) {
            order.push_back(button_label(w));
          }
        }
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(boxes_dialog("vemzo: models", labels, 4, active, 1, 3), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(order, (std::vector<std::string>{"c0", "--", "c1", "c2", "--", "c3"}));
}

// ---- the caller's extra widget -------------------------------------------------

struct Tracked {
  GtkWidget *w = nullptr;
  bool gone = false;
};

// A caller's widget that tells when it is finalized.
GtkWidget *tracked_widget(Tracked &t, const char *label) {
  t.w = gtk_check_button_new_with_label(label);
  t.gone = false;
  g_object_weak_ref(
      G_OBJECT(t.w), [](gpointer data, GObject *) { static_cast<Tracked *>(data)->gone = true; },
      &t);
  return t.w;
}

bool dialog_holds(GtkWidget *dlg, GtkWidget *w) {
  std::vector<GtkWidget *> all;
  collect_widgets(dlg, &all);
  for (GtkWidget *x : all) {
    if (x == w) {
      return true;
    }
  }
  return false;
}

// The widget follows its check box: packed right after it, sensitive while it
// is ticked; it lives as long as the dialog.
TEST_F(GenericDialogs, ExtraWidgetFollowsItsCheckBox) {
  const char *labels[] = {"ADF test", "KPSS test", "other"};
  int active[3] = {1, 0, 1};
  Tracked t;
  set_checks_dialog_extra(1, tracked_widget(t, "extra"));
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        auto checks = plain_checks_of(dlg);
        ASSERT_EQ(checks.size(), 4u);
        EXPECT_EQ(button_label(checks[1]), "KPSS test");
        EXPECT_EQ(checks[2], t.w) << "packed right after box 1";
        EXPECT_FALSE(gtk_widget_get_sensitive(t.w));
        gtk_button_clicked(GTK_BUTTON(checks[1]));
        EXPECT_TRUE(gtk_widget_get_sensitive(t.w));
        gtk_button_clicked(GTK_BUTTON(checks[1]));
        EXPECT_FALSE(gtk_widget_get_sensitive(t.w));
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  EXPECT_EQ(boxes_dialog("vemzo: unit root", labels, 3, active), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(t.gone);
}

// A registration the next build cannot use (refused while another dialog is
// open, an index beyond its boxes, a dialog of no boxes, or replaced by a
// second registration) is dropped: the widget is freed and never turns up in
// a later, unrelated dialog.
TEST_F(GenericDialogs, ExtraWidgetNotUsedIsDroppedNotCarriedOver) {
  const char *labels[] = {"a", "b"};
  struct Case {
    const char *name;
    std::function<void(int *)> first_build;
  };
  int spin = 2;
  const Case cases[] = {
      {"refused",
       [&](int *active) {
         bool appeared = false;
         int ret = call_while_blocked(
             [&] { return boxes_dialog("vemzo: refused", labels, 2, active); }, &appeared);
         EXPECT_EQ(ret, DIALOG_CANCELLED);
         EXPECT_FALSE(appeared);
       }},
      {"index beyond the boxes",
       [&](int *active) {
         on_next_dialog([](GtkWidget *dlg) { leave_dialog(dlg, Leave::Cancel); });
         boxes_dialog("vemzo: two", labels, 1, active);
       }},
      {"no boxes",
       [&](int *) {
         on_next_dialog([](GtkWidget *dlg) { leave_dialog(dlg, Leave::Cancel); });
         spin_dialog("vemzo: spin", nullptr, &spin, "k:", 1, 5, 0, nullptr);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int active[2] = {1, 1};
    Tracked t;
    set_checks_dialog_extra(1, tracked_widget(t, "stale"));
    c.first_build(active);
    pump_events();
    EXPECT_TRUE(t.gone);

    // the next dialog is built without it
    bool seen_stale = true, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          seen_stale = false;
          for (GtkWidget *b : plain_checks_of(dlg)) {
            seen_stale = seen_stale || button_label(b) == "stale";
          }
          leave_dialog(dlg, Leave::Cancel);
        },
        &timed_out);
    boxes_dialog("vemzo: later", labels, 2, active);
    EXPECT_FALSE(timed_out);
    EXPECT_FALSE(seen_stale);
  }

  // a second registration replaces the first, which is freed
  Tracked first, second;
  set_checks_dialog_extra(0, tracked_widget(first, "first"));
  set_checks_dialog_extra(0, tracked_widget(second, "second"));
  EXPECT_TRUE(first.gone);
  EXPECT_FALSE(second.gone);
  int active[2] = {1, 0};
  bool holds = false, timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        holds = dialog_holds(dlg, second.w);
        leave_dialog(dlg, Leave::Cancel);
      },
      &timed_out);
  boxes_dialog("vemzo: two", labels, 2, active);
  EXPECT_TRUE(holds);
  EXPECT_TRUE(second.gone);
}

// A box whose label names the Perron-Qu variant follows the box before it;
// a greyed one (state -1) stays greyed and unbound.
TEST_F(GenericDialogs, PerronQuBoxFollowsThePreviousOneUnlessGreyed) {
  const char *labels[] = {"test with GLS", "use Perron-Qu lag selection"};
  struct {
    int a0, a1;
    bool start_sensitive, sensitive_after_tick;
  } cases[] = {{0, 0, false, true}, {1, 1, true, false}, {1, -1, false, false}};
  for (const auto &c : cases) {
    int active[2] = {c.a0, c.a1};
    bool start = false, after = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          auto checks = plain_checks_of(dlg);
          start = gtk_widget_get_sensitive(checks[1]);
          gtk_button_clicked(GTK_BUTTON(checks[0]));
          after = gtk_widget_get_sensitive(checks[1]);
          if (after) {
            gtk_button_clicked(GTK_BUTTON(checks[1]));
          }
          leave_dialog(dlg, Leave::Ok);
        },
        &timed_out);
    checks_only_dialog("vemzo: unit root", nullptr, labels, 2, active, 0, nullptr);
    SCOPED_TRACE(std::to_string(c.a0) + "," + std::to_string(c.a1));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(start, c.start_sensitive);
    EXPECT_EQ(after, c.sensitive_after_tick);
    if (c.a1 < 0) {
      EXPECT_EQ(active[1], -1);
    }
  }
}

// ---- spin rows and help ----------------------------------------------------------

// The value the caller gets is the value the spin shows, also for a start
// outside the bounds; Enter in the spin is OK.
TEST_F(GenericDialogs, SpinRowShowsWhatTheCallerGetsAndEnterIsOk) {
  struct {
    int start, shown;
  } cases[] = {{4, 4}, {0, 1}, {50, 10}};
  for (const auto &c : cases) {
    int k = c.start;
    double shown = -1;
    bool timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          GtkWidget *spin = widgets_of_type(dlg, GTK_TYPE_SPIN_BUTTON)[0];
          shown = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
          gtk_widget_activate(spin); // Enter
        },
        &timed_out);
    int ret = spin_dialog("vemzo: lags", nullptr, &k, "Lag order:", 1, 10, 0, nullptr);
    SCOPED_TRACE(c.start);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(k, c.shown);
  }
}

// Help code 0: no Help button; the frequency code: none either; another code:
// a Help button.
TEST_F(GenericDialogs, HelpButtonByHelpCode) {
  const char *opts[] = {"a", "b"};
  struct {
    int hcode;
    bool checks_help, radio_help;
  } cases[] = {{0, false, false}, {CMD_FREQ, false, true}, {CMD_CORRGM, true, true}};
  for (const auto &c : cases) {
    int k = 3;
    bool checks_help = false, radio_help = false, timed_out = false;
    on_next_dialog(
        [&](GtkWidget *dlg) {
          checks_help = find_button(dlg, "gtk-help") != nullptr;
          leave_dialog(dlg, Leave::Cancel);
        },
        &timed_out);
    spin_dialog("vemzo: k", nullptr, &k, "k:", 1, 9, c.hcode, nullptr);
    on_next_dialog(
        [&](GtkWidget *dlg) {
          radio_help = find_button(dlg, "gtk-help") != nullptr;
          leave_dialog(dlg, Leave::Cancel);
        },
        &timed_out);
    radio_dialog(nullptr, nullptr, opts, 2, 0, c.hcode, nullptr);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(checks_help, c.checks_help) << c.hcode;
    EXPECT_EQ(radio_help, c.radio_help) << c.hcode;
  }
}

// An open edit dialog is in the way of the blocking dialogs too: it is
// presented and nothing else opens until it is gone.
TEST_F(GenericDialogs, OpenEditDialogKeepsOthersFromOpening) {
  const char *opts[] = {"a", "b"};
  edit_dialog(CMD_GENR, "vemzo: add var", "Enter formula", "", nullptr, nullptr, 0, nullptr);
  pump_events();
  ASSERT_NE(open_edit_dialog, nullptr);
  int k = 2;
  bool appeared = false;
  // a dialog wrongly opened is noted and closed, so that the test cannot hang
  on_next_dialog(
      [&](GtkWidget *dlg) {
        appeared = true;
        leave_dialog(dlg, Leave::Cancel);
      },
      nullptr, open_edit_dialog, 300);
  EXPECT_EQ(radio_dialog(nullptr, nullptr, opts, 2, 1, 0, nullptr), DIALOG_CANCELLED);
  EXPECT_EQ(spin_dialog(nullptr, nullptr, &k, "k:", 1, 5, 0, nullptr), DIALOG_CANCELLED);
  pump_until([] { return false; }, 400); // the watch above runs out
  EXPECT_FALSE(appeared);
  gtk_widget_destroy(open_edit_dialog);
  pump_events();
  EXPECT_EQ(open_edit_dialog, nullptr);
  on_next_dialog([](GtkWidget *dlg) { leave_dialog(dlg, Leave::Ok); });
  EXPECT_EQ(radio_dialog(nullptr, nullptr, opts, 2, 1, 0, nullptr), 1);
}

// A NULL title gives the default title.
TEST_F(GenericDialogs, DefaultTitle) {
  const char *opts[] = {"a", "b"};
  std::string title;
  on_next_dialog([&](GtkWidget *dlg) {
    title = gtk_window_get_title(GTK_WINDOW(dlg));
    leave_dialog(dlg, Leave::Cancel);
  });
  radio_dialog(nullptr, nullptr, opts, 2, 0, 0, nullptr);
  EXPECT_EQ(title, "vemzo");
}

// A checks dialog with a spin row, radios after the checks and a linked
// group, as a person sees it.
TEST_F(GenericDialogs, ScreenshotOfAChecksDialog) {
  const char *labels[] = {"Show partial autocorrelations", "Use Bartlett standard errors",
                          "Plot the correlogram", "Text output only", "Graph and text"};
  int active[3] = {1, 0, 1};
  int radio = 1, order = 12;
  std::string shot;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        gtk_window_move(GTK_WINDOW(dlg), 40, 40);
        pump_events();
        shot = take_screenshot("checks_dialog");
        leave_dialog(dlg, Leave::Ok);
      },
      &timed_out);
  int ret = checks_dialog("vemzo: correlogram", "Options for the correlogram", labels, 3, active, 0,
                          2, 2, &radio, &order, "Maximum lag:", 1, 40, CMD_CORRGM, nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(radio, 1);
  EXPECT_FALSE(shot.empty());
}

} // namespace
