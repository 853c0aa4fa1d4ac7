// The PDF manuals: which file a manual is by paper size and language, where it
// is looked for, its download into the user's folder (from a loopback server)
// and the once-per-run answer about that folder, add-on documents, and what
// the PDF viewer (replaced by a recorder) is asked to open.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/corepaths.h>
#include <vemzo/paths.h>

#include "core/settings.h"
#include "core/vemzowin32.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/loopback_http.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/desktop_recorder.h"
#include "windows/pdfhelp.h"

namespace {

void set_manpref(int pref) {
  for (ConfigVar *v = rc_vars; v->key != nullptr; v++) {
    if (strcmp(v->key, "manpref") == 0) {
      *static_cast<int *>(v->value) = pref;
    }
  }
}

void collect_labels(GtkWidget *w, gpointer data) {
  auto *out = static_cast<std::string *>(data);
  if (GTK_IS_LABEL(w)) {
    *out += gtk_label_get_text(GTK_LABEL(w));
    *out += "\n";
  } else if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), collect_labels, data);
  }
}

// The texts of every label of a dialog, one a line.
std::string dialog_labels(GtkWidget *dlg) {
  std::string out;
  collect_labels(dlg, &out);
  return out;
}

void empty_folder(const std::string &dir) {
  for (const std::string &name : listing(dir)) {
    g_unlink((dir + "/" + name).c_str());
  }
}

std::string name_of(int code, int pref) {
  char *n = manual_file_name(code, pref);
  std::string s = n != nullptr ? n : "(none)";
  g_free(n);
  return s;
}

// An installation folder of our own with a doc folder, a working folder to
// run in, the manuals' server on loopback and the viewer replaced.
class PdfHelp : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    const char *prev = g_getenv("VEMZO_SHAREDIR");
    had_sharedir_ = prev != nullptr;
    old_sharedir_ = prev != nullptr ? prev : "";
    share_ = make_test_dir("share");
    ASSERT_EQ(g_mkdir((share_ + "/doc").c_str(), 0755), 0);
    setenv("VEMZO_SHAREDIR", share_.c_str(), 1);
    setenv("VEMZO_DOC_SERVER_URL", server_.url().c_str(), 1);
    ASSERT_EQ(std::string(vemzo_home()), share_ + "/");
    cwd_ = make_test_dir("cwd");
    char *old = g_get_current_dir();
    oldcwd_ = old;
    g_free(old);
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    userdoc_ = std::string(vemzo_dotdir()) + "doc";
    // the user's folder and the answer about it as at a new start
    if (g_file_test(userdoc_.c_str(), G_FILE_TEST_IS_DIR)) {
      empty_folder(userdoc_);
      g_rmdir(userdoc_.c_str());
    } else {
      g_unlink(userdoc_.c_str());
    }
    pdfhelp_reset_writability();
    record_win32_locale("en_GB.UTF-8");
    set_manpref(0);
    set_desktop_open_hook(record_open);
    opened.clear();
  }
  void TearDown() override {
    // the installation of the tests after is theirs again
    if (had_sharedir_) {
      setenv("VEMZO_SHAREDIR", old_sharedir_.c_str(), 1);
    } else {
      unsetenv("VEMZO_SHAREDIR");
    }
    set_desktop_open_hook(nullptr);
    record_win32_locale(nullptr);
    EXPECT_EQ(chdir(oldcwd_.c_str()), 0);
    pump_events();
  }
  std::string find(int code, int pref, int *err) {
    char *p = nullptr;
    *err = find_or_download_pdf(code, pref, &p);
    std::string s = p != nullptr ? p : "";
    g_free(p);
    return s;
  }
  loopback::Server server_;
  std::string share_, cwd_, oldcwd_, userdoc_;
  std::string old_sharedir_;
  bool had_sharedir_ = false;
};

} // namespace

// Which file a manual is, by code, paper and language, and whether a
// translation is offered; no display needed.
TEST(ManualFileNames, ByCodePaperAndLanguage) {
  const struct {
    int code, pref;
    const char *lang;
    bool translated; // the user said Yes to the translation
    const char *name;
    bool asks;
  } cases[] = {
      {MAN_GUIDE, 0, "en", false, "vemzo-guide.pdf", false},
      {MAN_GUIDE, 1, "en", false, "vemzo-guide-a4.pdf", false},
      {MAN_GUIDE, 2, "it", true, "vemzo-guide-a4.pdf", false},
      {MAN_CMDREF, 0, "it", true, "vemzo-ref.pdf", false}, // Letter: never asked
      {MAN_CMDREF, 1, "en", false, "vemzo-ref-a4.pdf", false},
      {MAN_CMDREF, 1, "it", false, "vemzo-ref-a4.pdf", true},
      {MAN_CMDREF, 1, "it", true, "vemzo-ref-it.pdf", true},
      {MAN_CMDREF, 2, "es", true, "vemzo-ref-es.pdf", true},
      {MAN_CMDREF, 2, "gl", true, "vemzo-ref-gl.pdf", true},
      {MAN_CMDREF, 1, "pt", true, "vemzo-ref-pt.pdf", true},
      {MAN_CMDREF, 1, "ru", true, "vemzo-ref-a4.pdf", false}, // no Russian reference
      {MAN_PRIMER, 0, "ru", true, "tolmo-primer.pdf", false},
      {MAN_PRIMER, 1, "ru", true, "tolmo-primer-ru.pdf", true},
      {MAN_PRIMER, 1, "it", true, "tolmo-primer-a4.pdf", false}, // no Italian primer
      {MAN_PRIMER, 2, "", false, "tolmo-primer-a4.pdf", false},
      {MAN_GNUPLOT, 1, "en", false, "gnuplot.pdf", false},
      {MAN_KEYS, 0, "en", false, "vemzo-keys.pdf", false},
      {MAN_KEYS, 2, "en", false, "vemzo-keys-a4.pdf", false},
      {MAN_PKGBOOK, 1, "en", false, "pkgbook-a4.pdf", false},
      {MAN_MPI, 1, "en", false, "vemzo-mpi-a4.pdf", false},
      {MAN_SVM, 0, "en", false, "vemzo-svm.pdf", false},
      {MAN_DBNOMICS, 1, "en", false, "dbnomics.pdf", false},
      {MAN_GEOPLOT, 0, "en", false, "geoplot.pdf", false},
      {MAN_LPSOLVE, 1, "en", false, "vemzo-lpsolve-a4.pdf", false},
      {MAN_LPSOLVE, 7, "en", false, "vemzo-lpsolve.pdf", false}, // unknown paper: Letter
      {0, 0, "en", false, nullptr, false},
      {13, 1, "it", true, nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.pref << "/" << c.lang);
    char *n = manual_file_name_for(c.code, c.pref, c.lang, c.translated);
    EXPECT_STREQ(n, c.name);
    g_free(n);
    EXPECT_EQ(manual_translation_question(c.code, c.pref, c.lang) != nullptr, c.asks);
  }
  EXPECT_STREQ(manual_translation_question(MAN_CMDREF, 1, "it"), "Mostra traduzione in italiano?");
  EXPECT_STREQ(manual_translation_question(MAN_CMDREF, 2, "es"), "¿Mostrar traducción al español?");
  EXPECT_STREQ(manual_translation_question(MAN_PRIMER, 1, "ru"),
               "Показать перевод на русский язык?");

  // the X-13 manual is named by the program in use
  ASSERT_EQ(vemzo_set_program_path("x12a", "/opt/x12arima/x12a"), 0);
  char *n = manual_file_name_for(MAN_X13, 1, "en", false);
  EXPECT_STREQ(n, "x12adocV03.pdf");
  g_free(n);
  ASSERT_EQ(vemzo_set_program_path("x12a", "/opt/x13/x13as"), 0);
  n = manual_file_name_for(MAN_X13, 0, "en", false);
  EXPECT_STREQ(n, "docX13AS.pdf");
  g_free(n);
}

TEST_F(PdfHelp, UnknownCodesAndEnglishAskNothing) {
  DialogAnswerer answers(true, true); // no question may be asked in English
  EXPECT_EQ(name_of(MAN_CMDREF, 1), "vemzo-ref-a4.pdf");
  EXPECT_EQ(name_of(MAN_PRIMER, 2), "tolmo-primer-a4.pdf");
  EXPECT_EQ(name_of(13, 1), "(none)");
  EXPECT_TRUE(answers.texts.empty());
  int err = 0;
  EXPECT_EQ(find(13, 0, &err), "");
  EXPECT_EQ(err, 2);
}

// The language is that of the messages: a composite locale whose other
// categories are Italian asks nothing; Italian messages ask in Italian.
TEST_F(PdfHelp, TheLanguageIsThatOfTheMessages) {
  set_manpref(1);
  {
    record_win32_locale("LC_CTYPE=it_IT.UTF-8;LC_NUMERIC=it_IT.UTF-8;LC_TIME=it_IT.UTF-8;"
                        "LC_COLLATE=it_IT.UTF-8;LC_MONETARY=it_IT.UTF-8;LC_MESSAGES=en_GB.UTF-8");
    DialogAnswerer answers(true, true);
    EXPECT_EQ(name_of(MAN_CMDREF, 1), "vemzo-ref-a4.pdf");
    EXPECT_TRUE(answers.texts.empty());
  }
  record_win32_locale("LC_CTYPE=en_GB.UTF-8;LC_NUMERIC=C;LC_MESSAGES=it_IT.UTF-8;LC_PAPER=C");
  std::string question;
  on_next_dialog([&question](GtkWidget *dlg) {
    question = dialog_labels(dlg);
    click_response(dlg, GTK_RESPONSE_ACCEPT);
  });
  EXPECT_EQ(name_of(MAN_CMDREF, 1), "vemzo-ref-it.pdf");
  EXPECT_NE(question.find("Mostra traduzione in italiano?"), std::string::npos) << question;
}

TEST_F(PdfHelp, TranslationIsOfferedInTheLocalesLanguage) {
  record_win32_locale("it_IT.UTF-8");
  {
    DialogAnswerer answers(false, true);
    EXPECT_EQ(name_of(MAN_CMDREF, 0), "vemzo-ref.pdf"); // Letter: never asked
    EXPECT_EQ(name_of(MAN_GUIDE, 1), "vemzo-guide-a4.pdf");
    EXPECT_EQ(name_of(MAN_PRIMER, 1), "tolmo-primer-a4.pdf"); // no Italian primer
    EXPECT_TRUE(answers.texts.empty());
  }
  std::string question;
  auto answer = [&question](int response) {
    on_next_dialog([&question, response](GtkWidget *dlg) {
      question = dialog_labels(dlg);
      click_response(dlg, response);
    });
  };
  // through the Help menu's action: No opens the A4 reference
  ASSERT_TRUE(write_text_file(share_ + "/doc/vemzo-ref-a4.pdf", "%PDF-1.4\n"));
  set_manpref(1);
  answer(GTK_RESPONSE_NO);
  GtkAction *action = gtk_action_new("PDFCmdRef", nullptr, nullptr, nullptr);
  display_pdf_help(action);
  g_object_unref(action);
  EXPECT_NE(question.find("Mostra traduzione in italiano?"), std::string::npos) << question;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].kind, "file");
  EXPECT_EQ(opened[0].arg, share_ + "/doc/vemzo-ref-a4.pdf");

  question.clear();
  answer(GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(name_of(MAN_CMDREF, 2), "vemzo-ref-it.pdf");
  EXPECT_NE(question.find("Mostra traduzione in italiano?"), std::string::npos) << question;

  record_win32_locale("ru_RU.UTF-8");
  question.clear();
  answer(GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(name_of(MAN_PRIMER, 1), "tolmo-primer-ru.pdf");
  EXPECT_NE(question.find("Показать перевод на русский язык?"), std::string::npos) << question;
}

TEST_F(PdfHelp, ManualsAreLookedForInOrder) {
  ASSERT_EQ(g_mkdir_with_parents(userdoc_.c_str(), 0700), 0);
  const std::string inst = share_ + "/doc/pkgbook.pdf";
  const std::string here = cwd_ + "/pkgbook.pdf";
  const std::string mine = userdoc_ + "/pkgbook.pdf";
  for (const auto &p : {inst, here, mine}) {
    ASSERT_TRUE(write_text_file(p, "%PDF-1.4\n"));
  }
  int err = -1;
  EXPECT_EQ(find(MAN_PKGBOOK, 0, &err), inst);
  EXPECT_EQ(err, 0);
  // a file of that name in the current folder never stands in for ours
  g_unlink(inst.c_str());
  EXPECT_EQ(find(MAN_PKGBOOK, 0, &err), mine);
  EXPECT_TRUE(server_.requests().empty());
  g_unlink(mine.c_str());
  server_.add("/pkgbook.pdf", "%PDF-1.4 the package guide\n");
  EXPECT_EQ(find(MAN_PKGBOOK, 0, &err), mine); // downloaded, not the one here
  EXPECT_EQ(err, 0);
  EXPECT_EQ(server_.requests().size(), 1u);
  std::string body;
  ASSERT_TRUE(read_text_file(here, body));
  EXPECT_EQ(body, "%PDF-1.4\n");

  // the X-13 manual also in the program's own docs folder, before the user's
  std::string x13 = make_test_dir("x13");
  ASSERT_EQ(g_mkdir_with_parents((x13 + "/docs").c_str(), 0755), 0);
  ASSERT_TRUE(write_text_file(x13 + "/docs/docX13AS.pdf", "%PDF-1.4\n"));
  ASSERT_TRUE(write_text_file(userdoc_ + "/docX13AS.pdf", "%PDF-1.4\n"));
  ASSERT_EQ(vemzo_set_program_path("x12a", (x13 + "/x13as").c_str()), 0);
  EXPECT_EQ(find(MAN_X13, 0, &err), x13 + "/docs/docX13AS.pdf");

  // the few documents of help links, in Letter size
  char *p = nullptr;
  ASSERT_TRUE(write_text_file(share_ + "/doc/vemzo-mpi.pdf", "%PDF-1.4\n"));
  EXPECT_EQ(get_pdf_path("vemzo-mpi.pdf", &p), 0);
  EXPECT_STREQ(p, (share_ + "/doc/vemzo-mpi.pdf").c_str());
  g_free(p);
  p = nullptr;
  EXPECT_EQ(get_pdf_path("other.pdf", &p), 1);
  EXPECT_EQ(p, nullptr);
}

TEST_F(PdfHelp, MissingManualsAreDownloadedIntoTheUsersFolder) {
  loopback::Route r;
  r.path = "/tolmo-primer-a4.pdf";
  r.body = "%PDF-1.4 the primer\n";
  r.content_type = "application/pdf";
  server_.add(r);
  int err = -1;
  std::string got = find(MAN_PRIMER, 1, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(got, userdoc_ + "/tolmo-primer-a4.pdf");
  std::string body;
  ASSERT_TRUE(read_text_file(got, body));
  EXPECT_EQ(body, r.body);
  ASSERT_EQ(server_.requests().size(), 1u);

  // one the server does not have: the library's message, and an error
  Boxes boxes;
  EXPECT_EQ(find(MAN_SVM, 0, &err), "");
  EXPECT_NE(err, 0);
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_FALSE(boxes.texts[0].empty());
  EXPECT_FALSE(g_file_test((userdoc_ + "/vemzo-svm.pdf").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PdfHelp, TheUsersFolderIsTestedForWritingOncePerRun) {
  // a plain file where the folder should be: not writable
  ASSERT_TRUE(write_text_file(userdoc_, "in the way\n"));
  server_.add("/vemzo-guide.pdf", "%PDF-1.4 guide\n");
  int err = 0;
  {
    Boxes boxes;
    EXPECT_EQ(find(MAN_GUIDE, 0, &err), "");
    EXPECT_NE(err, 0);
    pump_until([&] { return !boxes.texts.empty(); });
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_FALSE(boxes.texts[0].empty());
  }
  // the way is clear now, but the answer holds for the rest of the run
  ASSERT_EQ(g_unlink(userdoc_.c_str()), 0);
  {
    Boxes boxes;
    EXPECT_EQ(find(MAN_GUIDE, 0, &err), "");
    EXPECT_NE(err, 0);
    pump_until([&] { return !boxes.texts.empty(); });
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  EXPECT_TRUE(server_.requests().empty());
  pdfhelp_reset_writability(); // as at the next start
  EXPECT_EQ(find(MAN_GUIDE, 0, &err), userdoc_ + "/vemzo-guide.pdf");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(PdfHelp, AddonDocumentsComeFromTheInstalledAddon) {
  // not installed: the add-ons are offered; declining shows nothing more
  {
    DialogAnswerer answers(false, false);
    int err = 0;
    EXPECT_EQ(find(MAN_GEOPLOT, 0, &err), "");
    EXPECT_NE(err, 0);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(server_.requests().empty());
  }
  int err = 0;
  std::string dir = share_ + "/functions/geoplot";
  ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
  ASSERT_TRUE(write_text_file(dir + "/geoplot.vpk", "<?xml version=\"1.0\"?>\n"));
  ASSERT_TRUE(write_text_file(dir + "/geoplot.pdf", "%PDF-1.4\n"));
  EXPECT_EQ(find(MAN_GEOPLOT, 1, &err), dir + "/geoplot.pdf");
  EXPECT_EQ(err, 0);
  GtkAction *action = gtk_action_new("GeoplotDoc", nullptr, nullptr, nullptr);
  display_pdf_help(action);
  g_object_unref(action);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arg, dir + "/geoplot.pdf");
}

TEST_F(PdfHelp, TheGuideOpensAtAChapterAndTheToolManualsPlainly) {
  for (const char *n : {"vemzo-guide.pdf", "gnuplot.pdf", "docX13AS.pdf"}) {
    ASSERT_TRUE(write_text_file(share_ + "/doc/" + n, "%PDF-1.4\n"));
  }
  ASSERT_EQ(vemzo_set_program_path("x12a", "x13as"), 0);
  display_guide_chapter("chap:intro");
  display_guide_chapter(nullptr);
  display_gnuplot_help();
  display_x12a_help();
  display_pdf_help(nullptr);
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened[0].kind, "pdf");
  EXPECT_EQ(opened[0].arg, share_ + "/doc/vemzo-guide.pdf");
  EXPECT_EQ(opened[0].dest, "chap:intro");
  EXPECT_EQ(opened[1].kind, "file");
  EXPECT_EQ(opened[2].arg, share_ + "/doc/gnuplot.pdf");
  EXPECT_EQ(opened[3].arg, share_ + "/doc/docX13AS.pdf");
  EXPECT_EQ(opened[4].arg, share_ + "/doc/vemzo-guide.pdf");
}

// The command and keyboard references the build typesets from our own
// sources: found without a download, in the paper asked for, and holding
// what their sources say.
TEST_F(PdfHelp, TheBuiltReferencesAreFoundAndReadable) {
  const std::string built = std::string(VEMZO_TEST_BINDIR) + "/share/doc/";
  if (!g_file_test((built + "vemzo-ref.pdf").c_str(), G_FILE_TEST_EXISTS)) {
    GTEST_SKIP() << "pdflatex was missing at build time: no references were typeset";
  }
  const struct {
    int code, pref;
    const char *name, *paper, *text;
  } cases[] = {
      {MAN_CMDREF, 0, "vemzo-ref.pdf", "letter", "Syntax: adf order varlist"},
      {MAN_CMDREF, 1, "vemzo-ref-a4.pdf", "A4", "Adds variables to the last model"},
      {MAN_KEYS, 0, "vemzo-keys.pdf", "letter", "Run the whole script"},
      {MAN_KEYS, 2, "vemzo-keys-a4.pdf", "A4", "Ctrl+Return"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int err = -1;
    std::string got = find(c.code, c.pref, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, built + c.name);
    std::string info, text;
    const char *info_argv[] = {"pdfinfo", got.c_str(), nullptr};
    const char *text_argv[] = {"pdftotext", got.c_str(), "-", nullptr};
    char *out = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(info_argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &out, nullptr, nullptr, nullptr));
    info = out;
    g_free(out);
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(text_argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &out, nullptr, nullptr, nullptr));
    text = out;
    g_free(out);
    EXPECT_NE(info.find(std::string("(") + c.paper + ")"), std::string::npos) << info;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.text;
  }
  EXPECT_TRUE(server_.requests().empty());
}
