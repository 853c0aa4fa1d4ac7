// Dialog helpers: the one blocking dialog and its nested loop, modality over
// the main window, option widgets bound to an OptionFlags word, radio dialogs.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "dialogs/dialogs.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

namespace {

// The tests share process-wide state: current_dialog, the modal count, the plugin flag and, once a
// test has built it, the main window. So each one leaves no dialog, modal count or flag behind for
// the next.
class DlgUtils : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no widget is made without a
    // display.
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
  }
};

// A main window for the tests that need one (built once per process).
ViewerWindow *ensure_main_window() {
  // The window outlives the test that builds it, and later calls return the same one. EXPECT is
  // used because ASSERT needs a function returning void, so callers test the result for null
  // themselves.
  if (mdata == nullptr) {
    EXPECT_EQ(vemzo_make_main_window(), 0);
    pump_until([] { return mdata != nullptr && gtk_widget_get_mapped(mdata->window); });
  }
  return mdata;
}

// One bit each, so a bit wrongly kept or dropped changes the whole word: OPT_A | OPT_D is 9, OPT_B
// | OPT_C is 6.
constexpr OptionFlags OPT_A = 1u << 0;
constexpr OptionFlags OPT_B = 1u << 1;
constexpr OptionFlags OPT_C = 1u << 2;
constexpr OptionFlags OPT_D = 1u << 3;

} // namespace

TEST_F(DlgUtils, BlockingDialogRunsUntilDestroyedAndIsTheOnlyOne) {
  // A blocking dialog is registered as current_dialog on creation, before it is shown.
  GtkWidget *d = vemzo_dialog_new("vemzo: test", nullptr, DLG_BLOCKING);
  GtkWidget *cancel = cancel_delete_button(gtk_dialog_get_action_area(GTK_DIALOG(d)), d);
  EXPECT_EQ(current_dialog, d);

  // Starting values that the expected results differ from: -1 is no answer of maybe_raise_dialog
  // here, and 0 would be a valid choice from radio_dialog, so the -1 expected later must come from
  // the refusal.
  int raised_while_open = -1;
  int second_dialog = 0;
  bool timed_out = false;
  // Must be registered before the dialog is shown, since showing blocks this function. The
  // callback runs inside the nested loop, so the locals it captures by reference are still alive.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        raised_while_open = maybe_raise_dialog();
        // A second blocking dialog is refused while this one is open.
        const char *opts[] = {"one", "two"};
        second_dialog = radio_dialog("vemzo: second", nullptr, opts, 2, 0, 0, nullptr);
        EXPECT_EQ(dlg, d);
        // Destroys d, which ends the nested loop and lets the show call below return.
        gtk_button_clicked(GTK_BUTTON(cancel));
      },
      &timed_out);

  gtk_widget_show_all(d); // returns only once the dialog is gone
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(raised_while_open, 1);
  EXPECT_EQ(second_dialog, -1);
  EXPECT_EQ(current_dialog, nullptr);
  EXPECT_EQ(maybe_raise_dialog(), 0);
}

TEST_F(DlgUtils, PluginDialogBlocksOthers) {
  // No widget is involved: the flag alone makes maybe_raise_dialog answer 1. It has to be put back
  // to FALSE, or later tests would find a dialog reported as open.
  set_plugin_dialog_open(TRUE);
  EXPECT_EQ(maybe_raise_dialog(), 1);
  set_plugin_dialog_open(FALSE);
  EXPECT_EQ(maybe_raise_dialog(), 0);
}

TEST_F(DlgUtils, DestroyingAnUnshownBlockingDialogLeavesTheMainLoopRunning) {
  bool loop_still_running = false;
  // The dialog is made and destroyed from within gtk_main, so there is an outer loop that its
  // destruction could stop by mistake. Never shown, it has started no nested loop of its own to
  // quit.
  g_idle_add_once(
      [](gpointer) {
        GtkWidget *d = vemzo_dialog_new(nullptr, nullptr, DLG_BLOCKING);
        gtk_widget_destroy(d);
      },
      nullptr);
  // Only this timer should end the loop. If destroying the dialog quit it first, gtk_main would
  // return before 200 ms and the flag would still be false.
  g_timeout_add_once(
      200,
      [](gpointer p) {
        *static_cast<bool *>(p) = true;
        gtk_main_quit();
      },
      &loop_still_running);
  gtk_main();
  EXPECT_TRUE(loop_still_running);
  EXPECT_EQ(current_dialog, nullptr);
}

TEST_F(DlgUtils, DialogTitleParentAndFlags) {
  GtkWidget *d = vemzo_dialog_new(nullptr, nullptr, DLG_MODAL | DLG_QUASI_MODAL);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "vemzo");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d))); // modal wins over quasi-modal
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(d)));
  gtk_widget_realize(d);
  // Whether a main window exists depends on which tests ran earlier in the process, so the check
  // applies only without one.
  if (mdata == nullptr) {
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), nullptr);
  }
  gtk_widget_destroy(d);

  GtkWidget *u = vemzo_dialog_new("hidden title", nullptr, DLG_UNDECORATED | DLG_RESIZABLE);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(u)));
  // Undecorated dialogs drop the title given and do not fall back to "vemzo" either.
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(u)), nullptr);
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(u)));
  gtk_widget_destroy(u);
}

TEST_F(DlgUtils, MainWindowInsensitiveUntilEveryModalWindowIsClosed) {
  ViewerWindow *main = ensure_main_window();
  ASSERT_NE(main, nullptr);
  GtkWidget *a = vemzo_dialog_new("a", nullptr, DLG_MODAL);
  EXPECT_FALSE(gtk_widget_get_sensitive(main->window));
  GtkWidget *b = vemzo_dialog_new("b", nullptr, DLG_QUASI_MODAL);
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(b)));
  // The count, not GTK's own modality, governs the main window: b is not GTK-modal yet counts. It
  // goes 2, 1, 0 as a and b are destroyed, and sensitivity returns only at 0.
  EXPECT_EQ(vemzo_modal_count(), 2);
  gtk_widget_destroy(a);
  EXPECT_FALSE(gtk_widget_get_sensitive(main->window));
  gtk_widget_destroy(b);
  EXPECT_TRUE(gtk_widget_get_sensitive(main->window));
  EXPECT_EQ(vemzo_modal_count(), 0);

  // Over an existing main window a dialog is transient for it.
  GtkWidget *c = vemzo_dialog_new("c", nullptr, 0);
  gtk_widget_realize(c);
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(c))), main->window);
  gtk_widget_destroy(c);
}

TEST_F(DlgUtils, OptionsComboSetsItsDefaultAtOnceAndHonoursTheMask) {
  const OptionFlags vals[] = {OPT_A, OPT_B, OPT_C, OPT_D};
  const char *strs[] = {"first", "second", "third", "fourth", nullptr};

  // Starts at 9. Default position 2 must give exactly 4, so choosing an entry clears the bits of
  // the other entries as well as setting its own. The combo writes through the pointer, so opt has
  // to outlive it.
  OptionFlags opt = OPT_A | OPT_D;
  ComboOptions co{&opt, vals, strs};
  GtkWidget *combo = vemzo_opts_combo(&co, 2);
  // A new widget has a floating reference and no container here takes it, so the test sinks it and
  // drops it itself at the end.
  g_object_ref_sink(combo);
  EXPECT_EQ(opt, OPT_C); // before the user touches it
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  EXPECT_EQ(opt, OPT_A);
  g_object_unref(combo);

  // Entry 1 masked: entries 0, 2, 3 are shown; default position 1 is entry 2.
  int mask[] = {1, 1};
  OptionFlags opt2 = 0;
  ComboOptions co2{&opt2, vals, strs};
  GtkWidget *masked = vemzo_opts_combo_masked(&co2, 1, mask);
  g_object_ref_sink(masked);
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(masked));
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 3);
  char *active = combo_box_get_active_text(masked);
  EXPECT_STREQ(active, "third");
  g_free(active);
  EXPECT_EQ(opt2, OPT_C);
  // Positions count shown entries only: shown position 2 is entry 3 of the arrays, hence OPT_D.
  gtk_combo_box_set_active(GTK_COMBO_BOX(masked), 2);
  EXPECT_EQ(opt2, OPT_D);
  g_object_unref(masked);
}

TEST_F(DlgUtils, OptionCheckButtonsAndSensitivity) {
  OptionFlags opt = 0;
  // The word goes 0, 2 (b on), 2 (s on, its bit already clear), 6 (s off sets it), 4 (b off). Each
  // button must touch only its own bit.
  GtkWidget *b = vemzo_option_check_button("robust", &opt, OPT_B);
  GtkWidget *s = vemzo_option_check_button_switched("plain", &opt, OPT_C);
  GtkWidget *dep = gtk_entry_new();
  g_object_ref_sink(b);
  g_object_ref_sink(s);
  g_object_ref_sink(dep);
  sensitize_conditional_on(dep, b);

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
  EXPECT_EQ(opt, OPT_B);
  EXPECT_TRUE(gtk_widget_get_sensitive(dep));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s), TRUE); // active clears its bit
  EXPECT_EQ(opt, OPT_B);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s), FALSE);
  EXPECT_EQ(opt, OPT_B | OPT_C);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), FALSE);
  EXPECT_EQ(opt, OPT_C);
  EXPECT_FALSE(gtk_widget_get_sensitive(dep));

  g_object_unref(b);
  g_object_unref(s);
  g_object_unref(dep);
}

TEST_F(DlgUtils, ValidatingOkButtonWritesTheValueOrZero) {
  GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  g_object_ref_sink(box);
  // 99 is neither expected result, so both 7 and 0 prove that the click wrote through the pointer.
  int ret = 99;
  int val = 7;
  GtkWidget *ok = ok_validate_button(box, &ret, &val);
  gtk_button_clicked(GTK_BUTTON(ok));
  EXPECT_EQ(ret, 7);
  int ret2 = 99;
  GtkWidget *ok2 = ok_validate_button(box, &ret2, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok2));
  EXPECT_EQ(ret2, 0);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "gtk-ok");
  g_object_unref(box);
}

TEST_F(DlgUtils, EntryTextTrimmed) {
  GtkWidget *e = gtk_entry_new();
  g_object_ref_sink(e);
  gtk_entry_set_text(GTK_ENTRY(e), "   two words  ");
  char *t = entry_box_get_trimmed_text(e);
  EXPECT_STREQ(t, "two words");
  g_free(t);
  gtk_entry_set_text(GTK_ENTRY(e), "    ");
  // Blank input gives null rather than an empty string, so callers have to test for null.
  // Otherwise the text is a new string that the caller frees, with inner spaces kept.
  EXPECT_EQ(entry_box_get_trimmed_text(e), nullptr);
  g_object_unref(e);
}

// The answer is the index of the chosen option, so 0 is a real choice; cancelling and closing the
// frame both give -1.
TEST_F(DlgUtils, RadioDialogAnsweredOkCancelAndClosed) {
  const char *opts[] = {"multiple time series object", "data frame"};
  struct Case {
    const char *name;
    std::function<void(GtkWidget *)> act;
    int expect;
  } cases[] = {
      {"second choice, OK",
       [](GtkWidget *d) {
         gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(find_button(d, "data frame")), TRUE);
         gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-ok")));
       },
       1},
      {"default, OK",
       [](GtkWidget *d) { gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-ok"))); }, 0},
      {"cancel", [](GtkWidget *d) { gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-cancel"))); },
       -1},
      {"closed", close_by_frame, -1},
  };
  for (const auto &c : cases) {
    bool timed_out = false;
    bool was_current = false;
    auto act = c.act;
    // Registered anew for each case, before radio_dialog blocks. The callback finds the dialog's
    // buttons by label and ends it.
    on_next_dialog(
        [&](GtkWidget *d) {
          was_current = (d == current_dialog);
          act(d);
        },
        &timed_out);
    int ret = radio_dialog("Send data as", nullptr, opts, 2, 0, 0, nullptr);
    ASSERT_FALSE(timed_out) << c.name;
    EXPECT_TRUE(was_current) << c.name;
    EXPECT_EQ(ret, c.expect) << c.name;
    EXPECT_EQ(current_dialog, nullptr) << c.name;
  }
}
