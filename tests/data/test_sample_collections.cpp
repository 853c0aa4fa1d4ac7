// The program's own sample-data and example-script collections as the
// browsers find and read them: both are titled "Vemzo", come first, and every
// file line of their descriptions files is a row with its third column; in
// the browsers a sample file opens as the dataset and a script read-only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>

#include "commands/cmdstack.h"
#include "commands/exec_callback.h"
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/dataopen.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "data/datafiles.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "tests/windows/viewer_keys.h"
#include "windows/filelists.h"
#include "windows/viewers.h"

namespace {

// Selects the row showing name in list and gives the list the focus.
void choose(GtkWidget *list, const std::string &name) {
  std::vector<std::string> names = list_column_texts(list, 0);
  auto at = std::find(names.begin(), names.end(), name);
  ASSERT_NE(at, names.end()) << name;
  GtkTreePath *p = gtk_tree_path_new_from_indices(static_cast<int>(at - names.begin()), -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), p);
  gtk_tree_path_free(p);
  gtk_widget_grab_focus(list);
}

} // namespace

TEST(OwnCollections, FoundFirstAndEveryLineIsARow) {
  // the build-tree installation folder (the source tree's share/)
  std::string home = vemzo_home();
  destroy_file_collections();
  struct {
    int kind;
    std::string folder, descfile, suffix;
  } kinds[] = {{COLL_DATA, home + "data/vemzo", "descriptions", ".vmd"},
               {COLL_SCRIPTS, home + "scripts/vemzo", "vs_descriptions", ".inp"}};
  for (const auto &k : kinds) {
    ASSERT_GE(build_file_collections(k.kind), 1) << vemzo_errmsg_get();
    const FileCollection &own = file_collections(k.kind).front();
    EXPECT_EQ(own.title, "Vemzo");
    EXPECT_EQ(own.kind, k.kind);
    EXPECT_EQ(own.path, k.folder);
    EXPECT_EQ(own.descfile, k.descfile);

    std::string text;
    ASSERT_TRUE(read_text_file(k.folder + "/" + k.descfile, text));
    std::istringstream in(text);
    std::string line, first;
    std::getline(in, first);
    std::string title;
    EXPECT_TRUE(parse_collection_title(first.c_str(), title));
    EXPECT_EQ(title, "Vemzo");
    int rows = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') {
        continue;
      }
      std::string name, summary, third;
      EXPECT_EQ(parse_description_line(line.c_str(), name, summary, third), 3) << line;
      // names are given without their extension, and the file is there
      EXPECT_EQ(strip_extension(name), name);
      EXPECT_TRUE(g_file_test(full_path(k.folder, name + k.suffix).c_str(), G_FILE_TEST_IS_REGULAR))
          << name;
      EXPECT_FALSE(third.empty()) << name;
      rows++;
    }
    EXPECT_GE(rows, 8);
  }
  destroy_file_collections();
}

TEST(OwnCollections, BrowsersListAndOpenThem) {
  ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
  std::string home = vemzo_home();
  destroy_file_collections();
  set_datapage("Vemzo");
  set_scriptpage("Vemzo");

  display_files(ROLE_DATA_FILES);
  pump_events();
  ViewerWindow *data = last_viewer_with_role(ROLE_DATA_FILES);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(
      list_column_texts(data->listbox, 0),
      (std::vector<std::string>{"macro_q", "prices_m", "growth_panel", "wages", "credit", "doctor",
                                "stocks_d", "trends_a", "houses", "visitors_m", "market"}));
  take_screenshot("vemzo_sample_data");
  ASSERT_NO_FATAL_FAILURE(choose(data->listbox, "wages"));
  EXPECT_TRUE(send_key(data->window, GDK_KEY_Return));
  ASSERT_TRUE(pump_until([] { return (data_status & DATA_LOADED) != 0; }));
  EXPECT_STREQ(datafile, (home + "data/vemzo/wages.vmd").c_str());
  EXPECT_EQ(dataset->obs_count, 1000);
  EXPECT_GT(current_series_index(dataset, "educ"), 0);
  gtk_widget_destroy(data->window);
  pump_events();

  display_files(ROLE_SCRIPT_FILES);
  pump_events();
  ViewerWindow *scripts = last_viewer_with_role(ROLE_SCRIPT_FILES);
  ASSERT_NE(scripts, nullptr);
  std::vector<std::string> names = list_column_texts(scripts->listbox, 0);
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "vs_wages");
  take_screenshot("vemzo_example_scripts");
  ASSERT_NO_FATAL_FAILURE(choose(scripts->listbox, "vs_database"));
  EXPECT_TRUE(send_key(scripts->window, GDK_KEY_Return));
  pump_events();
  ViewerWindow *view = last_viewer_with_role(ROLE_SCRIPT_VIEW);
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(vwin_filename(view), (home + "scripts/vemzo/vs_database.inp").c_str());
  std::string text = window_text(view);
  EXPECT_NE(text.find("\nopen vemzodb.bin\n"), std::string::npos) << text;
  gtk_widget_destroy(vwin_toplevel(view));
  pump_events();
  destroy_file_collections();
}

// Every listed example script also runs to its end inside the GUI program,
// whose own handling of open, data, smpl and the rest it goes through.
TEST(OwnCollections, ExampleScriptsRunInTheProgram) {
  ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
  ASSERT_EQ(library_command_init(), 0);
  libset_set_bool(LIBSET_HALT_ON_ERR, 1);
  set_show_activity_func(gui_show_activity);
  gui_exec_callback_init();
  std::string folder = std::string(vemzo_home()) + "scripts/vemzo";
  std::string text;
  ASSERT_TRUE(read_text_file(folder + "/vs_descriptions", text));
  std::istringstream in(text);
  int runs = 0;
  for (std::string line; std::getline(in, line);) {
    std::string name, summary, third;
    if (parse_description_line(line.c_str(), name, summary, third) == 0) {
      continue;
    }
    // each script starts on data of its own, with nothing left to save
    data_status = 0;
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    std::string path = full_path(folder, name + ".inp");
    int err = execute_script(path.c_str(), nullptr, prn, EXEC_SCRIPT, mdata->window);
    pump_events();
    const char *out = vemzo_print_get_buffer(prn);
    EXPECT_EQ(err, 0) << name << "\n" << (out != nullptr ? out : "");
    vemzo_print_destroy(prn);
    runs++;
  }
  EXPECT_GE(runs, 8);
  // the last script built a quarterly dataset from the database
  EXPECT_EQ(dataset->obs_count, 80);
  EXPECT_EQ(dataset->frequency, 4);
  EXPECT_GT(current_series_index(dataset, "unrate_m"), 0);
  close_all_windows();
  vemzo_hooks_clear();
  free_command_stack();
  library_command_free();
  data_status = 0;
}
