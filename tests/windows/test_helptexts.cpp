// The installation's help texts as the help windows show them: every topic of
// the command, function and GUI help and every bibliography entry renders
// with no mark-up left over and no link to nowhere, figures load, and every
// GUI help code's word has a topic.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/help.h>
#include <vemzo/lang.h>
#include <vemzo/paths.h>

#include "commands/library.h"
#include "tests/support/helptext_scan.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/helpsys.h"
#include "windows/markup.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

using helptext::file_text;
using helptext::Topic;

std::string english_help(int kind) {
  char *p = helpfile_path(kind, 0, 1);
  std::string s = p != nullptr ? file_text(p) : std::string();
  g_free(p);
  return s;
}

std::vector<Topic> topics(const std::string &text) {
  return helptext::topics_of(text);
}

std::string buffer_text(GtkTextBuffer *tbuf) {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(tbuf, &a, &b);
  gchar *s = gtk_text_buffer_get_text(tbuf, &a, &b, FALSE);
  std::string out = s;
  g_free(s);
  return out;
}

// Link tags of a topic word that resolved to nothing carry page 0.
void collect_dead_links(GtkTextTag *tag, gpointer data) {
  auto *dead = static_cast<std::vector<std::string> *>(data);
  gchar *name = nullptr;
  g_object_get(tag, "name", &name, nullptr);
  if (name != nullptr && (g_str_has_prefix(name, "tag:p") || g_str_has_prefix(name, "xtag:p")) &&
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page")) <= 0) {
    dead->emplace_back(name);
  }
  g_free(name);
}

// The pictures (figures) a buffer holds.
int pictures_in(GtkTextBuffer *tbuf) {
  int n = 0;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  do {
    if (gtk_text_iter_get_pixbuf(&it) != nullptr)
      n++;
  } while (gtk_text_iter_forward_char(&it));
  return n;
}

// Renders s as role does into a fresh help buffer; the rendered text and the
// number of pictures inserted. Fails on mark-up left in the text and on links
// that lead nowhere.
std::string render(const std::string &where, const std::string &s, int role, int *pictures) {
  GtkTextBuffer *tbuf = vemzo_text_buf_new(role);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  insert_text_with_markup(tbuf, &it, s.c_str(), role);
  std::string out = buffer_text(tbuf);
  for (const char *left : {"<@", "<indent>", "</indent>", "<code>", "</code>", "<mono>", "</mono>",
                           "<subhead>", "</subhead>"}) {
    EXPECT_EQ(out.find(left), std::string::npos) << where << ": \"" << left << "\" left in\n"
                                                 << out;
  }
  std::vector<std::string> dead;
  gtk_text_tag_table_foreach(gtk_text_buffer_get_tag_table(tbuf), collect_dead_links, &dead);
  EXPECT_TRUE(dead.empty()) << where << ": a link leads nowhere: " << dead[0];
  if (pictures != nullptr)
    *pictures = pictures_in(tbuf);
  g_object_unref(tbuf);
  return out;
}

class InstalledHelpTexts : public ViewerFixture {
protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    vemzo_set_helpdir(nullptr);
    force_language(VEMZO_LANG_ENGLISH);
    helpfile_init();
    help_topics_trees_reset();
  }
  void TearDown() override {
    force_language(0);
    helpfile_init();
    help_topics_trees_reset();
    ViewerFixture::TearDown();
  }
};

} // namespace

TEST_F(InstalledHelpTexts, EveryTopicRendersWithNoMarkupLeftAndNoDeadLink) {
  const struct {
    int kind, role;
  } refs[] = {
      {HELP_COMMANDS, ROLE_CMD_HELP}, {HELP_FUNCTIONS, ROLE_FUNC_HELP}, {HELP_GUI, ROLE_GUI_HELP}};
  std::map<std::string, int> pictures;
  for (const auto &r : refs) {
    std::vector<Topic> ts = topics(english_help(r.kind));
    ASSERT_FALSE(ts.empty()) << "help kind " << r.kind;
    for (const Topic &t : ts) {
      int pics = 0;
      std::string out = render(t.name, t.body, r.role, &pics);
      EXPECT_FALSE(out.empty()) << t.name;
      pictures[t.name] += pics;
    }
  }
  // the figures load: the box-plot explanation and the p-value's tail area
  EXPECT_EQ(pictures["boxplots"], 1);
  EXPECT_EQ(pictures["boxplot"], 1);
  EXPECT_EQ(pictures["pvalue"], 1);
}

TEST_F(InstalledHelpTexts, BibliographyEntriesRenderAndCitationsOpenOne) {
  std::string refs = file_text(std::string(vemzo_home()) + "vemzohelp.refs");
  int n = 0;
  gchar **lines = g_strsplit(refs.c_str(), "\n", -1);
  for (gchar **l = lines; *l; l++) {
    if (!g_str_has_prefix(*l, "<@key=\""))
      continue;
    n++;
    const char *entry = strchr(*l, '>') + 1;
    std::string out = render(*l, entry, ROLE_GUI_HELP, nullptr);
    // author, year in brackets, title and journal, and the pages
    EXPECT_TRUE(g_regex_match_simple("^[A-Z].* \\(\\d{4}\\) \".+\", .+, \\d+, pp\\. \\d+-\\d+\\.$",
                                     out.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
        << out;
  }
  g_strfreev(lines);
  EXPECT_GE(n, 10);
  // a citation in a topic is a bibliography link carrying its key
  GtkTextBuffer *tbuf = vemzo_text_buf_new(ROLE_CMD_HELP);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  EXPECT_EQ(insert_text_with_markup(tbuf, &it, "See <@bib=\"Kwiatkowski et al. (1992);kpss92\">.",
                                    ROLE_CMD_HELP),
            1);
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(tbuf), "kpss92");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page")), HELP_PAGE_BIB);
  EXPECT_EQ(buffer_text(tbuf), "See Kwiatkowski et al. (1992).");
  g_object_unref(tbuf);
}

TEST_F(InstalledHelpTexts, EveryGuiHelpCodeWordHasATopic) {
  // each word of the code table, and the code a word's later rows fold into
  std::set<std::string> words;
  for (int i = 1; gui_help_items[i].code >= 0; i++) {
    const char *w = gui_help_items[i].word;
    words.insert(w);
    EXPECT_GT(help_attr_from_word(w, ROLE_GUI_HELP, 1), 0) << w << " has no GUI help topic";
    EXPECT_EQ(help_attr_from_word(w, ROLE_GUI_HELP, 2), extra_command_number(w)) << w;
    EXPECT_EQ(vemzo_command_number(w), 0) << w << " is a command word too";
  }
  EXPECT_EQ(words.size(), 71u); // 76 rows, five words with two rows
  // every GUI topic is reachable: its word is a command or a code-table word
  for (const Topic &t : topics(english_help(HELP_GUI))) {
    int idx = help_attr_from_word(t.name.c_str(), ROLE_GUI_HELP, 2);
    EXPECT_GT(idx, 0) << t.name << " has no help code";
    if (vemzo_command_number(t.name.c_str()) > 0) {
      EXPECT_EQ(idx, vemzo_command_number(t.name.c_str())) << t.name;
    }
  }
  // the topic titles are what the help window shows in bold
  int pos = help_attr_from_word("boxplots", ROLE_GUI_HELP, 1);
  ASSERT_GT(pos, 0);
  std::string gui = english_help(HELP_GUI);
  std::string line = gui.substr(pos, gui.find('\n', pos) - pos);
  char *title = quoted_help_string(line.c_str());
  EXPECT_STREQ(title, "Box plots");
  g_free(title);
}

TEST_F(InstalledHelpTexts, HelpWindowsShowTheInstalledTopicsWithTheirFigure) {
  auto shown = [](ViewerWindow *w) {
    char *s = w != nullptr ? textview_get_text(w->text) : nullptr;
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
  };
  auto opened = [](int role) {
    pump_events();
    return help_window_for_role(role);
  };
  // the Help button of the box-plot dialog: the GUI help's topic, in bold
  // under its title, with the figure of a box plot's parts
  show_gui_help(CMD_GR_FBOX);
  ViewerWindow *gui = opened(ROLE_GUI_HELP);
  ASSERT_NE(gui, nullptr);
  std::string text = shown(gui);
  EXPECT_EQ(text.rfind("Box plots\n", 0), 0u) << text;
  EXPECT_NE(text.find("first to the third quartile"), std::string::npos);
  EXPECT_EQ(pictures_in(gtk_text_view_get_buffer(GTK_TEXT_VIEW(gui->text))), 1);
  take_screenshot("helptexts_gui_boxplots");
  // the function reference's index: its three sections in order, the
  // accessors first
  function_help_callback(0, 0);
  ViewerWindow *fref = opened(ROLE_FUNC_HELP);
  ASSERT_NE(fref, nullptr);
  text = shown(fref);
  size_t a = text.find("Accessors"), b = text.find("Built-in strings"),
         c = text.find("Functions proper");
  ASSERT_NE(a, std::string::npos) << text;
  EXPECT_LT(a, text.find("$nobs"));
  EXPECT_LT(text.find("$nobs"), b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, text.find("abs"));
  take_screenshot("helptexts_funcref_index");
  // and the topic of an accessor
  int pos = help_attr_from_word("$nobs", ROLE_FUNC_HELP, 1);
  ASSERT_GT(pos, 0);
  real_do_help(help_attr_from_word("$nobs", ROLE_FUNC_HELP, 2), pos, ROLE_FUNC_HELP);
  pump_events();
  EXPECT_NE(shown(fref).find("number of observations in the current sample"), std::string::npos)
      << shown(fref);
  take_screenshot("helptexts_funcref_nobs");
  // the command reference's index lists the commands only: its opening
  // comment lines give no entry
  command_help_callback(0, 0);
  ViewerWindow *cref = opened(ROLE_CMD_HELP);
  ASSERT_NE(cref, nullptr);
  text = shown(cref);
  size_t title = text.find("Vemzo Command Reference");
  ASSERT_NE(title, std::string::npos) << text;
  std::string first = text.substr(title + strlen("Vemzo Command Reference"));
  first = first.substr(first.find_first_not_of(" \n"));
  EXPECT_EQ(first.rfind("add ", 0), 0u) << first.substr(0, 80);
  take_screenshot("helptexts_cmdref_index");
  vemzo_viewer_destroy(cref);
  vemzo_viewer_destroy(gui);
  vemzo_viewer_destroy(fref);
  pump_events();
}

TEST_F(InstalledHelpTexts, ACitationOpensItsEntryFromTheInstalledBibliography) {
  GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkTextBuffer *tbuf = vemzo_text_buf_new(ROLE_CMD_HELP);
  GtkWidget *view = gtk_text_view_new_with_buffer(tbuf);
  g_object_unref(tbuf);
  gtk_container_add(GTK_CONTAINER(top), view);
  gtk_widget_show_all(top);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  // the kpss topic's citation, as the command reference has it
  std::string kpss = english_help(HELP_COMMANDS);
  size_t at = kpss.find("<@bib=\"Kwiatkowski et al. (1992);kpss92\">");
  ASSERT_NE(at, std::string::npos);
  insert_text_with_markup(tbuf, &it, kpss.substr(at, kpss.find('>', at) + 1 - at).c_str(),
                          ROLE_CMD_HELP);
  gtk_text_buffer_get_iter_at_offset(tbuf, &it, 2);
  follow_if_link(view, &it, ROLE_CMD_HELP);
  pump_events();
  ViewerWindow *bib = nullptr;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    auto *v = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
    if (v != nullptr && v->role == ROLE_BIBITEM)
      bib = v;
  }
  g_list_free(tops);
  ASSERT_NE(bib, nullptr) << "no bibliography window";
  char *s = textview_get_text(bib->text);
  std::string entry = s != nullptr ? g_strstrip(s) : "";
  g_free(s);
  EXPECT_EQ(entry.rfind("Kwiatkowski, D., P. C. B. Phillips, P. Schmidt and Y. Shin (1992)", 0), 0u)
      << entry;
  EXPECT_NE(entry.find("Journal of Econometrics, 54, pp. 159-178."), std::string::npos) << entry;
  take_screenshot("helptexts_bibitem_kpss");
  gtk_widget_destroy(top); // takes the entry's window with it
  pump_events();
}
