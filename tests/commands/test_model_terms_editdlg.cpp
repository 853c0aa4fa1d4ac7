// The edit dialog under Xvfb, the one that the restrictions, formulas and command blocks are
// typed in: one open at a time, the remembered block per code, templates, the right-click
// keywords, the MLE choices by dataset structure, and the blocking form's cancel flag.
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "tests/support/window_lookup.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"

namespace {

constexpr int CODE_MINIBUF = 243;

GtkWidget *button_labelled(GtkWidget *top, const std::string &label) {
  std::vector<GtkWidget *> all;
  collect_widgets(top, &all);
  for (GtkWidget *w : all) {
    if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr &&
        label == gtk_button_get_label(GTK_BUTTON(w))) {
      return w;
    }
  }
  return nullptr;
}

// The labels of the right-click menu the text offers now.
std::vector<std::string> popup_labels(EditDialog *ed) {
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.button = 3;
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ed->edit)));
  gdk_event_set_device(
      ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(ed->edit))));
  gboolean handled = FALSE;
  g_signal_emit_by_name(ed->edit, "button-press-event", &ev->button, &handled);
  gdk_event_free(ev);
  std::vector<std::string> out;
  if (ed->popup != nullptr) {
    GList *items = gtk_container_get_children(GTK_CONTAINER(ed->popup));
    for (GList *l = items; l != nullptr; l = l->next) {
      out.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
    g_list_free(items);
    gtk_menu_popdown(GTK_MENU(ed->popup));
  }
  return out;
}

// What the OK function saw.
std::string accepted;
void keep_text(GtkWidget *, EditDialog *ed) {
  char *s = edit_dialog_special_get_text(ed);
  accepted = s != nullptr ? s : "";
  if (s != nullptr) { // an empty text has closed the dialog already
    g_free(s);
    edit_dialog_close(ed);
  }
}

class EditDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    saved_ = dataset;
    dataset = nullptr;
  }
  void TearDown() override {
    close_edit_dialogs();
    destroy_dataset(own_);
    dataset = saved_;
  }
  // Forgets any remembered block: an empty OK does that.
  void forget() {
    edit_dialog(CMD_NLS, "nls", "", "", keep_text, nullptr, EDIT_HOOK_TEXT, nullptr);
    EditDialog *ed = open_record();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)), "", -1);
    gtk_button_clicked(GTK_BUTTON(button_labelled(ed->bbox, "gtk-ok")));
    pump_events();
  }
  void use_dataset(int structure) {
    own_ = create_new_dataset(2, 10, 0);
    ASSERT_NE(own_, nullptr);
    own_->structure = structure;
    own_->frequency = structure == DS_TIME_SERIES ? 4 : 1;
    dataset = own_;
  }
  Dataset *saved_ = nullptr;
  Dataset *own_ = nullptr;
};

TEST_F(EditDialogTest, OneAtATimeExceptTheCommandEntry) {
  edit_dialog(CMD_GENR, "add var", "Enter formula", "", nullptr, nullptr, EDIT_HOOK_NAME, nullptr);
  GtkWidget *first = open_edit_dialog;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(first)), "vemzo: add var");
  EXPECT_NE(get_active_edit_name(), nullptr);
  edit_dialog(CMD_NLS, "vemzo: nonlinear least squares", "", "", nullptr, nullptr, EDIT_HOOK_TEXT,
              nullptr);
  EXPECT_EQ(open_edit_dialog, first) << "a second dialog opened";
  edit_dialog(CODE_MINIBUF, "vemzo: command entry", "Type a command:", "", nullptr, nullptr,
              EDIT_HOOK_NONE, nullptr);
  pump_events();
  bool entry_open = false;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    entry_open = entry_open || (t != nullptr && strcmp(t, "vemzo: command entry") == 0 &&
                                gtk_widget_get_visible(GTK_WIDGET(l->data)));
  }
  g_list_free(tops);
  EXPECT_TRUE(entry_open) << "the command entry did not open";
  EXPECT_EQ(open_edit_dialog, first);
  gtk_widget_destroy(first);
  pump_events();
  EXPECT_EQ(open_edit_dialog, nullptr);
  EXPECT_EQ(get_active_edit_name(), nullptr);
}

TEST_F(EditDialogTest, RememberedBlocksTemplatesAndClear) {
  forget();
  edit_dialog(CMD_GMM, "GMM", "GMM: Specify function and orthogonality conditions:", "", nullptr,
              nullptr, EDIT_HOOK_TEXT, nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(text_of(ed),
            "# initializations go here\n\n\ngmm\n  orthog\n  weights\n  params\nend gmm\n");
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit));
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buf, &at, gtk_text_buffer_get_insert(buf));
  EXPECT_EQ(gtk_text_iter_get_line(&at), 1) << "the cursor starts on the second line";
  gtk_widget_destroy(ed->dialog);
  pump_events();

  // an accepted NLS block is offered again for NLS, and for nothing else
  edit_dialog(CMD_NLS, "nls", "NLS:", "", keep_text, nullptr, EDIT_HOOK_TEXT, nullptr);
  ed = open_record();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)),
                           "nls y = b0 + b1*x\nparams b0 b1\nend nls\n", -1);
  gtk_button_clicked(GTK_BUTTON(button_labelled(ed->bbox, "gtk-ok")));
  pump_events();
  EXPECT_EQ(accepted, "nls y = b0 + b1*x\nparams b0 b1\nend nls\n");
  EXPECT_EQ(open_edit_dialog, nullptr);

  edit_dialog(CMD_GMM, "GMM", "", "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
  EXPECT_EQ(text_of(open_record()), "") << "the NLS text is kept for NLS only";
  gtk_widget_destroy(open_edit_dialog);
  pump_events();

  edit_dialog(CMD_NLS, "nls", "NLS:", "", keep_text, nullptr, EDIT_HOOK_TEXT, nullptr);
  ed = open_record();
  EXPECT_EQ(text_of(ed), "nls y = b0 + b1*x\nparams b0 b1\nend nls\n");
  GtkWidget *clear = button_labelled(ed->bbox, "_Clear");
  ASSERT_NE(clear, nullptr);
  take_screenshot("model_terms_edit_dialog_nls");
  gtk_button_clicked(GTK_BUTTON(clear));
  EXPECT_EQ(text_of(ed), "");
  EXPECT_EQ(edit_dialog_saved_text(CMD_NLS), nullptr);
}

TEST_F(EditDialogTest, RightClickKeywordsFollowTheText) {
  forget();
  edit_dialog(CMD_SYSTEM, "system", "Specify simultaneous equations:", "", nullptr, nullptr,
              EDIT_HOOK_TEXT, nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  pump_events();
  EXPECT_EQ(popup_labels(ed), (std::vector<std::string>{"Add equation", "Add identity",
                                                        "Add list of endogenous variables",
                                                        "Add list of instruments"}));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit)),
                           "system\nequation y1 0 x\ninstr 0 x z\nend system\n", -1);
  EXPECT_EQ(popup_labels(ed), (std::vector<std::string>{"Add equation", "Add identity",
                                                        "Add list of endogenous variables"}));
  gtk_widget_destroy(ed->dialog);
  pump_events();
  // restrictions have no shortcuts
  edit_dialog(CMD_RESTRICT, "linear restrictions", "Specify restrictions:", "", nullptr, nullptr,
              EDIT_HOOK_NONE, nullptr);
  EXPECT_TRUE(popup_labels(open_record()).empty());
}

TEST_F(EditDialogTest, StandardErrorChoicesOfMaximumLikelihood) {
  struct Case {
    int structure;
    int entries;
  } cases[] = {{DS_CROSS_SECTION, 3}, {DS_TIME_SERIES, 4}};
  for (const Case &c : cases) {
    use_dataset(c.structure);
    edit_dialog(CMD_MLE, "mle", "MLE:", "", nullptr, nullptr, EDIT_HOOK_TEXT, nullptr);
    EditDialog *ed = open_record();
    ASSERT_NE(ed, nullptr);
    std::vector<GtkWidget *> all;
    collect_widgets(ed->dialog, &all);
    GtkWidget *combo = nullptr;
    for (GtkWidget *w : all) {
      if (GTK_IS_COMBO_BOX(w)) {
        combo = w;
      }
    }
    ASSERT_NE(combo, nullptr);
    GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), c.entries) << c.structure;
    // choosing "Hessian" writes its bit
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
    EXPECT_EQ(edit_dialog_get_opt(ed) & 0x80u, 0x80u);
    gtk_widget_destroy(ed->dialog);
    pump_events();
    dataset = nullptr;
    destroy_dataset(own_);
    own_ = nullptr;
  }
}

TEST_F(EditDialogTest, SystemEstimatorChoiceSetsTheMethodAndTheSwitches) {
  forget();
  edit_dialog(CMD_SYSTEM, "system", "Specify simultaneous equations:", "", nullptr, nullptr,
              EDIT_HOOK_TEXT, nullptr);
  EditDialog *ed = open_record();
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(text_of(ed), "system\n\nend system\n");
  std::vector<GtkWidget *> all;
  collect_widgets(ed->dialog, &all);
  GtkWidget *combo = nullptr, *iterate = nullptr, *verbose = nullptr;
  for (GtkWidget *w : all) {
    if (GTK_IS_COMBO_BOX(w)) {
      combo = w;
    } else if (GTK_IS_CHECK_BUTTON(w)) {
      const char *l = gtk_button_get_label(GTK_BUTTON(w));
      if (l != nullptr && strcmp(l, "Iterated estimation") == 0) {
        iterate = w;
      } else if (l != nullptr && strcmp(l, "Show details of iterations") == 0) {
        verbose = w;
      }
    }
  }
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(iterate, nullptr);
  ASSERT_NE(verbose, nullptr);
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 6) << "methods 0 to 5";
  EXPECT_EQ(edit_dialog_get_opt(ed), 0u) << "SUR first";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(iterate), TRUE);
  EXPECT_TRUE(gtk_widget_get_sensitive(verbose));
  // method 3 (LIML) iterates no more: both switches off and out of reach
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 3);
  EXPECT_EQ(edit_dialog_get_opt(ed), 3u);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(iterate)));
  EXPECT_FALSE(gtk_widget_get_sensitive(iterate));
  EXPECT_FALSE(gtk_widget_get_sensitive(verbose));
  // FIML (2) is iterated by its nature
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(iterate)));
  EXPECT_FALSE(gtk_widget_get_sensitive(iterate));
  EXPECT_EQ(edit_dialog_get_opt(ed), 2u | 0x80000u);
  take_screenshot("model_terms_edit_dialog_system");
}

void accept_entry(GtkWidget *, EditDialog *ed) {
  const char *s = edit_dialog_get_text(ed);
  if (s != nullptr) {
    accepted = s;
    edit_dialog_close(ed);
  }
}

TEST_F(EditDialogTest, BlockingFormReportsOkAndClose) {
  int cancel = -1;
  // closed by its frame: the flag stays at 1
  on_next_dialog([](GtkWidget *dlg) { close_by_frame(dlg); });
  blocking_edit_dialog(CMD_GENR, "name", "Enter a name", "x", accept_entry, nullptr, EDIT_HOOK_NONE,
                       nullptr, &cancel);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(open_edit_dialog, nullptr);
  // OK with a text: 0, and the OK function saw the text
  accepted.clear();
  on_next_dialog([](GtkWidget *dlg) {
    EditDialog *ed = static_cast<EditDialog *>(g_object_get_data(G_OBJECT(dlg), "editdlg"));
    gtk_entry_set_text(GTK_ENTRY(ed->edit), "newname");
    gtk_button_clicked(GTK_BUTTON(button_labelled(ed->bbox, "gtk-ok")));
  });
  blocking_edit_dialog(CMD_GENR, "name", "Enter a name", "x", accept_entry, nullptr, EDIT_HOOK_NONE,
                       nullptr, &cancel);
  EXPECT_EQ(cancel, 0);
  EXPECT_EQ(accepted, "newname");
}

} // namespace
