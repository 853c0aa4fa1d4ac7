// The About box with its News and License, the update check's answers, the
// add-ons download against a loopback server, the font filter and recoding.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>
#include <vemzo/remote.h>
#include <vemzo/version.h>

#include "core/about.h"
#include "core/fontfilter.h"
#include "core/update.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/loopback_http.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

// Checks the About box, the update check, the add-ons download, the font filter and locale
// recoding by what the user would see or find on disk. Functions that turn one string into another
// are run through tables of cases, while the window tests use the About fixture and need a
// display. Network calls are steered by environment variables to a loopback server that lives as
// long as its test. Message boxes and questions are caught by local Boxes and DialogAnswerer
// objects, so the block around a call decides which dialogs are counted for it. The helper
// share_file reads the installed text that a viewer's content is compared with.
std::string share_file(const char *name) {
  std::string s;
  // The name is appended directly, so vemzo_home() must end in a slash. The result is not checked
  // here; callers have to test for an empty string.
  read_text_file(std::string(vemzo_home()) + name, s);
  return s;
}

// GTK has to be up before anything else in a test. Document viewers are closed after each test
// because window_of_role looks them up by role alone and could find one left by an earlier test.
class About : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
  }
  void TearDown() override {
    close_windows_of_role(ROLE_DOC_VIEW);
    pump_events();
  }
};

// The release letter decides the wording: against a running 2026a, 2026c is offered as newer,
// 2026a is current, and 2025b makes the running copy look like a pre-release.
TEST(UpdateAnswer, EachAnswerGivesItsText) {
  struct Case {
    const char *answer;
    const char *running;
    std::string shown;
  };
  // The fallback for a prefix with nothing after it, a version that does not parse, an empty
  // answer or a web page.
  const std::string none = "No new files";
  const Case cases[] = {
      {"server-latest: 2026a", "2026a",
       "You are running vemzo 2026a.\nThis is the current version."},
      {"server-latest: 2026a\n", "2026a",
       "You are running vemzo 2026a.\nThis is the current version."},
      {"server-latest: 2026c", "2026a",
       "You are running vemzo 2026a.\nVersion 2026c is available at\nhttps://vemzo.org/download/"},
      {"server-latest: 2025b", "2026a",
       "You are running vemzo 2026a.\nThis seems to be a pre-release: the latest version at\n"
       "https://vemzo.org/download/ is 2025b."},
      {"message: The server moves on Monday.", "2026a", "The server moves on Monday."},
      {"message: two\nlines\n", "2026a", "two\nlines"},
      // bare prefixes, and answers that are neither
      {"server-latest:", "2026a", none},
      {"server-latest: ", "2026a", none},
      {"server-latest: soon", "2026a", none},
      {"message:", "2026a", none},
      {"message: ", "2026a", none},
      {"", "2026a", none},
      {"<html>Not found</html>", "2026a", none},
  };
  for (const auto &c : cases) {
    // A copy of exactly the answer's bytes, so a read past its end shows
    // under the sanitizer.
    std::vector<char> bytes(c.answer, c.answer + strlen(c.answer) + 1);
    // The copy holds strlen + 1 bytes, so the terminating NUL is the last byte that may be read.
    // One trailing newline is dropped, inner ones stay.
    EXPECT_EQ(update_answer_text(bytes.data(), c.running), c.shown) << c.answer;
  }
}

// A lettered label counts as year * 10 plus the letter's place from a = 0, so 2026c gives 20262
// and 2031j gives 20319. The dotted form gives two decimal digits to each later part: 1.9.12 is
// 10912. The last digit has room for a to j, so 2026k is no label and gives 0.
TEST(UpdateAnswer, VersionLabelsOrderReleases) {
  struct Case {
    const char *label;
    int number;
  };
  const Case cases[] = {{"2026a", 20260},  {"2026c", 20262}, {"2031j", 20319},
                        {"1.9.12", 10912}, {"2026", 0},      {"2026k", 0},
                        {"2026ab", 0},     {"1.9", 0},       {"", 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(vemzo_version_number(c.label), c.number) << c.label;
  }
}

TEST_F(About, TheUpdateCheckShowsTheServersMessage) {
  loopback::Server server;
  server.add("/latest", "message: Maintenance on Sunday\n");
  // Must be set before update_query runs, since the server's address is known only once it is up.
  g_setenv("VEMZO_UPDATE_URL", server.url().c_str(), TRUE);
  {
    Boxes boxes;
    EXPECT_EQ(update_query(), 0);
    pump_events();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Maintenance on Sunday"});
  }
  // Counted before the second query, which would add a request of its own.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].query.find("version=" VEMZO_VERSION), std::string::npos);
  // Nothing fetched: 1, the error told.
  server.add("/latest", "", 500);
  {
    Boxes boxes;
    // The same path was just added again with status 500, so this relies on the later route being
    // the one served.
    EXPECT_EQ(update_query(), 1);
    pump_events();
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  // The server ends with this test, so its address must not stay in the environment for later
  // tests.
  g_setenv("VEMZO_UPDATE_URL", "http://127.0.0.1:9", TRUE);
}

// A gzip-compressed tar holding one add-on folder, made by tar(1).
std::string addons_archive() {
  std::string dir = make_test_dir("addons-src");
  g_mkdir_with_parents((dir + "/testaddon").c_str(), 0755);
  write_text_file(dir + "/testaddon/testaddon.txt", "an add-on\n");
  ProgramRun run;
  std::string tgz = dir + "/addons.tar.gz";
  // With -C the archive holds the relative name testaddon/testaddon.txt, so it unpacks directly
  // below the folder that holds the archive.
  if (!run_program({"tar", "-czf", tgz, "-C", dir, "testaddon"}, run)) {
    return "";
  }
  std::string bytes;
  read_text_file(tgz, bytes);
  return bytes;
}

// The four rounds build on one another: the first three must leave no add-on folder, or the check
// after the complete download would prove nothing. The expected results are 2 for declined, 1 for
// failed and 0 for installed.
TEST_F(About, AddOnsAreInstalledOnlyFromACompleteDownload) {
  if (!have_program("tar")) {
    GTEST_SKIP() << "tar is not installed";
  }
  const std::string archive = addons_archive();
  ASSERT_FALSE(archive.empty());
  loopback::Server server;
  g_setenv("VEMZO_SERVER_URL", server.url().c_str(), TRUE);
  // Asks the program itself where the archive will be stored; the add-on is expected to appear
  // beside it. The returned string is ours to free, hence the copies in folder and kept.
  char *where = get_download_path("addons.tar.gz", nullptr);
  ASSERT_NE(where, nullptr);
  char *parent = g_path_get_dirname(where);
  const std::string folder = std::string(parent) + "/testaddon";
  g_free(parent);
  const std::string kept = where;
  g_free(where);

  // Declined: nothing asked of the server.
  {
    DialogAnswerer no(false, false);
    EXPECT_EQ(maybe_download_addons(nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(no.texts, std::vector<std::string>{"vemzo"});
  }
  EXPECT_TRUE(server.requests().empty());

  // A download cut short: refused, nothing unpacked or left behind.
  loopback::Route cut;
  cut.path = "/data/addons.tar.gz";
  cut.body = archive;
  cut.content_type = "application/gzip";
  // The body is the good archive less its last 100 bytes, so it still begins as valid gzip data
  // and the start of the file cannot give the fault away.
  cut.truncate_by = 100;
  server.add(cut);
  {
    DialogAnswerer yes(true, false);
    EXPECT_EQ(maybe_download_addons(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(yes.texts.size(), 2u) << "the question, then the error";
  }
  EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(kept.c_str(), G_FILE_TEST_EXISTS));

  // Not gzip data at all (a server's error page with status 200).
  server.add("/data/addons.tar.gz", "<html>gone</html>");
  {
    DialogAnswerer yes(true, false);
    EXPECT_EQ(maybe_download_addons(nullptr, nullptr, nullptr), 1);
  }
  EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS));

  // Complete: unpacked into place, the archive deleted.
  cut.truncate_by = 0;
  // This takes the place of the error page that was served under the same path.
  server.add(cut);
  {
    DialogAnswerer yes(true, false);
    EXPECT_EQ(maybe_download_addons(nullptr, nullptr, nullptr), 0);
    // Success adds no second dialog to the question.
    EXPECT_EQ(yes.texts.size(), 1u);
  }
  std::string text;
  EXPECT_TRUE(read_text_file(folder + "/testaddon.txt", text));
  EXPECT_EQ(text, "an add-on\n");
  EXPECT_FALSE(g_file_test(kept.c_str(), G_FILE_TEST_EXISTS));
  g_setenv("VEMZO_SERVER_URL", "http://127.0.0.1:9", TRUE);
}

TEST_F(About, TheBoxShowsTheProgramAndItsNewsAndLicense) {
  GtkWidget *dlg = about_dialog(nullptr);
  ASSERT_NE(dlg, nullptr);
  pump_events();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "About vemzo");
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dlg)));
  GtkWidget *heading = widget_named(dlg, "about-heading");
  ASSERT_NE(heading, nullptr);
  const std::string text = gtk_label_get_text(GTK_LABEL(heading));
  // A search with rfind limited to position 0 is a prefix test: the text must start with the
  // program name and version.
  EXPECT_EQ(text.rfind(std::string("vemzo ") + VEMZO_VERSION + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nLinux (x86_64, gtk3)\nbuild date "), std::string::npos) << text;
  // The logo is the installation's picture, at its own size.
  GtkWidget *logo = widget_named(dlg, "about-logo");
  ASSERT_NE(logo, nullptr);
  // The image keeps ownership of this pixbuf, so it is not released here; the one loaded from the
  // file is ours and is.
  GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(logo));
  GdkPixbuf *file =
      gdk_pixbuf_new_from_file((std::string(vemzo_home()) + "vemzo-logo.png").c_str(), nullptr);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(file, nullptr);
  // Equal sizes show that the picture was not scaled; the pixels are not compared.
  EXPECT_EQ(gdk_pixbuf_get_width(shown), gdk_pixbuf_get_width(file));
  EXPECT_EQ(gdk_pixbuf_get_height(shown), gdk_pixbuf_get_height(file));
  g_object_unref(file);
  EXPECT_NE(widget_named(dlg, "about-link"), nullptr);
  take_screenshot("about_box");

  // News and License show the installation's files read-only.
  struct Case {
    const char *button;
    const char *file;
  };
  for (const Case &c : {Case{"News", "NEWS"}, Case{"License", "COPYING"}}) {
    GtkWidget *b = find_button(dlg, c.button);
    ASSERT_NE(b, nullptr) << c.button;
    gtk_button_clicked(GTK_BUTTON(b));
    pump_events();
    ViewerWindow *view = window_of_role(ROLE_DOC_VIEW);
    ASSERT_NE(view, nullptr) << c.button;
    const std::string want = share_file(c.file);
    // Without this, a missing file and an empty viewer would compare as equal.
    ASSERT_FALSE(want.empty()) << c.file;
    EXPECT_EQ(window_text(view), want) << c.file;
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view->text)));
    // Closed before the next round, so that the lookup by role cannot return the News window for
    // License.
    close_windows_of_role(ROLE_DOC_VIEW);
    pump_events();
  }
  gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-close")));
  pump_events();
}

// Whether fontconfig lists the family (an independent view of what is installed).
bool font_installed(const char *family) {
  // Where fc-list is missing the answer is false, and the caller skips its test instead of failing
  // it.
  ProgramRun run;
  return have_program("fc-list") &&
         run_program({"fc-list", std::string(family) + ":", "family"}, run) &&
         run.out.find(family) != std::string::npos;
}

TEST_F(About, TheFontFilterOffersLatinAndMonospaceFamilies) {
  ASSERT_EQ(vemzo_font_filter_init(), 0);
  if (!font_installed("DejaVu Sans Mono") || !font_installed("DejaVu Sans")) {
    // The skip leaves the test early, so the prepared filter has to be released on this path too.
    vemzo_font_filter_cleanup();
    GTEST_SKIP() << "the DejaVu fonts are not installed";
  }
  struct Case {
    const char *family;
    int kind;
    bool offered;
  };
  // The same family is tried under several kinds: DejaVu Sans passes as Latin but not as
  // monospace, while the Mono family passes as both.
  const Case cases[] = {
      {"DejaVu Sans Mono", FONT_FILTER_LATIN_MONO, true},
      {"DejaVu Sans Mono", FONT_FILTER_LATIN, true},
      {"DejaVu Sans", FONT_FILTER_LATIN, true},
      {"DejaVu Sans", FONT_FILTER_LATIN_MONO, false},
      {"DejaVu Sans", FONT_FILTER_ALL, true},
      // symbol fonts by name, whatever they cover
      {"Wingdings", FONT_FILTER_ALL, false},
      {"Dingbats Mono", FONT_FILTER_LATIN_MONO, false},
      {"URW Chancery L", FONT_FILTER_LATIN, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(validate_single_font(c.family, c.kind), c.offered) << c.family << " " << c.kind;
  }
  vemzo_font_filter_cleanup();
  // Without the prepared context no Latin family can be told apart.
  EXPECT_FALSE(validate_single_font("DejaVu Sans", FONT_FILTER_LATIN));
}

TEST_F(About, RecodingManyBadLinesShowsOneBox) {
  // An ASCII locale: bytes above 127 cannot be converted.
  std::string saved = setlocale(LC_CTYPE, nullptr);
  // The old locale name was copied into a string first, because a later setlocale call may
  // overwrite the storage it came from.
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  {
    Boxes boxes;
    // One failure here and nine in the loop make ten bad lines, yet a single box is expected. The
    // _next variant continues the run that this call starts.
    EXPECT_EQ(my_locale_to_utf8("caf\xe9"), nullptr);
    for (int i = 0; i < 9; i++) {
      EXPECT_EQ(my_locale_to_utf8_next("na\xefve"), nullptr);
    }
    pump_events();
    EXPECT_EQ(boxes.texts.size(), 1u);
    // A good line is still converted after failures in the same run.
    char *ok = my_locale_to_utf8_next("plain");
    EXPECT_STREQ(ok, "plain");
    g_free(ok);
  }
  setlocale(LC_CTYPE, saved.c_str());
  // A UTF-8 locale takes such bytes as Latin-9 (0xA4 is the euro sign there).
  if (setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    // The byte 0xE9 becomes C3 A9 and 0xA4 becomes E2 82 AC. The result is a new string, freed
    // below.
    char *s = my_locale_to_utf8("caf\xe9 \xa4");
    EXPECT_STREQ(s, "caf\xc3\xa9 \xe2\x82\xac");
    g_free(s);
    setlocale(LC_CTYPE, saved.c_str());
  }
}

} // namespace
