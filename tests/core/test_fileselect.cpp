// The file chooser and the recent-file lists: names given the default
// extension, the overwrite question on the name actually written, open-data
// choosers driven as a user would, and the recent data menu.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>

#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/filelists.h"
#include "core/fileselect.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

TEST(FinalName, TheDefaultExtensionIsAddedUnlessTheNameHasIt) {
  struct Case {
    const char *path;
    const char *ext;
    const char *want;
  };
  const Case cases[] = {
      {"/w/test", ".R", "/w/test.R"},
      {"/w/notes.md", ".txt", "/w/notes.md"}, // a real extension is kept for text
      {"/w/a.b", ".vemzo", "/w/a.b.vemzo"},   // but not for other actions
      {"/w/table.csv", ".txt", "/w/table.csv"},
      {"/w/table.2", ".txt", "/w/table.2.txt"}, // a number is no extension
      {"/w/plot.2", ".plt", "/w/plot.2.plt"},
      {"/w/run.inp", ".inp", "/w/run.inp"},
      {"/w/v1.0/out", ".txt", "/w/v1.0/out.txt"}, // a dot in a folder does not count
      {"/w/data", nullptr, "/w/data"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(filesel_final_name(c.path, c.ext), c.want) << c.path;
  }
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_R, nullptr), ".R");
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_SESSION, nullptr), ".vemzo");
  EXPECT_STREQ(get_extension_for_action(FC_SAVE_DATA_AS, nullptr), ".vmd");
  EXPECT_EQ(get_extension_for_action(FC_OPEN_DATA, nullptr), nullptr);
}

class RecentFiles : public ::testing::Test {
protected:
  void SetUp() override { clear_file_lists(); }
  void TearDown() override { clear_file_lists(); }
  static void add(int type, const std::string &p) {
    char buf[FILE_LIST_PATHLEN];
    g_strlcpy(buf, p.c_str(), sizeof buf);
    mkfilelist(type, buf, 0);
  }
  static std::vector<std::string> entries(int type) {
    std::vector<std::string> out;
    for (int i = 0; i < FILE_LIST_SLOTS && *filelist_entry(type, i) != '\0'; i++) {
      out.emplace_back(filelist_entry(type, i));
    }
    return out;
  }
};

TEST_F(RecentFiles, SixMostRecentFirstAndReopeningMovesToTheTop) {
  for (int i = 1; i <= 7; i++) {
    add(FILE_LIST_SCRIPT, "/d/s" + std::to_string(i) + ".inp");
  }
  EXPECT_EQ(entries(FILE_LIST_SCRIPT),
            (std::vector<std::string>{"/d/s7.inp", "/d/s6.inp", "/d/s5.inp", "/d/s4.inp",
                                      "/d/s3.inp", "/d/s2.inp"}));
  add(FILE_LIST_SCRIPT, "/d/s7.inp");
  add(FILE_LIST_SCRIPT, "/d/./s4.inp"); // the same file, written another way
  EXPECT_EQ(entries(FILE_LIST_SCRIPT),
            (std::vector<std::string>{"/d/s4.inp", "/d/s7.inp", "/d/s6.inp", "/d/s5.inp",
                                      "/d/s3.inp", "/d/s2.inp"}));
  // Deleting the third of four keeps the others in order.
  clear_file_lists();
  for (const char *p : {"/d/a", "/d/b", "/d/c", "/d/e"}) {
    add(FILE_LIST_DATA, p);
  }
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, "/d/b"), 1);
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, "/d/zz"), 0);
  EXPECT_EQ(entries(FILE_LIST_DATA), (std::vector<std::string>{"/d/e", "/d/c", "/d/a"}));
  EXPECT_STREQ(filelist_entry(FILE_LIST_DATA, 3), "");
}

TEST_F(RecentFiles, NamesAreComparedCaseSensitivelyOnTheirAbsoluteForm) {
  EXPECT_TRUE(filelist_names_match("/data/gdp.vmd", "/data//sub/../gdp.vmd"));
  EXPECT_FALSE(filelist_names_match("/data/GDP.vmd", "/data/gdp.vmd"));
  EXPECT_FALSE(filelist_names_match("/data/gdp.vmd/", "/data/gdp.vmdx"));
  // A name with no UTF-8 form never matches, not even itself.
  EXPECT_FALSE(filelist_names_match("/data/\xff.vmd", "/data/\xff.vmd"));
  EXPECT_FALSE(filelist_names_match("", ""));

  add(FILE_LIST_DATA, "/data/GDP.vmd");
  add(FILE_LIST_DATA, "/data/gdp.vmd");
  EXPECT_EQ(entries(FILE_LIST_DATA).size(), 2u);

  // A relative name is listed, and copied back, against the current folder.
  char *cwd = g_get_current_dir();
  char buf[FILE_LIST_PATHLEN] = "gdp.vmd";
  mkfilelist(FILE_LIST_DATA, buf, 1);
  std::string want = std::string(cwd) + "/gdp.vmd";
  EXPECT_STREQ(buf, want.c_str());
  EXPECT_EQ(entries(FILE_LIST_DATA)[0], want);
  g_free(cwd);
}

// The last mapped dialog for which want(dialog) holds, or NULL.
GtkWidget *last_mapped_dialog(bool (*want)(GtkWidget *)) {
  GtkWidget *found = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w) && want(w)) {
      found = w;
    }
  }
  g_list_free(tops);
  return found;
}

// A mapped question (any dialog but a file chooser), or NULL.
GtkWidget *visible_question() {
  return last_mapped_dialog([](GtkWidget *w) { return !GTK_IS_FILE_CHOOSER(w); });
}

// The texts of the labels inside w, joined.
void collect_label_text(GtkWidget *w, gpointer data) {
  if (GTK_IS_LABEL(w)) {
    *static_cast<std::string *>(data) += gtk_label_get_text(GTK_LABEL(w));
  }
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), collect_label_text, data);
  }
}

// Reads the next question (its labels into *text), answers it, then runs then.
void answer_next_question(int response, std::string *text, std::function<void()> then = {}) {
  struct Q {
    int response;
    std::string *text;
    std::function<void()> then;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *q = static_cast<Q *>(p);
        GtkWidget *dlg = visible_question();
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        if (q->text != nullptr) {
          collect_label_text(dlg, q->text);
        }
        click_response(dlg, q->response);
        if (q->then) {
          q->then();
        }
        delete q;
        return G_SOURCE_REMOVE;
      },
      new Q{response, text, std::move(then)});
}

// The mapped file chooser while no question is over it, or NULL.
GtkWidget *visible_chooser() {
  if (visible_question() != nullptr) {
    return nullptr;
  }
  return last_mapped_dialog([](GtkWidget *w) { return GTK_IS_FILE_CHOOSER(w) != FALSE; });
}

// Answers the next file chooser: prepare(chooser) chooses, then once the
// chooser reports want as its file (any file when want is empty) the
// response is given.
void drive_next_chooser(std::function<void(GtkFileChooser *)> prepare, const std::string &want,
                        int response, bool *seen) {
  struct D {
    std::function<void(GtkFileChooser *)> prepare;
    std::string want;
    int response;
    bool *seen;
  };
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *d = static_cast<D *>(p);
        GtkWidget *dlg = visible_chooser();
        if (dlg == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        *d->seen = true;
        GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
        d->prepare(fc);
        // The chooser loads the folder before it reports the file.
        std::string want = d->want;
        if (!want.empty()) {
          pump_until([fc, want] {
            char *f = gtk_file_chooser_get_filename(fc);
            bool ok = f != nullptr && want == f;
            g_free(f);
            return ok;
          });
        }
        gtk_dialog_response(GTK_DIALOG(dlg), d->response);
        delete d;
        return G_SOURCE_REMOVE;
      },
      new D{std::move(prepare), want, response, seen});
}

void name_file(const std::string &dir, const std::string &name, const std::string &want,
               bool *seen) {
  drive_next_chooser(
      [dir, name](GtkFileChooser *fc) {
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, name.c_str());
      },
      want, GTK_RESPONSE_ACCEPT, seen);
}

int current_filter_index(GtkFileChooser *fc) {
  GtkFileFilter *f = gtk_file_chooser_get_filter(fc);
  return f == nullptr ? -1 : GPOINTER_TO_INT(g_object_get_data(G_OBJECT(f), "filter-index"));
}

std::vector<std::string> series_names() {
  std::vector<std::string> out;
  for (int i = 0; dataset != nullptr && i < dataset->series_count; i++) {
    out.emplace_back(dataset->series_names[i]);
  }
  return out;
}

// Agrees to every question that comes while it lives (Yes, OK, Accept).
struct AgreeToQuestions {
  guint source;
  AgreeToQuestions() : source(g_timeout_add(20, tick, nullptr)) {}
  ~AgreeToQuestions() { g_source_remove(source); }
  static gboolean tick(gpointer) {
    GtkWidget *dlg = find_visible_dialog();
    if (dlg != nullptr && !GTK_IS_FILE_CHOOSER(dlg)) {
      if (!click_response(dlg, GTK_RESPONSE_CLOSE) && !click_response(dlg, GTK_RESPONSE_YES) &&
          !click_response(dlg, GTK_RESPONSE_ACCEPT) && !click_response(dlg, GTK_RESPONSE_OK)) {
        GtkWidget *b = find_button(dlg, "gtk-ok");
        if (b != nullptr) {
          gtk_button_clicked(GTK_BUTTON(b));
        }
      }
    }
    return G_SOURCE_CONTINUE;
  }
};

class Chooser : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    clear_file_lists();
  }
};

TEST_F(Chooser, OpenDataReadsTheChosenFileAndTheNextChooserKeepsItsFilter) {
  std::string dir = make_test_dir("chooser_open");
  std::string csv = dir + "/prices.csv";
  ASSERT_TRUE(write_text_file(csv, "price,qty\n1.5,10\n2.5,20\n3.5,30\n"));
  bool seen = false;
  drive_next_chooser(
      [csv](GtkFileChooser *fc) {
        // The user picks the CSV filter before choosing the file.
        GSList *filters = gtk_file_chooser_list_filters(fc);
        gtk_file_chooser_set_filter(fc, GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
        g_slist_free(filters);
        gtk_file_chooser_set_filename(fc, csv.c_str());
      },
      csv, GTK_RESPONSE_ACCEPT, &seen);
  // Any question about the CSV's first column or the loaded data is agreed to.
  AgreeToQuestions yes;
  int ret = 0;
  gtk_file_selector(FC_OPEN_DATA, FC_SRC_RESULT, &ret, nullptr, nullptr);
  ASSERT_TRUE(seen);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "price", "qty"}));
  EXPECT_EQ(dataset->obs_count, 3);
  EXPECT_STREQ(datafile, csv.c_str());
  EXPECT_EQ(get_open_filter_index(), 1);

  // The second chooser starts with the CSV filter; cancelling it changes nothing.
  int filter_seen = -1;
  seen = false;
  on_next_dialog([&](GtkWidget *dlg) {
    seen = true;
    filter_seen = current_filter_index(GTK_FILE_CHOOSER(dlg));
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  });
  ret = 0;
  gtk_file_selector(FC_OPEN_DATA, FC_SRC_RESULT, &ret, nullptr, nullptr);
  ASSERT_TRUE(seen);
  EXPECT_EQ(filter_seen, 1);
  EXPECT_EQ(ret, -1);
  EXPECT_STREQ(datafile, csv.c_str());
  EXPECT_EQ(dataset->obs_count, 3);
  take_screenshot("chooser_open_data");
}

TEST_F(Chooser, SavingAnUnnamedScriptAsksForANameAndOverwritesOnlyWhenAllowed) {
  std::string dir = make_test_dir("chooser_save");
  std::string target = dir + "/model.R";
  ASSERT_TRUE(write_text_file(target, "old <- 0\n"));
  ViewerWindow *ed = do_new_script(ROLE_R_EDITOR, "x <- c(1, 2)\r\n", nullptr);
  ASSERT_NE(ed, nullptr);

  // Typed "model": the file written would be model.R, which exists, so the
  // question comes; No returns to the chooser, which is then cancelled.
  bool seen = false;
  std::string question;
  name_file(dir, "model", dir + "/model", &seen);
  bool again = false;
  // Back in the chooser after the No, the user gives up.
  answer_next_question(GTK_RESPONSE_NO, &question, [&again] {
    drive_next_chooser([](GtkFileChooser *) {}, "", GTK_RESPONSE_CANCEL, &again);
  });
  EXPECT_NE(vwin_save_text(ed), 0);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(again);
  EXPECT_NE(question.find("model.R"), std::string::npos) << question;
  std::string text;
  ASSERT_TRUE(read_text_file(target, text));
  EXPECT_EQ(text, "old <- 0\n");
  EXPECT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // Yes: the text goes to model.R (line ends made plain) and the editor works on it.
  seen = false;
  name_file(dir, "model", dir + "/model", &seen);
  answer_next_question(GTK_RESPONSE_ACCEPT, nullptr);
  EXPECT_EQ(vwin_save_text(ed), 0);
  ASSERT_TRUE(read_text_file(target, text));
  EXPECT_EQ(text, "x <- c(1, 2)\n");
  EXPECT_STREQ(vwin_filename(ed), target.c_str());
  EXPECT_FALSE(ed->flags & VWIN_FLAG_CHANGED);
  EXPECT_FALSE(g_file_test((dir + "/model").c_str(), G_FILE_TEST_EXISTS));
  gtk_widget_destroy(vwin_toplevel(ed));
}

TEST_F(Chooser, ANativeScriptSavedUnderANewNameJoinsTheRecentScripts) {
  std::string dir = make_test_dir("chooser_script");
  ViewerWindow *ed = do_new_script(ROLE_SCRIPT_EDITOR, "series y = 1\n", nullptr);
  ASSERT_NE(ed, nullptr);
  bool seen = false;
  name_file(dir, "first", dir + "/first", &seen);
  EXPECT_EQ(vwin_save_text(ed), 0);
  ASSERT_TRUE(seen);
  std::string saved = dir + "/first.inp";
  EXPECT_TRUE(g_file_test(saved.c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_STREQ(scriptfile, saved.c_str());
  EXPECT_STREQ(filelist_entry(FILE_LIST_SCRIPT, 0), saved.c_str());
  gtk_widget_destroy(vwin_toplevel(ed));
}

TEST_F(Chooser, AnActionWithoutItsWorkSaysSoWithoutAChooser) {
  SeenBox box;
  answer_next_box(box);
  int ret = 0;
  gtk_file_selector(FC_SAVE_SESSION, FC_SRC_RESULT, &ret, nullptr, nullptr);
  ASSERT_TRUE(box.seen);
  EXPECT_NE(box.text.find("is not available yet"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("vemzo: save file"), std::string::npos) << box.text;
  EXPECT_EQ(ret, 1);
}

TEST_F(Chooser, TheRecentDataMenuListsAndReopensFiles) {
  std::string dir = make_test_dir("recent_menu");
  std::string a = dir + "/a_first.csv", b = dir + "/b.csv";
  ASSERT_TRUE(write_text_file(a, "u\n1\n2\n"));
  ASSERT_TRUE(write_text_file(b, "v,w\n1,2\n"));
  char buf[FILE_LIST_PATHLEN];
  g_strlcpy(buf, a.c_str(), sizeof buf);
  mkfilelist(FILE_LIST_DATA, buf, 0);
  g_strlcpy(buf, b.c_str(), sizeof buf);
  mkfilelist(FILE_LIST_DATA, buf, 0);
  gtk_ui_manager_ensure_update(mdata->ui);

  GtkWidget *first =
      gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 0");
  GtkWidget *second =
      gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(first)), "1. b.csv");
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(second)), "2. a__first.csv");

  AgreeToQuestions yes;
  gtk_menu_item_activate(GTK_MENU_ITEM(second));
  pump_events();
  EXPECT_EQ(series_names(), (std::vector<std::string>{"const", "u"}));
  EXPECT_STREQ(datafile, a.c_str());

  // Removing an entry takes its item away.
  EXPECT_EQ(delete_from_filelist(FILE_LIST_DATA, b.c_str()), 1);
  gtk_ui_manager_ensure_update(mdata->ui);
  EXPECT_EQ(gtk_ui_manager_get_widget(mdata->ui, "/menubar/File/OpenDataMenu/RecentData/Data 1"),
            nullptr);
  clear_file_lists();
}

} // namespace
