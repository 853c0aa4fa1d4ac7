// Session files: the index written and read back with hostile names and
// files that lie outside the session folder; a whole session (models, a VAR,
// a graph, a text, notes, a matrix, a bundle, a sub-sample) saved, then
// opened by a fresh start of this program; a save that cannot write a member
// failing; two sessions of one name never sharing a folder; the bundle form;
// graphs, texts and bundles saved from their windows, matrices and bundles of
// script lines gaining and losing icons, copies, and the icon view held back
// while a script waits for output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vemzo/estimators.h>
#include <vemzo/command.h>
#include <vemzo/modelsummary.h>
#include <vemzo/print.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/matrix.h>
#include <vemzo/model.h>
#include <vemzo/libset.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/sample.h>
#include <vemzo/session_files.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/settings.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/iconview.h"
#include "models/modeltab.h"
#include "models/modelwin.h"
#include "models/session.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/commands/console_lines.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/edit_dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/models/iconview_window.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// ---- The index ----------------------------------------------------------------------

TEST(SessionIndex, HostileNamesAndTextsReadBackAsWritten) {
  // Every string here carries something XML treats specially: quotes, ampersands, angle brackets,
  // "]]>" and closing tags such as "</session-text>". The brace lists follow the field order of
  // the entries: name, file name, type, then the table position for a model or two flags for a
  // graph.
  SessionIndex idx;
  idx.datafile = "prices & <costs>.vmd";
  idx.have_sample = true;
  idx.t1 = 3;
  idx.t2 = 17;
  idx.models.push_back({"a\"b'<c>&d", "model.1", 1, 2});
  idx.models.push_back({"tab\there\nline", "model.2", 3, 0});
  // The literal is split after \x9c because a hex escape takes in as many hex digits as follow it.
  // The "b" and "e" of the next word would otherwise become part of the byte.
  idx.models.push_back({"\xc3\x9c"
                        "berblick \xe2\x82\xac",
                        "model.3", 2, 0});
  idx.graphs.push_back({"{braces} \\back", "graph.4", 12, true, true});
  idx.graphs.push_back({"]]> -->", "graph.9", 13, false, false});
  // The text holds an entity that is already escaped, leading blanks, a newline and a tab. "&amp;"
  // has to come back as those five characters, not as a bare "&", so the writer must escape the
  // ampersand again.
  idx.texts.push_back({"</session-text>", "line one\n  <b>&amp;</b>\n\tend"});
  idx.have_notes = true;
  idx.notes = "Notes with </notes> and \"quotes\" and \xc3\xa9";
  idx.show_notes = true;

  std::string dir = make_test_dir("index");
  std::string path = dir + "/session.xml";
  ASSERT_EQ(write_session_index(path.c_str(), idx, nullptr), 0) << vemzo_errmsg_get();

  SessionIndex back;
  // Starting at -1 makes the later check for 0 prove that the reader sets the count itself.
  int nbad = -1;
  ASSERT_EQ(read_session_index(path.c_str(), &back, &nbad), 0) << vemzo_errmsg_get();
  EXPECT_EQ(nbad, 0);
  EXPECT_EQ(back.datafile, idx.datafile);
  EXPECT_TRUE(back.have_sample);
  EXPECT_EQ(back.t1, 3);
  EXPECT_EQ(back.t2, 17);
  // The size is asserted, not just expected, since the loop below indexes both vectors by the same
  // i.
  ASSERT_EQ(back.models.size(), idx.models.size());
  for (size_t i = 0; i < idx.models.size(); i++) {
    EXPECT_EQ(back.models[i].name, idx.models[i].name);
    EXPECT_EQ(back.models[i].fname, idx.models[i].fname);
    EXPECT_EQ(back.models[i].type, idx.models[i].type);
    EXPECT_EQ(back.models[i].tablepos, idx.models[i].tablepos);
  }
  ASSERT_EQ(back.graphs.size(), 2u);
  EXPECT_EQ(back.graphs[0].name, idx.graphs[0].name);
  EXPECT_TRUE(back.graphs[0].inpage);
  EXPECT_TRUE(back.graphs[0].has_datafile);
  // The first graph has both flags set and the second has neither, so a reader that filled in a
  // fixed value for a flag would fail on one of them.
  EXPECT_EQ(back.graphs[1].name, idx.graphs[1].name);
  EXPECT_EQ(back.graphs[1].type, 13);
  EXPECT_FALSE(back.graphs[1].inpage);
  ASSERT_EQ(back.texts.size(), 1u);
  EXPECT_EQ(back.texts[0].name, idx.texts[0].name);
  EXPECT_EQ(back.texts[0].text, idx.texts[0].text);
  EXPECT_EQ(back.notes, idx.notes);
  EXPECT_TRUE(back.show_notes);

  // A control byte cannot stand in XML: the write fails and the file stays.
  SessionIndex badname = idx;
  // Only the first model's name differs from the index that was just written without error, so the
  // E_DATA below can come only from the control byte 0x07.
  badname.models[0].name = "bell\x07";
  EXPECT_EQ(write_session_index(path.c_str(), badname, nullptr), E_DATA);
  vemzo_error_clear();
  // The same path is read once more after the failed write. It must still parse and still give the
  // hostile name, which it could not if the writer had cut the file short or replaced it before
  // noticing the bad byte.
  ASSERT_EQ(read_session_index(path.c_str(), &back, &nbad), 0);
  EXPECT_EQ(back.models[0].name, idx.models[0].name);
}

// A member name from the index ends up as part of a path, so an entry whose name could lead out of
// the session folder is dropped and counted while the rest of the index is still read.
TEST(SessionIndex, EntriesNamingFilesOutsideTheFolderAreDropped) {
  std::string dir = make_test_dir("outside");
  std::string path = dir + "/session.xml";
  // A raw string keeps the backslashes in "graph.1\..\..\x" as they stand. The count attributes
  // give the number of entries written, bad ones included, so they do not match what survives.
  ASSERT_TRUE(write_text_file(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<vemzo-session datafile="none" date="2026-12-28">
 <models count="5">
  <session-model name="up" fname="../x" type="1"/>
  <session-model name="abs" fname="/etc/passwd" type="1"/>
  <session-model name="sub" fname="a/model.1" type="1"/>
  <session-model name="noname" type="1"/>
  <session-model name="ok" fname="model.1" type="1" tablepos="3"/>
 </models>
 <graphs count="3">
  <session-graph name="g" fname=".." type="12"/>
  <session-graph name="h" fname="graph.1\..\..\x" type="12"/>
  <session-graph name="fine" fname="graph.2" type="12"/>
 </graphs>
 <texts count="1"><session-text name="t">kept</session-text></texts>
</vemzo-session>
)"));
  SessionIndex idx;
  int nbad = 0;
  ASSERT_EQ(read_session_index(path.c_str(), &idx, &nbad), 0) << vemzo_errmsg_get();
  // Four models fail (a parent path, an absolute path, a subfolder, no fname at all) and two
  // graphs (".." and the one with backslashes): 4 + 2 = 6. One model, one graph and the text are
  // left.
  EXPECT_EQ(nbad, 6);
  ASSERT_EQ(idx.models.size(), 1u);
  EXPECT_EQ(idx.models[0].name, "ok");
  EXPECT_EQ(idx.models[0].tablepos, 3);
  ASSERT_EQ(idx.graphs.size(), 1u);
  EXPECT_EQ(idx.graphs[0].fname, "graph.2");
  ASSERT_EQ(idx.texts.size(), 1u);
  // The file has no sample element, and that is allowed: the reader reports success and leaves
  // have_sample false.
  EXPECT_FALSE(idx.have_sample);

  // A data member outside the folder refuses the whole index.
  ASSERT_TRUE(write_text_file(path, "<vemzo-session datafile=\"../../data.vmd\"/>"));
  // A bad model or graph costs only its own entry, but a bad data file name fails the whole read
  // with E_DATA, because the rest of a session depends on its data.
  EXPECT_EQ(read_session_index(path.c_str(), &idx, &nbad), E_DATA);
  vemzo_error_clear();
  // So does a sample without its range, and another root.
  ASSERT_TRUE(write_text_file(path, "<vemzo-session><sample t1=\"2\"/></vemzo-session>"));
  // The sample element gives t1 but no t2. Half a range is refused outright, not completed with a
  // default.
  EXPECT_EQ(read_session_index(path.c_str(), &idx, &nbad), E_DATA);
  vemzo_error_clear();
  ASSERT_TRUE(write_text_file(path, "<vemzo-model/>"));
  // For a wrong root element the test pins only that the read fails, not which error code it
  // gives.
  EXPECT_NE(read_session_index(path.c_str(), &idx, &nbad), 0);
  vemzo_error_clear();
}

TEST(SessionIndex, MemberNames) {
  // Each pair is a name and the expected answer. A leading dot alone is fine (".results"), while
  // ".", "..", either kind of slash, a control character, the empty string and bytes that are not
  // valid UTF-8 are refused.
  const std::vector<std::pair<const char *, int>> cases = {
      {"model.1", 1}, {"data.vmd", 1},  {".results", 1}, {"", 0},
      {".", 0},       {"..", 0},        {"../x", 0},     {"a/b", 0},
      {"a\\b", 0},    {"tab\tname", 0}, {"/abs", 0},     {"\xff\xfe", 0}};
  for (const auto &[name, ok] : cases) {
    EXPECT_EQ(session_member_name_ok(name), ok) << name;
  }
}

// ---- Whole sessions under the main window --------------------------------------------

const char *const kPrelude[] = {
    "nulldata 40",      "setobs 4 1990:1 --time-series", "set seed 7",
    "series t = index", "series y = 1 + 2*t + normal()", "series x = normal() + 0.1*t"};

// Joins the prelude into one script for vemzocli, one command to a line. The console runs the same
// lines, and "set seed 7" comes before both normal() calls, so both programs should draw the same
// numbers. Changing the order of the lines changes the draws.
std::string cli_prelude() {
  std::string s;
  for (const char *l : kPrelude) {
    s += std::string(l) + "\n";
  }
  return s;
}

// Every window but the main one, which the next test uses again.
void close_windows_but_main() {
  // Freeing the list at the end releases only its nodes; the windows go through
  // gtk_widget_destroy. If there is no main window record, all windows on the list are destroyed.
  // The final pump lets work queued by the destroyed windows run before the next step.
  GList *wins = window_list_windows();
  for (GList *l = wins; l != nullptr; l = l->next) {
    if (mdata == nullptr || GTK_WIDGET(l->data) != mdata->window) {
      gtk_widget_destroy(GTK_WIDGET(l->data));
    }
  }
  g_list_free(wins);
  pump_events();
}

// build_session stores this text and the restarted process compares against it, so both sides
// share one constant. The quotes, ampersand, angle brackets and newline must survive the trip
// through XML.
const char *const kNotes = "Check the \"break\" at 1995 & <later>\nsecond line";

// Fixture for tests that need the main window and a working console. Deriving from ConsoleLines
// gives the tests run() and out(), so they create session objects by the same commands a user
// would type.
class SessionFile : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    // An ASSERT inside a called function leaves only that function. The wrapper turns a fatal
    // failure in there into a return from SetUp, and the same pattern is used for run_ok and
    // build_session throughout.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    ASSERT_EQ(open_console_lines(), 0);
  }
  // The console and the extra windows go before close_session, so none of them is left showing
  // objects of a session that has been closed. The icon view is closed once before and once after,
  // so it is shut whatever the steps between do to it.
  void TearDown() override {
    iconview_close();
    close_console_lines();
    close_windows_but_main();
    close_session(0);
    iconview_close();
    free_command_stack();
    library_command_free();
    pump_events();
  }
  // Runs one console line and puts the line and its output into the failure message. It uses a
  // fatal check, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void run_ok(const std::string &line) { ASSERT_EQ(run(line), 0) << line << ": " << out(); }
  // Fills the session with two models, a VAR, a matrix, a bundle, a text, notes and, where gnuplot
  // is installed, a graph. The order matters: data come first, and "smpl 5 30" comes last so that
  // the models are estimated on all 40 observations, as vemzocli does in the restart test.
  void build_session() {
    for (const char *l : kPrelude) {
      ASSERT_NO_FATAL_FAILURE(run_ok(l));
    }
    for (const char *l :
         {"m1 <- ols y 0 t", "m2 <- ols y 0 t x", "v1 <- var 2 y x", "matrix M = {1,2;3,4}",
          "bundle b = _(k=3, s=\"hello\")", "t1 <- summary y"}) {
      ASSERT_NO_FATAL_FAILURE(run_ok(l));
    }
    if (have_program("gnuplot")) {
      ASSERT_NO_FATAL_FAILURE(run_ok("g1 <- gnuplot y t"));
    }
    // The function hands out the address of the session's own notes pointer. The old string is
    // therefore freed and a fresh heap copy put in its place; a pointer to the constant itself
    // could not be freed later.
    char **notes = session_notes_location();
    g_free(*notes);
    *notes = g_strdup(kNotes);
    session_set_show_notes(0);
    ASSERT_NO_FATAL_FAILURE(run_ok("smpl 5 30"));
  }
};

// The part of the restart test that runs in a fresh start of this program:
// only when the parent names the session file.
TEST_F(SessionFile, OpenedAfterARestart) {
  // In an ordinary run of the suite the variable is unset and the test skips.
  // SavedWithEveryKindOfObject sets it to the saved file's path before starting the child process.
  const char *file = getenv("VEMZO_TEST_SESSION_FILE");
  if (file == nullptr) {
    GTEST_SKIP() << "run by SavedWithEveryKindOfObject in a fresh process";
  }
  Boxes boxes;
  // The file to open is handed over through set_tryfile, and do_open_session picks it up from
  // there. Note the return values: do_open_session gives nonzero on success, while save_session
  // gives 0.
  set_tryfile(file);
  ASSERT_NE(do_open_session(), 0);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  EXPECT_TRUE(session_is_open());
  EXPECT_FALSE(session_is_modified());
  EXPECT_TRUE(session_file_is_open());

  // the sample and the data
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(dataset->obs_count, 40);
  // "smpl 5 30" counts observations from 1, while the dataset's bounds count from 0, hence 4 and
  // 29. The full length stays at 40.
  EXPECT_EQ(dataset->sample_first, 4);
  EXPECT_EQ(dataset->sample_last, 29);
  // The prelude defines t, y and x; the constant and the index series that "series t = index"
  // reads are there from nulldata, which makes five.
  EXPECT_EQ(dataset->series_count, 5);

  // the models: coefficients as vemzocli estimates them from the same data
  int kind = 0;
  auto *m1 = static_cast<Model *>(get_session_object_by_name("m1", &kind));
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(kind, SOBJ_MODEL);
  auto *m2 = static_cast<Model *>(get_session_object_by_name("m2", &kind));
  ASSERT_NE(m2, nullptr);
  // The last argument is the number of coefficients wanted: 2 for a constant and t, 3 once x is
  // added. The sizes are asserted before the loops index the vectors.
  std::vector<double> b1 = cli_model_coefficients(VEMZO_CLI_PROGRAM, cli_prelude(), "ols y 0 t", 2);
  std::vector<double> b2 =
      cli_model_coefficients(VEMZO_CLI_PROGRAM, cli_prelude(), "ols y 0 t x", 3);
  ASSERT_EQ(b1.size(), 2u);
  ASSERT_EQ(b2.size(), 3u);
  for (int i = 0; i < 2; i++) {
    // The tolerance is relative for large values and absolute near zero: a coefficient of 2 may
    // differ by 3e-10, one close to 0 by about 1e-10.
    EXPECT_NEAR(m1->coeffs[i], b1[i], 1e-10 * (1 + std::fabs(b1[i])));
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(m2->coeffs[i], b2[i], 1e-10 * (1 + std::fabs(b2[i])));
  }
  auto *v1 = static_cast<VarSystem *>(get_session_object_by_name("v1", &kind));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(kind, SOBJ_VAR);
  // The lag order comes from the command "var 2 y x" in build_session.
  EXPECT_EQ(v1->order, 2);

  // the text, the graph, the notes
  auto *text = get_session_object_by_name("t1", &kind);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(kind, SOBJ_TEXT);
  if (have_program("gnuplot")) {
    auto *g = static_cast<SessionGraph *>(get_session_object_by_name("g1", &kind));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kind, SOBJ_GRAPH);
    const char *gf = session_graph_filename(g);
    ASSERT_NE(gf, nullptr);
    EXPECT_TRUE(g_file_test(gf, G_FILE_TEST_IS_REGULAR)) << gf;
    // A find result of 0 means the path begins with the dot directory, so the graph was unpacked
    // into the program's own area and is not read from where it was first drawn.
    EXPECT_EQ(std::string(gf).find(vemzo_dotdir()), 0u) << gf;
  }
  ASSERT_NE(*session_notes_location(), nullptr);
  EXPECT_STREQ(*session_notes_location(), kNotes);

  // the user variables
  UserVar *mv = get_user_var_of_type_by_name("M", TYPE_MATRIX);
  ASSERT_NE(mv, nullptr);
  auto *M = static_cast<Matrix *>(user_var_get_value(mv));
  ASSERT_EQ(M->rows, 2);
  ASSERT_EQ(M->cols, 2);
  // stored by columns
  EXPECT_EQ(M->val[0], 1.0);
  // With two rows, the element in row i and column j sits at val[j * 2 + i]. The literal {1,2;3,4}
  // has 3 in row 1, column 0, so it is at index 1, and 2 is at index 2.
  EXPECT_EQ(M->val[1], 3.0);
  EXPECT_EQ(M->val[2], 2.0);
  EXPECT_EQ(M->val[3], 4.0);
  UserVar *bv = get_user_var_of_type_by_name("b", TYPE_BUNDLE);
  ASSERT_NE(bv, nullptr);
  auto *b = static_cast<Bundle *>(user_var_get_value(bv));
  EXPECT_EQ(vemzo_bundle_get_int(b, "k", nullptr), 3);
  EXPECT_STREQ(vemzo_bundle_get_string(b, "s"), "hello");

  // the session's folder is a fresh one of its own, and the icon view shows it
  EXPECT_TRUE(g_str_has_prefix(get_session_dirname(), ".vemzo-"));
  EXPECT_TRUE(iconview_is_open());
}

// Saves a full session and then starts this same test program again, running only
// OpenedAfterARestart. A second process shares no memory with this one, so whatever it finds must
// have come from the file.
TEST_F(SessionFile, SavedWithEveryKindOfObject) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  std::string dir = make_test_dir("saved");
  std::string file = dir + "/results";
  Boxes boxes;
  ASSERT_EQ(save_session(file.c_str()), 0) << (boxes.texts.empty() ? "" : boxes.texts[0]);
  // The name was passed without an extension and save_session adds it, so "results" becomes
  // "results.vemzo" on disk.
  file += ".vemzo";
  EXPECT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_FALSE(session_is_modified());
  EXPECT_TRUE(session_file_is_open());

  // A fresh start of this program opens the file.
  ProgramRun child;
  // On Linux this link names the running executable, so the child is the same test binary wherever
  // it was built or started from.
  char *self = g_file_read_link("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  // The child inherits the environment, which is how it learns the path. The variable is removed
  // after the run so that OpenedAfterARestart goes back to skipping in this process.
  g_setenv("VEMZO_TEST_SESSION_FILE", file.c_str(), TRUE);
  ASSERT_TRUE(run_program({self, "--gtest_filter=SessionFile.OpenedAfterARestart"}, child));
  g_unsetenv("VEMZO_TEST_SESSION_FILE");
  g_free(self);
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  // Exit status 0 is not enough, because a filter that matches nothing and a skipped test also end
  // with 0. Only a test that really ran and passed gives a count of 1.
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST_F(SessionFile, ASaveThatCannotWriteAMemberFailsAndLeavesTheFile) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  std::string dir = make_test_dir("failing");
  std::string file = dir + "/kept.vemzo";
  ASSERT_TRUE(write_text_file(file, "an earlier session file"));
  // The session's folder has to exist before something can be planted in it, which is what this
  // call makes sure of.
  ASSERT_EQ(session_dir_ok(), 1);
  // A folder where a model file is to go cannot be written over.
  char *member = vemzo_make_dotpath((std::string(get_session_dirname()) + "/model.2").c_str());
  ASSERT_EQ(g_mkdir(member, 0700), 0);
  // With a file inside, the folder is not empty, so it cannot simply be removed or replaced by a
  // rename. Writing model.2 then has to fail even when the test runs with full rights.
  ASSERT_TRUE(write_text_file(std::string(member) + "/x", "x"));
  g_free(member);
  {
    Boxes boxes;
    EXPECT_NE(save_session(file.c_str()), 0);
    EXPECT_FALSE(boxes.texts.empty());
  }
  std::string text;
  ASSERT_TRUE(read_text_file(file, text));
  // The old contents are compared in full: a save that opened the target before all members were
  // written would have emptied or changed it.
  EXPECT_EQ(text, "an earlier session file");
  // A failed save must not adopt the name either. The session stays unsaved and still counts as
  // modified, so the user is not led to think the work is on disk.
  EXPECT_FALSE(session_file_is_open());
  EXPECT_TRUE(session_is_modified());
}

TEST_F(SessionFile, OpeningAFileOfTheSameNameNeverTakesAnotherSessionsFolder) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  std::string d1 = make_test_dir("one");
  std::string d2 = make_test_dir("two");
  std::string f1 = d1 + "/results.vemzo";
  std::string f2 = d2 + "/results.vemzo";
  ASSERT_EQ(save_session(f1.c_str()), 0);
  // m3 is made between the two saves, so only the second file holds it. Looking for m3 after
  // opening the first file tells which of the two was loaded.
  ASSERT_NO_FATAL_FAILURE(run_ok("m3 <- ols y 0 x"));
  ASSERT_EQ(save_session(f2.c_str()), 0);

  // Another copy of the program has ".results" in the dot directory: the
  // folder the archive holds. Opening must leave it alone.
  char *other = vemzo_make_dotpath(".results");
  ASSERT_EQ(g_mkdir_with_parents(other, 0700), 0);
  ASSERT_TRUE(write_text_file(std::string(other) + "/session.xml", "<vemzo-session/>"));

  // The folder name is copied before opening, since the open session, and its folder with it, is
  // about to be replaced.
  std::string before = get_session_dirname();
  Boxes boxes;
  set_tryfile(f1.c_str());
  ASSERT_NE(do_open_session(), 0);
  std::string after = get_session_dirname();
  EXPECT_NE(after, before);
  EXPECT_NE(after, ".results");
  char *old = vemzo_make_dotpath(before.c_str());
  // Opening another session closes the current one, and its working folder must go with it or such
  // folders would pile up in the dot directory.
  EXPECT_FALSE(g_file_test(old, G_FILE_TEST_EXISTS)) << "the closed session's folder stays";
  g_free(old);
  std::string kept;
  ASSERT_TRUE(read_text_file(std::string(other) + "/session.xml", kept));
  // The planted folder stands for another running copy's session, so its index must be unchanged
  // to the byte. It is then removed by the test itself, since no session owns it.
  EXPECT_EQ(kept, "<vemzo-session/>");
  vemzo_deltree(other);
  g_free(other);
  EXPECT_EQ(get_session_object_by_name("m3", nullptr), nullptr);
  EXPECT_NE(get_session_object_by_name("m1", nullptr), nullptr);

  // A file that cannot be read leaves the open session as it was.
  std::string junk = d1 + "/junk.vemzo";
  // The first four bytes are the signature of a zip entry, so a check of the file type alone would
  // accept it. The failure has to be noticed while unpacking, and before the open session is
  // closed.
  ASSERT_TRUE(write_text_file(junk, "PK\x03\x04 not really"));
  set_tryfile(junk.c_str());
  // Here 0 means that nothing was opened. The folder name and m1 are checked afterwards to show
  // that the session opened from the first file is still in place.
  EXPECT_EQ(do_open_session(), 0);
  EXPECT_EQ(get_session_dirname(), after);
  EXPECT_NE(get_session_object_by_name("m1", nullptr), nullptr);
}

// A session file made by hand from a folder of members.
std::string zip_members(const std::string &stem,
                        const std::vector<std::pair<std::string, std::string>> &members) {
  // Writes each pair as one file into a "members" folder and zips that folder. The stem names both
  // the archive and the folder it is packed as: "renum" gives renum.vemzo and ".renum".
  std::string dir = make_test_dir(stem);
  std::string folder = dir + "/members";
  g_mkdir(folder.c_str(), 0700);
  for (const auto &[name, text] : members) {
    write_text_file(folder + "/" + name, text);
  }
  std::string file = dir + "/" + stem + ".vemzo";
  // A failed zip comes back as an empty path, which the caller must check before using it.
  return vemzo_make_zipfile_as(file.c_str(), folder.c_str(), ("." + stem).c_str()) == 0 ? file : "";
}

// Puts the label into the plot's title, so a test can tell from a file's contents which graph it
// belongs to after the files have been renamed.
std::string graph_text(const char *label) {
  return std::string("set title \"") + label + "\"\nplot x\n";
}

TEST_F(SessionFile, GraphsAreRenumberedOnlyOntoFreeNames) {
  // Only the first graph has a data file, and its slot, graph.1, is held by the second graph. That
  // is the collision a plain renumbering in order would get wrong.
  const std::string index = R"(<?xml version="1.0" encoding="UTF-8"?>
<vemzo-session datafile="none">
 <models count="0"></models>
 <graphs count="3">
  <session-graph name="first" fname="graph.5" type="12" has_datafile="1"/>
  <session-graph name="second" fname="graph.1" type="12"/>
  <session-graph name="third" fname="graph.7" type="12"/>
 </graphs>
 <texts count="0"></texts>
</vemzo-session>
)";
  std::string file = zip_members("renum", {{"session.xml", index},
                                           {"graph.5", graph_text("five")},
                                           {"graph.5.dat", "1 2\n"},
                                           {"graph.1", graph_text("one")},
                                           {"graph.7", graph_text("seven")}});
  ASSERT_FALSE(file.empty()) << vemzo_errmsg_get();
  Boxes boxes;
  set_tryfile(file.c_str());
  ASSERT_NE(do_open_session(), 0);
  EXPECT_TRUE(boxes.texts.empty());
  // The first graph's number 1 is the second graph's file: it keeps
  // graph.5 (and its data file) rather than overwrite it; the second and
  // third move to the free graph.2 and graph.3.
  struct Want {
    const char *name, *base, *title;
  };
  // Each row is checked two ways: base is the file name the record must point to, title is the
  // text that file must hold. Checking names alone would miss a graph whose file had been
  // overwritten by another's.
  for (const Want &w : {Want{"first", "graph.5", "five"}, Want{"second", "graph.2", "one"},
                        Want{"third", "graph.3", "seven"}}) {
    int kind = 0;
    auto *g = static_cast<SessionGraph *>(get_session_object_by_name(w.name, &kind));
    ASSERT_NE(g, nullptr) << w.name;
    std::string path = session_graph_filename(g);
    EXPECT_EQ(path.substr(path.rfind('/') + 1), w.base) << w.name;
    std::string text;
    ASSERT_TRUE(read_text_file(path, text)) << path;
    EXPECT_NE(text.find(w.title), std::string::npos) << w.name << ": " << text;
  }
  auto *first = static_cast<SessionGraph *>(get_session_object_by_name("first", nullptr));
  // The data file is found by adding ".dat" to the graph's path, so had graph.5 been renamed
  // without it the pair would have come apart.
  EXPECT_TRUE(g_file_test((std::string(session_graph_filename(first)) + ".dat").c_str(),
                          G_FILE_TEST_IS_REGULAR));
}

TEST_F(SessionFile, AModelWrittenWithDecimalCommasIsRebuiltAndItsTextsSpared) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  auto *m1 = static_cast<Model *>(get_session_object_by_name("m1", nullptr));
  ASSERT_NE(m1, nullptr);
  // The coefficients are copied out because opening a session replaces the current one, and m1 is
  // looked up afresh afterwards.
  std::vector<double> coeffs(m1->coeffs, m1->coeffs + m1->n_coeffs);
  std::string dir = make_test_dir("commas");
  std::string file = dir + "/c.vemzo";
  ASSERT_EQ(save_session(file.c_str()), 0);

  // Unpack, write model.1 as a decimal-comma locale would, with a parameter
  // name that holds a comma between digits, and pack it again.
  char *cwd = g_get_current_dir();
  // The archive is unpacked relative to the current directory, so the test steps into the dot
  // directory for the call and then returns. The call gives back two names: zdir, which is reused
  // when packing again, and work, the folder the files went to.
  ASSERT_EQ(g_chdir(vemzo_dotdir()), 0);
  char *zdir = nullptr, *work = nullptr;
  ASSERT_EQ(vemzo_unzip_session_file_fresh(file.c_str(), ".commas", &zdir, &work), 0);
  ASSERT_EQ(g_chdir(cwd), 0);
  g_free(cwd);
  char *wpath = vemzo_make_dotpath(work);
  std::string mfile = std::string(wpath) + "/model.1";
  std::string text;
  ASSERT_TRUE(read_text_file(mfile, text));
  // Matches a point only between two digits, so 1.25 becomes 1,25 while points elsewhere in the
  // text are left.
  GRegex *point =
      g_regex_new("([0-9])\\.([0-9])", (GRegexCompileFlags)0, (GRegexMatchFlags)0, nullptr);
  // numbers only: the XML declaration keeps its version
  size_t body = text.find("?>");
  ASSERT_NE(body, std::string::npos);
  // Replacement starts at the end of the XML declaration; the part before it is copied unchanged.
  // Without that, version="1.0" would become "1,0" and the file would no longer be valid XML.
  char *commas =
      g_regex_replace(point, text.c_str(), -1, (int)body, "\\1,\\2", (GRegexMatchFlags)0, nullptr);
  g_regex_unref(point);
  std::string ctext = commas;
  g_free(commas);
  size_t at = ctext.find("<s>t</s>");
  ASSERT_NE(at, std::string::npos);
  // The 8 characters of "<s>t</s>" are replaced with a name that contains "1,5". A reader that
  // turned every comma between digits into a point would spoil it.
  ctext.replace(at, 8, "<s>t 1,5</s>");
  // Guards the test itself: if the file did not write its coefficients this way, or the
  // replacement had done nothing, the checks further down would pass without testing anything. The
  // leading 1 is the estimated constant of y = 1 + 2*t + normal().
  ASSERT_NE(ctext.find("<coeffs count=\"2\">1,"), std::string::npos) << ctext.substr(0, 600);
  ASSERT_TRUE(write_text_file(mfile, ctext));
  std::string file2 = dir + "/c2.vemzo";
  ASSERT_EQ(vemzo_make_zipfile_as(file2.c_str(), wpath, zdir), 0);
  vemzo_deltree(wpath);
  g_free(wpath);
  g_free(zdir);
  g_free(work);

  Boxes boxes;
  set_tryfile(file2.c_str());
  ASSERT_NE(do_open_session(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  m1 = static_cast<Model *>(get_session_object_by_name("m1", nullptr));
  ASSERT_NE(m1, nullptr);
  ASSERT_EQ(m1->n_coeffs, 2);
  // The comparison is exact, with no tolerance: the saved digits must be enough to restore the
  // same double, and the commas must not cost any precision.
  EXPECT_EQ(m1->coeffs[0], coeffs[0]);
  EXPECT_EQ(m1->coeffs[1], coeffs[1]);
  ASSERT_NE(m1->param_names, nullptr);
  EXPECT_STREQ(m1->param_names[1], "t 1,5");
}

TEST_F(SessionFile, ObjectsAreRenamedAndDeletedWithTheirFiles) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  int kind = 0;
  void *m1 = get_session_object_by_name("m1", &kind);
  void *m2 = get_session_object_by_name("m2", nullptr);
  void *t1 = get_session_object_by_name("t1", nullptr);
  ASSERT_NE(m1, nullptr);
  {
    Boxes boxes;
    // a name another model holds is refused and both keep theirs
    EXPECT_EQ(rename_session_object(m1, SOBJ_MODEL, "m2"), E_EXISTS);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "'m2': there is already an object of this name");
  }
  EXPECT_EQ(get_session_object_by_name("m1", nullptr), m1);
  // Giving an object the name it already has counts as success; the check for duplicates must not
  // trip over the object itself.
  EXPECT_EQ(rename_session_object(m1, SOBJ_MODEL, "m1"), 0);
  EXPECT_EQ(rename_session_object(m1, SOBJ_MODEL, "first model"), 0);
  EXPECT_EQ(get_session_object_by_name("first model", nullptr), m1);
  EXPECT_EQ(get_session_object_by_name("m1", nullptr), nullptr);
  // a model may share a text's name: names are unique within a kind
  EXPECT_EQ(rename_session_object(t1, SOBJ_TEXT, std::string(40, 'x').c_str()), 0);
  // The 40 characters given are cut to the limit of 31, so the object is found under 31 of them
  // and the rename still returns 0.
  EXPECT_EQ(get_session_object_by_name(std::string(31, 'x').c_str(), &kind), t1);
  EXPECT_EQ(kind, SOBJ_TEXT);

  UserVar *mv = get_user_var_of_type_by_name("M", TYPE_MATRIX);
  ASSERT_NE(mv, nullptr);
  EXPECT_EQ(rename_session_object(mv, SOBJ_MATRIX, "M2"), 0);
  // The same UserVar comes back under the new name, so the variable was renamed in place and other
  // holders of the pointer stay valid.
  EXPECT_EQ(get_user_var_of_type_by_name("M2", TYPE_MATRIX), mv);

  // deleting: the model leaves the session, a graph takes its file along
  EXPECT_EQ(delete_session_object(m2, SOBJ_MODEL), 0);
  EXPECT_EQ(get_session_object_by_name("m2", nullptr), nullptr);
  // The second call passes an address that the session no longer holds. It must be answered with
  // E_NOTFOUND and must not delete something else.
  EXPECT_EQ(delete_session_object(m2, SOBJ_MODEL), E_NOTFOUND);
  if (have_program("gnuplot")) {
    auto *g = static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr));
    ASSERT_NE(g, nullptr);
    // The path is copied into a string first, because the record it belongs to is gone after the
    // delete and the file still has to be looked for.
    std::string gf = session_graph_filename(g);
    ASSERT_TRUE(g_file_test(gf.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(delete_session_object(g, SOBJ_GRAPH), 0);
    EXPECT_FALSE(g_file_test(gf.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(get_session_object_by_name("g1", nullptr), nullptr);
  }
  EXPECT_EQ(delete_session_object(mv, SOBJ_MATRIX), 0);
  EXPECT_EQ(get_user_var_of_type_by_name("M2", TYPE_MATRIX), nullptr);
  EXPECT_TRUE(session_is_modified());
}

TEST_F(SessionFile, ASubSampleByConditionComesBackWithItsRestriction) {
  for (const char *l : kPrelude) {
    ASSERT_NO_FATAL_FAILURE(run_ok(l));
  }
  ASSERT_NO_FATAL_FAILURE(run_ok("smpl t > 10 --restrict"));
  // t runs from 1 to 40, so "t > 10" keeps observations 11 to 40, which makes 30.
  ASSERT_EQ(dataset->obs_count, 30);
  std::string dir = make_test_dir("restrict");
  std::string file = dir + "/r.vemzo";
  ASSERT_EQ(save_session(file.c_str()), 0);
  // the save wrote the full data and put the sub-sample back
  EXPECT_EQ(dataset->obs_count, 30);
  EXPECT_TRUE(complex_subsampled());
  Boxes boxes;
  set_tryfile(file.c_str());
  ASSERT_NE(do_open_session(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  EXPECT_TRUE(complex_subsampled());
  EXPECT_EQ(dataset->obs_count, 30);
  // The sub-sample has 30 rows but the full length must still be 40: the file holds all the data
  // plus the condition, so the user can go back to the full range after opening it.
  EXPECT_EQ(get_full_length_n(), 40);
  ASSERT_NE(dataset->sample_restriction, nullptr);
  EXPECT_NE(std::string(dataset->sample_restriction).find("t > 10"), std::string::npos)
      << dataset->sample_restriction;
}

TEST_F(SessionFile, ModelTableModelsComeBackAtTheirPlaces) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  auto *m1 = static_cast<Model *>(get_session_object_by_name("m1", nullptr));
  auto *m2 = static_cast<Model *>(get_session_object_by_name("m2", nullptr));
  ASSERT_NE(m2, nullptr);
  Boxes boxes;
  // m2 is put in before m1 on purpose. The order in the table then differs from the order in which
  // the session made the models, so restoring by session order would fail.
  ASSERT_EQ(add_to_model_table(m2, MODELTAB_QUIET, 0, nullptr), 0);
  ASSERT_EQ(add_to_model_table(m1, MODELTAB_QUIET, 0, nullptr), 0);
  // and one that only the table holds
  Model *only = vemzo_model_copy(m1);
  ASSERT_NE(only, nullptr);
  // The copy loses its name, gets its own id and has its first coefficient raised by 1. It can
  // then not be taken for m1, neither by the table when it is added nor by the check after
  // opening.
  g_free(only->name);
  only->name = nullptr;
  only->coeffs[0] += 1;
  only->id = 99;
  ASSERT_EQ(add_to_model_table(only, MODELTAB_QUIET, 0, nullptr), 0) << boxes.texts.size();
  std::string dir = make_test_dir("table");
  std::string file = dir + "/t.vemzo";
  ASSERT_EQ(save_session(file.c_str()), 0);
  // The value is read now, because the model may not outlive the opening of another session.
  double c0 = only->coeffs[0];
  set_tryfile(file.c_str());
  ASSERT_NE(do_open_session(), 0);
  m1 = static_cast<Model *>(get_session_object_by_name("m1", nullptr));
  m2 = static_cast<Model *>(get_session_object_by_name("m2", nullptr));
  ASSERT_NE(m1, nullptr);
  ASSERT_NE(m2, nullptr);
  // Positions count from 1, while model_table_model_by_index counts from 0. So m2 is at position
  // 1, m1 at 2, and index 2 is the third model, the one that only the table holds.
  EXPECT_EQ(model_table_position(m2), 1);
  EXPECT_EQ(model_table_position(m1), 2);
  Model *third = model_table_model_by_index(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->coeffs[0], c0);
  EXPECT_EQ(get_session_object_by_name("none", nullptr), nullptr)
      << "a table model is no session model";
}

TEST_F(SessionFile, AModelWindowSavesItsModelAsAnIcon) {
  for (const char *l : kPrelude) {
    ASSERT_NO_FATAL_FAILURE(run_ok(l));
  }
  // The first element is the number of entries that follow: the dependent variable y (3), the
  // constant (0) and t (2). Series are numbered in the order they were made: constant 0, index 1,
  // t 2, y 3, x 4.
  int list[] = {3, 3, 0, 2};
  Model est = lsq(list, dataset, CMD_OLS, 0);
  ASSERT_EQ(est.error, 0);
  Model *m = vemzo_model_new();
  // lsq returns its result by value. The window and the session share one model by pointer, so the
  // estimate is moved into a model on the heap first.
  model_take_over(m, &est);
  m->id = model_count_plus();
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  printmodel(m, dataset, 0, prn);
  vemzo_object_ref(m, VEMZO_OBJ_MODEL); // the window's reference
  view_model(prn, m, nullptr);
  ViewerWindow *vwin = last_viewer_with_role(ROLE_MODEL);
  ASSERT_NE(vwin, nullptr);
  // Kept as a bare pointer so that the session's entry can be compared with the window's model
  // even after the window is gone.
  void *pmod = vwin->data;
  ASSERT_EQ(pmod, m);
  std::string want = "Model " + std::to_string(m->id);
  // Passing any action keeps the window open after saving, while a null action, used at the end of
  // the test, also closes it.
  GtkAction *keep = gtk_action_new("SaveAsIcon", "x", nullptr, nullptr);
  model_add_as_icon(keep, vwin);
  GList *saved = session_model_list();
  ASSERT_EQ(g_list_length(saved), 1u);
  EXPECT_EQ(saved->data, pmod);
  g_list_free(saved);
  int kind = 0;
  EXPECT_EQ(get_session_object_by_name(want.c_str(), &kind), pmod);
  EXPECT_EQ(kind, SOBJ_MODEL);
  EXPECT_TRUE(session_is_modified());
  {
    Boxes boxes;
    model_add_as_icon(keep, vwin);
    // Saving a second time adds nothing and tells the user so.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Model is already saved");
  }
  g_object_unref(keep);
  // the closing form closes the window and keeps the model
  model_add_as_icon(nullptr, vwin);
  pump_events();
  EXPECT_EQ(last_viewer_with_role(ROLE_MODEL), nullptr);
  EXPECT_EQ(get_session_object_by_name(want.c_str(), nullptr), pmod);
}

TEST_F(SessionFile, ReadAsABundleLeavesTheOpenSessionAlone) {
  ASSERT_NO_FATAL_FAILURE(build_session());
  std::string dir = make_test_dir("bundle");
  std::string file = dir + "/b.vemzo";
  ASSERT_EQ(save_session(file.c_str()), 0);
  // m9 is made after the save, so it exists only in the open session. If reading the file touched
  // that session, m9 would be lost.
  ASSERT_NO_FATAL_FAILURE(run_ok("m9 <- ols y 0 x"));
  std::string own = get_session_dirname();
  Boxes boxes;
  set_tryfile(file.c_str());
  Bundle *b = open_session_as_bundle();
  ASSERT_NE(b, nullptr);
  const VArray *models = vemzo_bundle_get_array(b, "models");
  ASSERT_NE(models, nullptr);
  // m1 and m2 become bundles; the VAR has no bundle form yet and is counted
  ASSERT_EQ(vemzo_array_n_elements(models), 2);
  EXPECT_STREQ(vemzo_bundle_get_string(vemzo_array_get_bundle(models, 0), "name"), "m1");
  EXPECT_STREQ(vemzo_bundle_get_string(vemzo_array_get_bundle(models, 1), "name"), "m2");
  vemzo_bundle_destroy(b);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "1 session object(s) could not be rebuilt");
  EXPECT_EQ(get_session_dirname(), own);
  EXPECT_NE(get_session_object_by_name("m9", nullptr), nullptr);
  // The sample set by "smpl 5 30" is still in force, so the dataset in use was not swapped for the
  // one in the file.
  EXPECT_EQ(dataset->sample_first, 4);
}

// ---- Saving from windows; user variables; copies; the deferred view ---------------------

// The session of a running program: the core tells it of user variables,
// and objects saved open the icon view by themselves.
class SessionObjects : public SessionFile {
protected:
  void SetUp() override {
    // The base fixture comes first, since the main window and console must be up before the
    // session hook and plot windows are set up on top of them.
    SessionFile::SetUp();
    session_init();
    ASSERT_EQ(find_and_set_rc_var("autoicon", "true"), 0);
    plot_window_init();
  }
  void TearDown() override {
    // An edit dialog left open by a failed test is closed before the base fixture destroys the
    // remaining windows.
    close_edit_dialogs();
    SessionFile::TearDown();
  }
  void load_data() {
    for (const char *l : kPrelude) {
      ASSERT_NO_FATAL_FAILURE(run_ok(l));
    }
  }
  // A plot of y against t drawn by gnuplot and shown in a plot window.
  PlotWindow *show_plot() {
    // The function returns a value, so a fatal ASSERT is not allowed here. It uses EXPECT and
    // hands back null when no plot window appeared, and callers assert on that.
    EXPECT_EQ(run("gnuplot y t"), 0) << out();
    pump_events();
    GtkWidget *shell = plot_window_last_shell();
    return shell != nullptr ? plot_from_shell(shell) : nullptr;
  }
};

// Gives an empty string for a missing file as well as an empty one. Two such results would compare
// equal, so a caller that relies on the contents should first check that they are not empty.
std::string file_text(const std::string &path) {
  gchar *t = nullptr;
  std::string s;
  if (g_file_get_contents(path.c_str(), &t, nullptr, nullptr)) {
    s = t;
  }
  g_free(t);
  return s;
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The session keeps only the folder's name; the full path comes from placing it under the dot
// directory.
std::string session_folder() {
  char *p = vemzo_make_dotpath(get_session_dirname());
  std::string s = p != nullptr ? p : "";
  g_free(p);
  return s;
}

// A gnuplot command file of our own (no data file) in the dot directory.
std::string write_plot_file(const char *name, const char *title) {
  char *p = vemzo_make_dotpath(name);
  std::string path = p;
  g_free(p);
  std::string text = "# set term pngcairo\nset title '" + std::string(title) +
                     "'\nset xrange [0:1]\nplot x title 'line'\n";
  EXPECT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr)) << path;
  return path;
}

// The tool item of the viewer's toolbar whose tooltip is tip, or NULL.
GtkWidget *tool_item_tipped(ViewerWindow *vwin, const char *tip) {
  // Tips are compared by prefix, so "Save as..." also matches a longer tip that starts that way,
  // and the last match wins. Asking for "Save..." does not find "Save as...", as they differ after
  // "Save".
  GtkWidget *found = nullptr;
  if (vwin->mbar == nullptr || !GTK_IS_CONTAINER(vwin->mbar)) {
    return nullptr;
  }
  GList *kids = gtk_container_get_children(GTK_CONTAINER(vwin->mbar));
  for (GList *l = kids; l != nullptr; l = l->next) {
    char *t = gtk_widget_get_tooltip_text(GTK_WIDGET(l->data));
    if (t != nullptr && g_str_has_prefix(t, tip)) {
      found = GTK_WIDGET(l->data);
    }
    g_free(t);
  }
  g_list_free(kids);
  return found;
}

TEST_F(SessionObjects, APlotWindowSavesItsGraphWhichComesBackFromTheSessionFile) {
  if (!have_program("gnuplot")) {
    GTEST_SKIP() << "no gnuplot";
  }
  ASSERT_NO_FATAL_FAILURE(load_data());
  libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  PlotWindow *plot = show_plot();
  ASSERT_NE(plot, nullptr);
  // Saving moves the plot to a file of the session and changes plot_file, so the first path is
  // copied now in order to check later that the old file is gone.
  std::string orig = plot->spec->plot_file;
  std::string content = file_text(orig);
  ASSERT_FALSE(content.empty()) << orig;

  // from the window's menu
  plot_popup_menu(plot, nullptr);
  ASSERT_NE(plot->popup, nullptr);
  GtkWidget *item = menu_item_labelled(plot->popup, "Save to session as icon");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();

  int kind = 0;
  auto *g1 = static_cast<SessionGraph *>(get_session_object_by_name("Graph 1", &kind));
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(kind, SOBJ_GRAPH);
  std::string copy = session_graph_filename(g1);
  EXPECT_EQ(base_name(copy), "graph.1");
  EXPECT_EQ(copy, session_folder() + "/graph.1");
  // the window draws from the copy; the core's file is gone
  EXPECT_EQ(std::string(plot->spec->plot_file), copy);
  EXPECT_FALSE(g_file_test(orig.c_str(), G_FILE_TEST_EXISTS)) << orig;
  EXPECT_EQ(plot->session_graph, g1);
  EXPECT_EQ(get_window_for_plot(g1), plot->shell);
  EXPECT_TRUE(plot->status & PLOTWIN_PNG_TERM_COMMENTED);
  std::string saved = file_text(copy);
  EXPECT_NE(saved.find("# set term png"), std::string::npos) << saved;
  EXPECT_FALSE(g_str_has_prefix(saved.c_str(), "set term png")) << saved;
  // Two searches are needed to rule out an active terminal line: one for the very start of the
  // file, where no newline comes before it, and one after any newline. The commented form is
  // expected, so that opening the file again does not write a PNG.
  EXPECT_EQ(saved.find("\nset term png"), std::string::npos) << saved;
  // saved once: the menu no longer offers it, the "s" key adds nothing
  plot_popup_menu(plot, nullptr);
  EXPECT_EQ(menu_item_labelled(plot->popup, "Save to session as icon"), nullptr);
  // The "s" key reports 0 even though nothing is added. The missing "Graph 2" is what shows that
  // the plot was not saved twice.
  EXPECT_EQ(add_to_session_callback(plot), 0);
  EXPECT_EQ(get_session_object_by_name("Graph 2", nullptr), nullptr);
  // the automatic setting opened the icon view with the graph's icon
  EXPECT_TRUE(iconview_is_open());
  EXPECT_NE(session_icon_for_data(g1), nullptr);
  EXPECT_TRUE(session_is_modified());

  // Deleting a graph does not lower the count: the next is Graph 3 in graph.3.
  // "View gnuplot commands" saves an unsaved plot first and edits the copy
  PlotWindow *p2 = show_plot();
  ASSERT_NE(p2, nullptr);
  plot_popup_menu(p2, nullptr);
  item = menu_item_labelled(p2->popup, "View gnuplot commands");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();
  auto *g2 = static_cast<SessionGraph *>(get_session_object_by_name("Graph 2", nullptr));
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(base_name(session_graph_filename(g2)), "graph.2");
  ViewerWindow *ed = last_viewer_with_role(ROLE_GNUPLOT_EDITOR);
  ASSERT_NE(ed, nullptr);
  // The editor works on the session's copy, not on the file gnuplot's command first wrote, so
  // edits belong to the saved graph.
  EXPECT_STREQ(ed->filename, session_graph_filename(g2));
  vemzo_viewer_destroy(ed);
  gtk_widget_destroy(p2->shell);
  pump_events();
  // The editor and plot window of this graph are closed above before its record is deleted, so
  // neither is left pointing to it.
  ASSERT_EQ(delete_session_object(g2, SOBJ_GRAPH), 0);
  PlotWindow *p3 = show_plot();
  ASSERT_NE(p3, nullptr);
  ASSERT_EQ(add_to_session_callback(p3), 0);
  auto *g3 = static_cast<SessionGraph *>(get_session_object_by_name("Graph 3", nullptr));
  ASSERT_NE(g3, nullptr);
  EXPECT_EQ(base_name(session_graph_filename(g3)), "graph.3");
  // Contents are compared after reopening, not file names: opening renumbers graph files onto free
  // numbers, so the file of "Graph 3" need not be called graph.3 any more.
  std::string content3 = file_text(session_graph_filename(g3));
  close_windows_but_main();

  // saved, then opened again: both graphs with their commands
  std::string file = make_test_dir("graphs") + "/plots.vemzo";
  Boxes boxes;
  ASSERT_EQ(save_session(file.c_str()), 0);
  set_tryfile(file.c_str());
  ASSERT_NE(do_open_session(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
  auto *b1 = static_cast<SessionGraph *>(get_session_object_by_name("Graph 1", &kind));
  auto *b3 = static_cast<SessionGraph *>(get_session_object_by_name("Graph 3", nullptr));
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b3, nullptr);
  EXPECT_EQ(kind, SOBJ_GRAPH);
  EXPECT_EQ(file_text(session_graph_filename(b1)), saved);
  EXPECT_EQ(file_text(session_graph_filename(b3)), content3);
  // shown from the session: a plot window bound to the record
  display_session_graph_by_data(b1);
  pump_events();
  GtkWidget *w = get_window_for_plot(b1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(plot_from_shell(w)->session_graph, b1);
}

TEST_F(SessionObjects, GraphsNeedDataAndTakeTheirDataFileAlong) {
  // without data: a graph brings an empty dataset of 10 observations, a
  // box plot does not
  struct Case {
    int type;
    int obs;
  } cases[] = {{SOBJ_PLOT, 0}, {SOBJ_GRAPH, 10}};
  for (const auto &c : cases) {
    // Each pass starts with no session and no data, so the expected number of observations comes
    // from the call under test, and both passes can expect the name "Graph 1".
    close_session(0);
    std::string path = write_plot_file("mine.plt", "mine");
    std::string dat = path + ".dat";
    ASSERT_TRUE(g_file_set_contents(dat.c_str(), "1 2\n3 4\n", -1, nullptr));
    // The function writes the new path back into this buffer, so it has to be a writable array of
    // full path length and not the string itself.
    char plotfile[MAXLEN];
    g_strlcpy(plotfile, path.c_str(), sizeof plotfile);
    char full[MAXLEN] = "";
    SessionGraph *g = nullptr;
    ASSERT_EQ(gui_add_graph_to_session(plotfile, full, c.type, &g), 0) << c.type;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(dataset->obs_count, c.obs) << c.type;
    EXPECT_STREQ(plotfile, full);
    EXPECT_STREQ(session_graph_filename(g), full);
    EXPECT_EQ(session_graph_has_datafile(g), 1);
    EXPECT_EQ(file_text(std::string(full) + ".dat"), "1 2\n3 4\n");
    // The plot file and its ".dat" are moved, not copied: both must be gone from the place where
    // they were written.
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(dat.c_str(), G_FILE_TEST_EXISTS));
    int kind = 0;
    EXPECT_EQ(get_session_object_by_name("Graph 1", &kind), g);
    // a box plot is reported as a graph
    EXPECT_EQ(kind, c.type);
  }

  // a plot file that is not there: refused, nothing added
  char missing[MAXLEN] = "/nonexistent/folder/plot.plt";
  char full[MAXLEN] = "";
  {
    Boxes boxes;
    EXPECT_NE(gui_add_graph_to_session(missing, full, SOBJ_GRAPH, nullptr), 0);
    EXPECT_FALSE(boxes.texts.empty());
  }
  // On failure the caller's path must be left as it was, since no copy exists that it could point
  // to.
  EXPECT_STREQ(missing, "/nonexistent/folder/plot.plt");
  EXPECT_EQ(get_session_object_by_name("Graph 2", nullptr), nullptr);
}

TEST_F(SessionObjects, TextWindowsSaveUnderTheirTitleNumberedOnRepeats) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  // 40 characters exceed the limit of 31. The first save cuts the title to 31; on a repeat the
  // stem is cut to 28 so that "(2)" still fits, as 28 + 3 = 31. Titles that do not start with
  // "vemzo: " fall back to "text".
  std::string long_title(40, 'w');
  struct Case {
    std::string title;
    std::vector<std::string> names; // after saving 1, 2, 3 times
  } cases[] = {
      {"vemzo: summary of y", {"summary of y", "summary of y(2)", "summary of y(3)"}},
      {"no prefix here", {"text", "text(2)", "text(3)"}},
      {"vemzo: " + long_title,
       {std::string(31, 'w'), std::string(28, 'w') + "(2)", std::string(28, 'w') + "(3)"}},
  };
  for (const auto &c : cases) {
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    pputs(prn, "mean 3.5\nsd 1.2\n");
    ViewerWindow *vwin = view_buffer(prn, 78, 300, c.title.c_str(), ROLE_PRINT, nullptr);
    ASSERT_NE(vwin, nullptr);
    // The same window is saved three times: unlike a model or a plot, a text may be saved again,
    // and each save becomes a new object with its own icon.
    for (const std::string &want : c.names) {
      save_output_as_text_icon(vwin);
      int kind = 0;
      void *t = get_session_object_by_name(want.c_str(), &kind);
      ASSERT_NE(t, nullptr) << want;
      EXPECT_EQ(kind, SOBJ_TEXT);
      EXPECT_NE(session_icon_for_data(t), nullptr) << want;
    }
    vemzo_viewer_destroy(vwin);
    pump_events();
  }
  EXPECT_TRUE(iconview_is_open());

  // through Save as of a window of text output: the second choice
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, "line one\nline two\n");
  ViewerWindow *out = view_buffer(prn, 78, 300, "vemzo: data listing", ROLE_DATA_DISPLAY, nullptr);
  ASSERT_NE(out, nullptr);
  GtkWidget *save_as = tool_item_tipped(out, "Save as...");
  ASSERT_NE(save_as, nullptr);
  std::string title, radios;
  bool timed_out = false;
  // The handler has to be in place before the click that opens the dialog. A fatal check inside it
  // leaves only the lambda, so the timed_out flag and the strings it fills are checked outside.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        title = gtk_window_get_title(GTK_WINDOW(dlg));
        for (const std::string &r : radio_button_labels(dlg)) {
          radios += r + ";";
        }
        GtkWidget *r = radio_button_labelled(dlg, "Save to session as icon");
        ASSERT_NE(r, nullptr);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), TRUE);
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  g_signal_emit_by_name(save_as, "clicked");
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(title, "vemzo: save text");
  // The labels are joined in the order they are found, so this one comparison pins the number of
  // choices, their wording and their order.
  EXPECT_EQ(radios, "Save to file;Save to session as icon;");
  auto *t = get_session_object_by_name("data listing", nullptr);
  ASSERT_NE(t, nullptr);
  // the text as the window shows it
  display_saved_text(t);
  pump_events();
  ViewerWindow *shown = window_titled("vemzo: data listing");
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(window_text(shown).find("line one\nline two"), std::string::npos);

  // a window without text cannot be saved
  ViewerWindow empty{};
  Boxes boxes;
  // The window is value-initialised, so it has no text widget to read from. The call must end in a
  // message, not a crash.
  save_output_as_text_icon(&empty);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Couldn't retrieve buffer");
}

TEST_F(SessionObjects, MatricesAndBundlesOfScriptLinesGainAndLoseIcons) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  view_session();
  pump_events();
  struct Case {
    const char *make;
    const char *del;
    const char *name;
    int type;
  } cases[] = {{"matrix A = {1,2;3,4}", "delete A", "A", TYPE_MATRIX},
               {"bundle bb = _(k=2)", "delete bb", "bb", TYPE_BUNDLE}};
  for (const auto &c : cases) {
    // Clearing the modified state first shows that it was this command that set it, and not the
    // data loading or the previous pass.
    mark_session_saved();
    ASSERT_NO_FATAL_FAILURE(run_ok(c.make));
    UserVar *uv = get_user_var_of_type_by_name(c.name, c.type);
    ASSERT_NE(uv, nullptr) << c.name;
    SessionIcon *icon = session_icon_for_data(uv);
    ASSERT_NE(icon, nullptr) << c.name;
    EXPECT_STREQ(session_icon_name(icon), c.name);
    EXPECT_TRUE(session_is_modified()) << c.name;
    ASSERT_NO_FATAL_FAILURE(run_ok(c.del));
    EXPECT_EQ(get_user_var_by_name(c.name), nullptr) << c.name;
    // After the delete, uv serves only as an address to search by; it must not be followed. No
    // icon may still refer to it.
    EXPECT_EQ(session_icon_for_data(uv), nullptr) << c.name;
  }

  // the hook on a name the core does not hold, and on an event it does not know
  ASSERT_NO_FATAL_FAILURE(run_ok("matrix W = {5,6}"));
  EXPECT_EQ(gui_user_var_callback("nosuch", TYPE_MATRIX, UV_DELETE), E_UNKVAR);
  // An event code the hook does not know is ignored and reported as success, and W is still there
  // to be deleted by the next command.
  EXPECT_EQ(gui_user_var_callback("W", TYPE_MATRIX, 7), 0);
  ASSERT_NO_FATAL_FAILURE(run_ok("delete W"));
  EXPECT_EQ(get_user_var_by_name("W"), nullptr);

  // with the view closed a new bundle opens it, showing the bundle
  iconview_close();
  ASSERT_NO_FATAL_FAILURE(run_ok("bundle b2 = _(s=\"x\")"));
  EXPECT_TRUE(iconview_is_open());
  EXPECT_NE(session_icon_for_data(get_user_var_of_type_by_name("b2", TYPE_BUNDLE)), nullptr);
}

TEST_F(SessionObjects, ABundleWindowSavesItsBundleAsAnIcon) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  view_session();
  pump_events();
  // Opens a bundle window the way a command would, with a number k that lets the test recognise
  // this bundle later. The printed text plays no part in the checks.
  auto bundle_window = [](int k) {
    Bundle *b = vemzo_bundle_new();
    vemzo_bundle_set_int(b, "k", k);
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    pputs(prn, "k = ...\n");
    return view_buffer(prn, 80, 300, "vemzo: bundle", ROLE_BUNDLE, b);
  };
  ViewerWindow *vwin = bundle_window(41);
  ASSERT_NE(vwin, nullptr);
  // the toolbar's Save button holds the menu
  EXPECT_NE(tool_item_tipped(vwin, "Save..."), nullptr);
  GtkWidget *menu = make_bundle_save_menu(vwin);
  GtkWidget *item = menu_item_labelled(menu, "Save bundle to session as _icon");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(item));
  std::string proposed, blurb;
  bool timed_out = false;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *entry = nullptr;
        for (GtkWidget *e : widgets_of_type(dlg, GTK_TYPE_ENTRY)) {
          entry = e;
        }
        ASSERT_NE(entry, nullptr);
        proposed = gtk_entry_get_text(GTK_ENTRY(entry));
        blurb = dialog_labels(dlg);
        // Activating the entry is what pressing Enter does, so the proposed name is accepted
        // without being changed.
        gtk_widget_activate(entry);
      },
      &timed_out);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(proposed, "bundle1");
  EXPECT_NE(blurb.find("Save bundle\nName (max. 31 characters):"), std::string::npos) << blurb;
  UserVar *uv = get_user_var_of_type_by_name("bundle1", TYPE_BUNDLE);
  ASSERT_NE(uv, nullptr);
  // The variable holds the very bundle the window shows, not a copy. Who frees it therefore
  // changes with the save: closing the window further down must leave it alive.
  EXPECT_EQ(user_var_get_value(uv), vwin->data);
  EXPECT_NE(session_icon_for_data(uv), nullptr);
  // The menu item is switched off at once, as saving the same bundle under a second name would
  // give two variables one value.
  EXPECT_FALSE(gtk_widget_get_sensitive(item));
  EXPECT_TRUE(session_is_modified());
  gtk_widget_destroy(menu);
  // the window closes; the bundle lives on as the variable
  vemzo_viewer_destroy(vwin);
  pump_events();
  EXPECT_EQ(vemzo_bundle_get_int(get_bundle_by_name("bundle1"), "k", nullptr), 41);

  // a second window proposes the next number; a name that is taken is
  // refused and the window's bundle stays its own
  ASSERT_NO_FATAL_FAILURE(run_ok("matrix bundle2 = {1}"));
  ViewerWindow *v2 = bundle_window(7);
  ASSERT_NE(v2, nullptr);
  bool stayed = false;
  on_next_dialog([&](GtkWidget *dlg) {
    for (GtkWidget *e : widgets_of_type(dlg, GTK_TYPE_ENTRY)) {
      proposed = gtk_entry_get_text(GTK_ENTRY(e));
      gtk_widget_activate(e);
    }
    // The events are pumped so that a dialog accepting the name would have time to close. Only if
    // it is still visible does it count as refused, and it is then cancelled so that
    // bundle_add_as_icon can return.
    pump_events();
    stayed = gtk_widget_get_visible(dlg);
    if (stayed) {
      leave_dialog(dlg, Leave::Cancel);
    }
  });
  bundle_add_as_icon(nullptr, v2);
  pump_events();
  EXPECT_EQ(proposed, "bundle2");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(get_bundle_by_name("bundle2"), nullptr);
  ASSERT_NE(v2->data, nullptr);
  // After a refusal the window must still own its bundle; had it been handed over already, closing
  // the window would leave it without an owner.
  EXPECT_EQ(vemzo_bundle_get_int(static_cast<Bundle *>(v2->data), "k", nullptr), 7);
  vemzo_viewer_destroy(v2);
  pump_events();
}

TEST_F(SessionObjects, GraphsAndMatricesAreCopiedModelsAreNot) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  ASSERT_NO_FATAL_FAILURE(run_ok("m1 <- ols y 0 t"));
  ASSERT_NO_FATAL_FAILURE(run_ok("matrix M = {1,2;3,4}"));
  std::string pf = write_plot_file("g.plt", "wages");
  ASSERT_EQ(cli_add_graph_to_session(pf.c_str(), "g1", SOBJ_GRAPH, 0), 0);
  ASSERT_EQ(
      cli_add_graph_to_session(write_plot_file("h.plt", "hours").c_str(), "h1", SOBJ_GRAPH, 0), 0);
  view_session();
  pump_events();
  auto *g1 = static_cast<SessionGraph *>(get_session_object_by_name("g1", nullptr));
  ASSERT_NE(g1, nullptr);
  UserVar *mv = get_user_var_of_type_by_name("M", TYPE_MATRIX);
  ASSERT_NE(mv, nullptr);
  void *m1 = get_session_object_by_name("m1", nullptr);
  ASSERT_NE(m1, nullptr);

  // through the dialog, as the icon's Copy opens it
  auto copy_via_dialog = [](SessionIcon *icon, const char *name) {
    // Opens the dialog, types the name and calls the OK handler directly. The result tells whether
    // the dialog closed, which is how acceptance shows; after a refusal it stays open and the
    // caller has to close it.
    copy_object_dialog(icon);
    EditDialog *ed = open_record();
    EXPECT_NE(ed, nullptr);
    if (ed == nullptr) {
      return false;
    }
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_edit_dialog)), "vemzo: copy object");
    gtk_entry_set_text(GTK_ENTRY(ed->edit), name);
    ed->okfunc(nullptr, ed);
    pump_events();
    return open_edit_dialog == nullptr; // closed
  };
  mark_session_saved();
  EXPECT_TRUE(copy_via_dialog(session_icon_for_data(g1), "g1 copy"));
  auto *gc = static_cast<SessionGraph *>(get_session_object_by_name("g1 copy", nullptr));
  ASSERT_NE(gc, nullptr);
  // The copy must have a file of its own with the same contents. If both records shared one file,
  // deleting one graph would take the other's plot along.
  EXPECT_NE(std::string(session_graph_filename(gc)), session_graph_filename(g1));
  EXPECT_EQ(file_text(session_graph_filename(gc)), file_text(session_graph_filename(g1)));
  EXPECT_NE(session_icon_for_data(gc), nullptr);
  EXPECT_TRUE(session_is_modified());

  EXPECT_TRUE(copy_via_dialog(session_icon_for_data(mv), "M2"));
  UserVar *m2v = get_user_var_of_type_by_name("M2", TYPE_MATRIX);
  ASSERT_NE(m2v, nullptr);
  auto *a = static_cast<Matrix *>(user_var_get_value(mv));
  auto *b = static_cast<Matrix *>(user_var_get_value(m2v));
  ASSERT_NE(a, b);
  ASSERT_EQ(b->rows, 2);
  ASSERT_EQ(b->cols, 2);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(b->val[i], a->val[i]);
  }
  EXPECT_NE(session_icon_for_data(m2v), nullptr);
  b->val[0] = 99; // a copy, not a second name for the same values
  EXPECT_EQ(a->val[0], 1.0);

  // the icons placed last are painted on the next frames
  pump_until([] { return false; }, 300);
  take_screenshot("session_icons_copies");

  // a model is not copied
  EXPECT_EQ(copy_session_object(session_icon_for_data(m1), "m1 copy"), 0);
  EXPECT_EQ(get_session_object_by_name("m1 copy", nullptr), nullptr);

  // a taken name: explained, the dialog stays for another; a copy that
  // fails: "Failed to copy object", the dialog stays too
  struct Refusal {
    SessionIcon *icon;
    const char *name;
    const char *msg;
  } refusals[] = {
      {session_icon_for_data(g1), "h1", "'h1': there is already an object of this name"},
      {session_icon_for_data(mv), "M2", "'M2': there is already an object of this name"},
  };
  for (const auto &r : refusals) {
    Boxes boxes;
    EXPECT_FALSE(copy_via_dialog(r.icon, r.name)) << r.name;
    ASSERT_EQ(boxes.texts.size(), 1u) << r.name;
    EXPECT_EQ(boxes.texts[0], r.msg);
    close_edit_dialogs();
  }
  // The name "g1 again" is free, so the name check passes and the copy itself fails, as its source
  // file is gone. That leads to the other message, and no half-made record may remain.
  g_remove(session_graph_filename(g1));
  {
    Boxes boxes;
    EXPECT_FALSE(copy_via_dialog(session_icon_for_data(g1), "g1 again"));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Failed to copy object");
    close_edit_dialogs();
  }
  EXPECT_EQ(get_session_object_by_name("g1 again", nullptr), nullptr);
}

TEST_F(SessionObjects, TheIconViewWaitsForAScriptsOutput) {
  ASSERT_NO_FATAL_FAILURE(load_data());
  iconview_close();
  // a text saved while a script window waits: the view opens afterwards
  GtkWidget *spinner = vwin_start_wait(nullptr);
  // The test takes its own reference, so destroying the spinner, which ends the wait, does not
  // free it while it is still in use here. The unref that follows gives the reference back.
  g_object_ref_sink(spinner);
  ASSERT_TRUE(waiting_for_output());
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, "some output\n");
  EXPECT_EQ(real_add_text_to_session(prn, 0, "early"), 0);
  vemzo_print_destroy(prn);
  EXPECT_FALSE(iconview_is_open());
  // The request is remembered, not dropped: the view stays shut for now, and maybe_view_session
  // opens it once nothing is waiting.
  EXPECT_TRUE(session_view_deferred());
  gtk_widget_destroy(spinner);
  g_object_unref(spinner);
  EXPECT_FALSE(waiting_for_output());
  maybe_view_session();
  EXPECT_TRUE(iconview_is_open());
  EXPECT_FALSE(session_view_deferred());
  EXPECT_NE(session_icon_for_data(get_session_object_by_name("early", nullptr)), nullptr);

  // an open view is made insensitive while a script's new bundle arrives,
  // and sensitive again once the output came
  GtkWidget *view = view_window();
  ASSERT_NE(view, nullptr);
  spinner = vwin_start_wait(nullptr);
  g_object_ref_sink(spinner);
  ASSERT_NO_FATAL_FAILURE(run_ok("bundle late = _(k=1)"));
  EXPECT_FALSE(gtk_widget_get_sensitive(view));
  gtk_widget_destroy(spinner);
  g_object_unref(spinner);
  // With a view already open, ending the wait is enough to make it usable again; unlike the
  // deferred case, maybe_view_session is not called here.
  EXPECT_TRUE(gtk_widget_get_sensitive(view));

  // without the automatic setting nothing opens, now or later
  iconview_close();
  ASSERT_EQ(find_and_set_rc_var("autoicon", "false"), 0);
  prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, "more output\n");
  // No wait is active this time, so only the setting can hold the view back. The text is still
  // saved, but no deferred opening is recorded that a later call might act on.
  EXPECT_EQ(real_add_text_to_session(prn, 0, "later"), 0);
  vemzo_print_destroy(prn);
  EXPECT_FALSE(iconview_is_open());
  EXPECT_FALSE(session_view_deferred());
  // The setting belongs to the whole program, not to this test, so it is put back to the value
  // SetUp gave it.
  ASSERT_EQ(find_and_set_rc_var("autoicon", "true"), 0);
}

} // namespace
