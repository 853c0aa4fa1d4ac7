// The help mark-up: what the renderer makes of each element, what every kind
// of link opens (the desktop replaced by a recorder), the pointer and keys
// over links, the reference windows' topic and index pages and their popup.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/help.h>
#include <vemzo/paths.h>

#include "core/settings.h"
#include "core/vemzowin32.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/windows/desktop_recorder.h"
#include "tests/windows/viewer_fixture.h"
#include "windows/helpsys.h"
#include "windows/markup.h"
#include "windows/textbuf.h"
#include "windows/textlinks.h"
#include "windows/textutil.h"

namespace {

// The text of a buffer as runs of equally tagged text: "tag+tag{text}" for
// each run, named tags sorted, links written "link:<page>" (unnamed ones too).
std::string tag_runs(GtkTextBuffer *tbuf) {
  std::string out;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  while (!gtk_text_iter_is_end(&it)) {
    // Cuts the buffer at every place where some tag starts or stops, so each run has one fixed set
    // of tags. With a null tag the search stops at a toggle of whichever tag comes next, and when
    // none is left it moves next to the end of the buffer. The false it then returns can be
    // ignored, because the loop ends by itself.
    GtkTextIter next = it;
    gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
    GSList *tags = gtk_text_iter_get_tags(&it);
    std::vector<std::string> names;
    for (GSList *l = tags; l != nullptr; l = l->next) {
      GObject *t = G_OBJECT(l->data);
      // A link is known by the data on its tag, not by its name. Page 0 is stored as a null
      // pointer, so a topic word that resolved to nothing carries neither mark and falls through
      // to its plain tag name: "nosuch" comes out as tag:p0{nosuch}.
      if (g_object_get_data(t, "page") != nullptr || g_object_get_data(t, "xref") != nullptr) {
        names.push_back("link:" + std::to_string(GPOINTER_TO_INT(g_object_get_data(t, "page"))));
        continue;
      }
      char *name = nullptr;
      g_object_get(t, "name", &name, nullptr);
      // An unnamed tag that is no link still shows up, as "?", so an unexpected one makes the
      // comparison fail instead of vanishing.
      names.push_back(name != nullptr ? name : "?");
      g_free(name);
    }
    g_slist_free(tags);
    // GTK lists tags by priority, which depends on the order in which the tag table was filled.
    // Sorting by name keeps the expected strings independent of that, as in indented+italic.
    std::sort(names.begin(), names.end());
    std::string joined;
    // A run without tags gets an empty name part and reads "{text}", as the minus sign and digit
    // in the math test do.
    for (const auto &n : names) {
      joined += (joined.empty() ? "" : "+") + n;
    }
    char *seg = gtk_text_iter_get_slice(&it, &next);
    out += joined + "{" + seg + "}";
    g_free(seg);
    it = next;
  }
  return out;
}

// Renders markup into a new buffer that the caller must unref. The number passed out through links
// is what the renderer returned: the topic link test gets 1 for a text with two live links, so it
// is a flag and not a count.
GtkTextBuffer *rendered(const char *markup, int role, int *links = nullptr) {
  GtkTextBuffer *tbuf = vemzo_text_buf_new(role);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  int n = insert_text_with_markup(tbuf, &it, markup, role);
  if (links != nullptr) {
    *links = n;
  }
  return tbuf;
}

std::string buffer_text(GtkTextBuffer *tbuf) {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(tbuf, &a, &b);
  // A slice, unlike plain text, holds U+FFFC for each embedded picture or widget, so character
  // positions in the string match buffer offsets. The figures test relies on this to see where a
  // picture went in.
  char *t = gtk_text_buffer_get_slice(tbuf, &a, &b, TRUE);
  std::string s = t;
  g_free(t);
  return s;
}

// The first link tag at the first character of the buffer that shows `shown`.
GtkTextTag *link_at(GtkTextBuffer *tbuf, const std::string &shown, GtkTextIter *where = nullptr) {
  GtkTextIter a, s, e;
  gtk_text_buffer_get_start_iter(tbuf, &a);
  // Text-only search may match across embedded pictures and widgets. It is case-sensitive and
  // stops at the first hit, so a test has to pass a string whose first occurrence is the link it
  // means.
  if (!gtk_text_iter_forward_search(&a, shown.c_str(), GTK_TEXT_SEARCH_TEXT_ONLY, &s, &e,
                                    nullptr)) {
    return nullptr;
  }
  if (where != nullptr) {
    *where = s;
  }
  GSList *tags = gtk_text_iter_get_tags(&s);
  GtkTextTag *found = nullptr;
  // The list runs from lowest to highest priority and a later hit replaces an earlier one, so if
  // several link tags cover the character, the one of highest priority is returned. The tag still
  // belongs to the buffer's tag table; only the list is freed.
  for (GSList *l = tags; l != nullptr; l = l->next) {
    if (g_object_get_data(G_OBJECT(l->data), "page") != nullptr ||
        g_object_get_data(G_OBJECT(l->data), "xref") != nullptr) {
      found = GTK_TEXT_TAG(l->data);
    }
  }
  g_slist_free(tags);
  return found;
}

// A line of one hash and a word opens a topic, whose text runs to the next hash line; two hashes
// make a comment. The line break just before the next hash line is not shown, so the "add" page
// ends in one newline thanks to its blank line, while the "ols" page ends in none.
const char *fixture_cmdref = "## comment lines of the file\n"
                             "## another\n"
                             "# add Tests\n"
                             "Adds variables to a model; see <@ref=\"ols\">.\n"
                             "\n"
                             "# ols Estimation\n"
                             "Ordinary least squares; functions: <@xrf=\"abs\">.\n"
                             "# notopic\n"
                             "# wls Estimation\n"
                             "Weighted.\n";

// The order matters: function links carry a topic's running number, here abs 1, sqrt 2 and exp 3,
// and tests expect those numbers. The comment lines, even the one in the middle, are not counted.
// Adding or moving a topic changes the expected link:2, link:3 and tag:p2.
const char *fixture_funcref = "## comment line of the file\n"
                              "# abs math\n"
                              "Absolute value; see <@xrf=\"ols\"> and <@ref=\"sqrt\">.\n"
                              "# sqrt math\n"
                              "Square root.\n"
                              "## the next section\n"
                              "# exp math\n"
                              "Exponential.\n";

// GUI topics have a quoted title, which heads the page in place of the topic word. The topic under
// test comes second because position 0 asks for the index page.
const char *fixture_guihelp = "# dialog dialogs \"About dialogs\"\n"
                              "x\n"
                              "# missing dialogs \"Missing values\"\n"
                              "Missing values are <@itl=\"skipped\">.\n";

// A window-test fixture over an installation folder of our own: the real one's
// parts as links, with help files, a bibliography, manuals and scripts of the
// test's making, and the desktop replaced by the recorder.
class Markup : public ViewerFixture {
protected:
  // Builds the folder first, points the environment at it, and only then runs the base fixture, so
  // that whatever reads the installation path during start-up already gets this one. A failed
  // assertion returns from here at once and the test body is skipped.
  void SetUp() override {
    share_ = make_test_dir("share");
    std::string real = std::string(VEMZO_TEST_FIXTURES) + "/../../share";
    GDir *dir = g_dir_open(real.c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr) << real;
    for (const char *n; (n = g_dir_read_name(dir)) != nullptr;) {
      // These five entries are made by the test itself, so they must not be linked: creating the
      // folders further down would fail on a name already taken. Everything else in the real
      // installation is reached through its link.
      if (strcmp(n, "help") != 0 && strcmp(n, "vemzohelp.refs") != 0 && strcmp(n, "doc") != 0 &&
          strcmp(n, "scripts") != 0 && strcmp(n, "helpfigs") != 0) {
        ASSERT_EQ(symlink((real + "/" + n).c_str(), (share_ + "/" + n).c_str()), 0) << n;
      }
    }
    g_dir_close(dir);
    for (const char *d : {"/help", "/doc", "/scripts", "/helpfigs"}) {
      ASSERT_EQ(g_mkdir((share_ + d).c_str(), 0755), 0);
    }
    ASSERT_TRUE(write_text_file(share_ + "/help/cmdref.txt", fixture_cmdref));
    ASSERT_TRUE(write_text_file(share_ + "/help/funcref.txt", fixture_funcref));
    ASSERT_TRUE(write_text_file(share_ + "/help/guihelp.txt", fixture_guihelp));
    // The longer key stands first on purpose. A lookup that compared only the start of the key
    // would stop at smith2000a and show "The wrong one", which the bibliography test checks for.
    ASSERT_TRUE(write_text_file(share_ + "/vemzohelp.refs",
                                "<@key=\"smith2000a\">Smith, A. (2000a) The wrong one.\n"
                                "<@key=\"smith2000\">Smith, A. (2000) <@itl=\"Right\">, "
                                "<@url=\"https://example.org/smith\">\n"));
    ASSERT_TRUE(write_text_file(share_ + "/doc/vemzo-guide.pdf", "%PDF-1.4 guide\n"));
    ASSERT_TRUE(write_text_file(share_ + "/doc/vemzo-mpi.pdf", "%PDF-1.4 mpi\n"));
    ASSERT_TRUE(write_text_file(share_ + "/scripts/example.inp", "# an example\nprint 1\n"));
    // The value is copied because the pointer from g_getenv may no longer be valid once setenv has
    // changed the variable. An empty optional records that the variable was not set at all, which
    // is different from set but empty.
    const char *old = g_getenv("VEMZO_SHAREDIR");
    old_sharedir_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("VEMZO_SHAREDIR", share_.c_str(), 1);
    ViewerFixture::SetUp();
    // Confirms that the program took up the new folder before any test depends on it. vemzo_home
    // ends in a slash and share_ does not, which is why the paths built from share_ add their own.
    ASSERT_EQ(std::string(vemzo_home()), share_ + "/");
    vemzo_set_helpdir((share_ + "/help").c_str());
    // Topic positions and numbers come from the help texts, so what was worked out from an earlier
    // installation has to be dropped once the help folder has changed.
    help_topics_trees_reset();
    helpfile_init();
    set_desktop_open_hook(record_open);
    // The record outlives a single test; emptied here, it lets tests check exact counts and look
    // at opened[0] directly.
    opened.clear();
  }
  void TearDown() override {
    // the installation of the tests after is theirs again
    if (old_sharedir_) {
      setenv("VEMZO_SHAREDIR", old_sharedir_->c_str(), 1);
    } else {
      unsetenv("VEMZO_SHAREDIR");
    }
    set_desktop_open_hook(nullptr);
    // Help windows opened through the callbacks are not in viewers, so nothing else in this class
    // closes them. There is one per role and it is reused, so one left open would carry its page
    // into the next test. The loop counts on the help roles having consecutive values; roles
    // without a window give null.
    for (int role = ROLE_CMD_HELP; role <= ROLE_FUNC_HELP_EN; role++) {
      if (ViewerWindow *h = help_window_for_role(role)) {
        gtk_widget_destroy(h->window);
      }
    }
    // Bibliography windows are found by the close button stored on them. The list is a separate
    // copy, so destroying windows while walking it does not change it, and only the list itself is
    // freed.
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      if (g_object_get_data(G_OBJECT(l->data), "bib-close") != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(l->data));
      }
    }
    g_list_free(tops);
    // The base fixture goes last, after the windows that it does not know about are gone.
    ViewerFixture::TearDown();
  }
  // A plain viewer of role showing the markup, with the link handlers.
  ViewerWindow *formatted(const char *markup, int role = ROLE_PKG_INFO) {
    // The window goes into viewers so that the fixture destroys it, and events are pumped so that
    // it is ready before a link is followed. Under the default role, topic words resolve as they
    // do in the function reference.
    ViewerWindow *v = view_formatted_text_buffer("vemzo: test", markup, 60, 300, role);
    if (v != nullptr) {
      viewers.push_back(v);
      pump_events();
    }
    return v;
  }
  // A help window of role over the help text (a copy becomes its data), with
  // its text view; the fixture destroys it.
  ViewerWindow *help_viewer(int role, const char *text) {
    ViewerWindow *h =
        vemzo_viewer_new(role, "vemzo: help", text != nullptr ? g_strdup(text) : nullptr);
    if (h != nullptr) {
      viewers.push_back(h);
      // The text view has to exist before it is put into the window's table, since h->text is
      // filled in by this call.
      create_text(h, 80, 400, 0, FALSE);
      text_table_setup(h->vbox, h->text);
    }
    return h;
  }
  // Fetched from the view at each call, because showing another topic gives the view a new buffer.
  // A buffer pointer kept from before a followed link may be out of date.
  GtkTextBuffer *buf(ViewerWindow *v) { return gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text)); }
  // Follows the link showing `shown` in v, as a click would.
  bool follow(ViewerWindow *v, const std::string &shown) {
    // The returned value tells only that a link stood there, not that anything opened: a refused
    // address also gives true. Events are pumped afterwards so that work left to the main loop is
    // done before the caller looks at the result.
    GtkTextIter at;
    if (link_at(buf(v), shown, &at) == nullptr) {
      return false;
    }
    follow_if_link(v->text, &at, v->role);
    pump_events();
    return true;
  }
  // The installation folder of this test, without a trailing slash.
  std::string share_;
  // VEMZO_SHAREDIR as it was before the test; empty if it was not set, in which case TearDown
  // removes the variable.
  std::optional<std::string> old_sharedir_;
};

// A piece of mark-up and the runs it must give, in the notation of tag_runs.
struct RenderCase {
  const char *markup;
  const char *runs;
};

} // namespace

// Only "<@" and the known block elements count as mark-up, so "a < b" and "<b>" stay as text. A
// value ends at a quote followed by ">", which lets it hold quotes of its own, and a missing end
// takes in the rest of the text. An unknown element such as zzz shows its value as ordinary text.
TEST_F(Markup, RendersEachElementAsItsTags) {
  // Block marks vanish together with the blanks and the line break after them, while a subhead
  // puts a line break of its own after the heading. Code inside mono shows as code only. The sub
  // element picks its tag by content: "12" becomes subscript-numeral and "t" becomes subscript.
  const RenderCase cases[] = {
      {"a < b", "text{a < b}"},
      {"x <b> y", "text{x <b> y}"},
      {"<@itl=\"it\"> <@var=\"v\"> <@lit=\"l\"> <@sup=\"2\">",
       "italic{it}text{ }replaceable{v}text{ }literal{l}text{ }superscript{2}"},
      {"<@bld=\"B\"><@hd1=\"B\">", "bold{BB}"},
      {"<@sub=\"12\"><@sub=\"t\">", "subscript-numeral{12}subscript{t}"},
      {"<@zzz=\"odd\"> after", "text{odd after}"},
      {"<@lit=\"say \"hi\" now\">.", "literal{say \"hi\" now}text{.}"},
      {"open <@lit=\"to the end", "text{open }literal{to the end}"},
      {"<indent>\nin <@itl=\"i\">\n</indent>\nout",
       "indented+text{in }indented+italic{i}indented+text{\n}text{out}"},
      {"<code>  \nx = 1\n</code>\nafter", "code{x = 1\n}text{after}"},
      {"<mono>\nm\n</mono>\n<mono>\n<code>\nc\n</code>\n</mono>\n", "mono{m\n}code{c\n}"},
      {"<subhead>Head</subhead>  \nbody", "subhead{Head\n}text{body}"},
      {"before <subhead>Head and the rest", "text{before }subhead{Head and the rest}"},
      // the placeholder becomes U+FEFF; other values are shown as written
      {"<@opt=\"--~~~robust\">", "optflag{--\xEF\xBB\xBFrobust}"},
      {"<@opt=\"--vcv\">", "optflag{--vcv}"},
      {"<@opt=\"-x\">", "optflag{-x}"},
      {"<@opt=\"--\xC3\xA9t\xC3\xA9\">", "optflag{--\xC3\xA9t\xC3\xA9}"},
      {"<@opt=\"--~~\">", "optflag{--~~}"},
  };
  for (const auto &c : cases) {
    // A new buffer for each case, so that neither text nor tags of the case before can show up in
    // its runs.
    GtkTextBuffer *tbuf = rendered(c.markup, ROLE_CMD_HELP);
    EXPECT_EQ(tag_runs(tbuf), c.runs) << c.markup;
    g_object_unref(tbuf);
  }
}

TEST_F(Markup, MathMakesLettersItalicAndDashesMinusSigns) {
  // Only the letter gets a tag. The sign and the digit form one untagged run, so the expected text
  // after italic{x} has nothing before its brace.
  GtkTextBuffer *tbuf = rendered("<@mth=\"x-1\">", ROLE_CMD_HELP);
  // The expected strings below are split before the 1 because a hex escape in C++ takes in all hex
  // digits that follow; written in one piece, the 1 would become part of the last byte's escape.
  std::string runs = tag_runs(tbuf);
  // the minus sign is U+2212, else U+2013, else '-', by what the sans font has
  bool ok = runs == "italic{x}{\xE2\x88\x92"
                    "1}" ||
            runs == "italic{x}{\xE2\x80\x93"
                    "1}" ||
            runs == "italic{x}{-1}";
  EXPECT_TRUE(ok) << runs;
  g_object_unref(tbuf);
}

TEST_F(Markup, TopicLinksResolveByTheWindowsReference) {
  int links = 0;
  // in command texts ref is a command, xrf a function (1-based order in the reference)
  GtkTextBuffer *tbuf =
      rendered("<@ref=\"ols\"> <@xrf=\"sqrt\"> <@ref=\"nosuch\">", ROLE_CMD_HELP, &links);
  EXPECT_EQ(links, 1);
  // The command's number is asked for instead of written down, since it does not follow from the
  // place of "ols" in the fixture text. Function links, in contrast, are numbered by their order
  // in the function file.
  int ols = vemzo_help_index("ols");
  ASSERT_GT(ols, 0);
  EXPECT_EQ(tag_runs(tbuf),
            "link:" + std::to_string(ols) + "{ols}text{ }link:2{sqrt}text{ }" +
                "tag:p0{nosuch}"); // shown, but not followed
  GtkTextTag *x = link_at(tbuf, "sqrt");
  ASSERT_NE(x, nullptr);
  // A command and a function can have the same page number, so the number alone does not tell
  // which reference is meant. The xref mark on the tag says that the link leads to the other one.
  EXPECT_NE(g_object_get_data(G_OBJECT(x), "xref"), nullptr);
  g_object_unref(tbuf);

  // in the function reference the other way round; a GUI topic word shows blanks
  tbuf = rendered("<@ref=\"exp\"> <@xrf=\"ols\"> <@xrf=\"MIDAS_list\">", ROLE_FUNC_HELP);
  EXPECT_EQ(tag_runs(tbuf),
            "link:3{exp}text{ }link:" + std::to_string(ols) + "{ols}text{ }link:294{MIDAS list}");
  g_object_unref(tbuf);

  // text without links reports none
  tbuf = rendered("<@itl=\"plain\">", ROLE_CMD_HELP, &links);
  EXPECT_EQ(links, 0);
  g_object_unref(tbuf);
}

TEST_F(Markup, LinksShareTagsByNameAndKeepTheirWholeValue) {
  // The part both addresses share is 20 + 150 = 170 bytes, more than the 127 that fit in a tag
  // name. Cut names would be equal, so a renderer that reused tags by name alone would send both
  // links to the first address.
  std::string long1 = "https://example.org/" + std::string(150, 'a') + "/one";
  std::string long2 = "https://example.org/" + std::string(150, 'a') + "/two";
  // formatted texts resolve topic words as the function reference does
  std::string markup = "<@ref=\"sqrt\"> and <@ref=\"sqrt\">\n<indent>\n<@ref=\"abs\">\n</indent>\n"
                       "<@url=\"" +
                       long1 + "\">\n<@url=\"" + long2 + "\">\n";
  ViewerWindow *v = formatted(markup.c_str());
  ASSERT_NE(v, nullptr);
  GtkTextBuffer *tbuf = buf(v);
  GtkTextTagTable *table = gtk_text_buffer_get_tag_table(tbuf);
  // "sqrt" is the second topic of the function fixture, hence p2. Both mentions must carry this
  // one tag object.
  GtkTextTag *shared = gtk_text_tag_table_lookup(table, "tag:p2");
  ASSERT_NE(shared, nullptr);
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(tbuf, &it);
  EXPECT_TRUE(gtk_text_iter_starts_tag(&it, shared));
  // A toggle at the iterator's own position is not reported, so starting on the first link the
  // search finds its end, and the next search finds the start of the second link.
  ASSERT_TRUE(gtk_text_iter_forward_to_tag_toggle(&it, shared)); // end of the first
  ASSERT_TRUE(gtk_text_iter_forward_to_tag_toggle(&it, shared)); // start of the second
  EXPECT_TRUE(gtk_text_iter_starts_tag(&it, shared));

  // inside an indented block the link has a 30 px left margin
  GtkTextTag *add = link_at(tbuf, "abs");
  ASSERT_NE(add, nullptr);
  int margin = 0;
  g_object_get(add, "left-margin", &margin, nullptr);
  EXPECT_EQ(margin, 30);

  // long web addresses: the tag name is cut to 127 bytes, the value is not
  GtkTextTag *t1 = link_at(tbuf, long1);
  GtkTextTag *t2 = link_at(tbuf, long2);
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_NE(t1, t2);
  char *n1 = nullptr;
  g_object_get(t1, "name", &n1, nullptr);
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(strlen(n1), 127u);
  g_free(n1);
  ASSERT_TRUE(follow(v, long1));
  ASSERT_TRUE(follow(v, long2));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].arg, long1);
  EXPECT_EQ(opened[1].arg, long2);
}

TEST_F(Markup, WebLinksOpenOnlyWebAddresses) {
  const struct {
    const char *value;
    const char *opens; // NULL: refused
  } cases[] = {
      {"https://example.org/a?b=1", "https://example.org/a?b=1"},
      {"http://example.org", "http://example.org"},
      {"www.example.org/page", "http://www.example.org/page"},
      {"example.org:8080/x", "http://example.org:8080/x"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"mailto:someone@example.org", nullptr},
  };
  for (const auto &c : cases) {
    // Cleared for each case, so that opened[0] belongs to the case at hand.
    opened.clear();
    std::string markup = std::string("<@url=\"") + c.value + "\">";
    ViewerWindow *v = formatted(markup.c_str());
    ASSERT_NE(v, nullptr);
    Boxes boxes;
    ASSERT_TRUE(follow(v, c.value)) << c.value;
    // For an address that opens, the condition holds from the start, as follow has already pumped
    // the events. For a refused one the message box may come later, so the test waits for it.
    pump_until([&] { return c.opens != nullptr || !boxes.texts.empty(); });
    if (c.opens != nullptr) {
      ASSERT_EQ(opened.size(), 1u) << c.value;
      EXPECT_EQ(opened[0].kind, "url");
      EXPECT_EQ(opened[0].arg, c.opens);
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      EXPECT_TRUE(opened.empty()) << c.value;
      ASSERT_EQ(boxes.texts.size(), 1u) << c.value;
      EXPECT_NE(boxes.texts[0].find(c.value), std::string::npos) << boxes.texts[0];
    }
  }
}

TEST_F(Markup, TheBrowserIsHandedOnlyWebAddresses) {
  // below the links too: a local path or another scheme never reaches the desktop
  for (const char *bad :
       {"/etc/passwd", "file:///etc/passwd", "ftp://example.org/x", "", "http:"}) {
    EXPECT_EQ(browser_open(bad), 1) << bad;
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(browser_open("HTTPS://example.org"), 0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arg, "HTTPS://example.org");
}

// The part after the hash is a destination in the guide and is not shown. With one, the desktop
// gets a "pdf" request with dest "chap:intro"; without one, it gets a plain "file" request for the
// same guide.
TEST_F(Markup, GuideLinksOpenTheGuideAtAChapterOrItsStart) {
  ViewerWindow *v = formatted("<@pdf=\"Guide#chap:intro\"> and <@pdf=\"The guide\">");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(buffer_text(buf(v)), "Guide and The guide");
  std::string guide = share_ + "/doc/vemzo-guide.pdf";
  ASSERT_TRUE(follow(v, "Guide "));
  ASSERT_TRUE(follow(v, "The guide"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].kind, "pdf");
  EXPECT_EQ(opened[0].arg, guide);
  EXPECT_EQ(opened[0].dest, "chap:intro");
  EXPECT_EQ(opened[1].kind, "file");
  EXPECT_EQ(opened[1].arg, guide);
}

TEST_F(Markup, DocumentLinksOpenOnlyExistingPdfFiles) {
  std::string dir = make_test_dir("docs");
  std::string pdf = dir + "/paper.pdf";
  std::string txt = dir + "/notes.txt";
  ASSERT_TRUE(write_text_file(pdf, "%PDF-1.4\n"));
  ASSERT_TRUE(write_text_file(txt, "not a pdf\n"));
  std::string missing = dir + "/gone.pdf";
  std::string markup = "<@adb=\"" + pdf + "\">\n<@adb=\"" + missing + "\">\n<@adb=\"" + txt +
                       "\">\n<@adb=\"vemzo-mpi.pdf\">\n<@adb=\"nosuchdoc\">\n";
  ViewerWindow *v = formatted(markup.c_str());
  ASSERT_NE(v, nullptr);
  // a path shows its file name only
  EXPECT_EQ(buffer_text(buf(v)), "paper.pdf\ngone.pdf\nnotes.txt\nvemzo-mpi.pdf\nnosuchdoc\n");
  {
    Boxes boxes;
    ASSERT_TRUE(follow(v, "paper.pdf"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].arg, pdf);
    // A bare name is looked up in the installation's doc folder, whereas a full path is used as it
    // stands.
    ASSERT_TRUE(follow(v, "vemzo-mpi.pdf"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].arg, share_ + "/doc/vemzo-mpi.pdf");
    EXPECT_TRUE(boxes.texts.empty());
  }
  for (const std::string &bad : {missing, txt, std::string("nosuchdoc")}) {
    Boxes boxes;
    // The link shows only the file name. For "nosuchdoc" there is no slash, so find_last_of gives
    // npos, adding 1 wraps to 0, and the whole string is kept.
    std::string shown = bad.substr(bad.find_last_of('/') + 1);
    ASSERT_TRUE(follow(v, shown));
    pump_until([&] { return !boxes.texts.empty(); });
    ASSERT_EQ(boxes.texts.size(), 1u) << bad;
    // The message gives the value as it was in the mark-up, with the full path, not just the name
    // that the link shows.
    EXPECT_EQ(boxes.texts[0], "Couldn't open " + bad);
  }
  // Still the two from before: none of the three bad values reached the desktop.
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Markup, ScriptLinksShowTheScriptOrSayWhatIsWrong) {
  ViewerWindow *v = formatted("<@inp=\"example.inp\"> <@inp=\"nosuch.inp\">");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(follow(v, "example.inp"));
  ViewerWindow *shown = nullptr;
  pump_until([&] {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      // Viewer windows carry their ViewerWindow under "vwin". Other top-level windows give null
      // here and are passed over.
      auto *w = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(l->data), "vwin"));
      if (w != nullptr && w->role == ROLE_SCRIPT_VIEW) {
        shown = w;
      }
    }
    g_list_free(tops);
    return shown != nullptr;
  });
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(shown->filename, (share_ + "/scripts/example.inp").c_str());
  char *t = textview_get_text(shown->text);
  EXPECT_STREQ(t, "# an example\nprint 1\n");
  g_free(t);
  EXPECT_FALSE(vwin_is_editing(shown));
  // This window was opened by the link and is not in viewers, so the test has to close it.
  gtk_widget_destroy(shown->window);

  Boxes boxes;
  ASSERT_TRUE(follow(v, "nosuch.inp"));
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Couldn't find nosuch.inp");
}

// The mark-up's value has two parts: what stands before the semicolon is shown, what follows is
// the key of the entry.
TEST_F(Markup, BibliographyLinksShowTheEntryOfTheWholeKey) {
  ViewerWindow *v = formatted("See <@bib=\"Smith (2000);smith2000\">.");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(buffer_text(buf(v)), "See Smith (2000).");
  ASSERT_TRUE(follow(v, "Smith (2000)"));
  GtkWidget *bib = nullptr;
  // Looks for the window by its stored close button instead of its title. The lambda runs
  // repeatedly until the window is there.
  pump_until([&] {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      if (g_object_get_data(G_OBJECT(l->data), "bib-close") != nullptr) {
        bib = GTK_WIDGET(l->data);
      }
    }
    g_list_free(tops);
    return bib != nullptr;
  });
  ASSERT_NE(bib, nullptr);
  auto *bw = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(bib), "vwin"));
  ASSERT_NE(bw, nullptr);
  EXPECT_EQ(bw->role, ROLE_BIBITEM);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(bib)), GTK_WINDOW(v->window));
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(bib)));
  // the close button's line, then the entry with its web address on a line of its own
  std::string text = buffer_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(bw->text)));
  EXPECT_NE(text.find("Smith, A. (2000) Right, \nhttps://example.org/smith"), std::string::npos)
      << text;
  // The word occurs only in the smith2000a entry, so finding it would mean that the key was
  // matched in part.
  EXPECT_EQ(text.find("wrong"), std::string::npos) << text;

  // its close button closes it
  auto *close = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(bib), "bib-close"));
  gtk_button_clicked(GTK_BUTTON(close));
  pump_events();
  GList *tops = gtk_window_list_toplevels();
  // After the click bib may point to a destroyed widget, so it is only compared with the list and
  // no longer used.
  EXPECT_EQ(g_list_find(tops, bib), nullptr);
  g_list_free(tops);

  // a key with no entry opens nothing
  ViewerWindow *v2 = formatted("<@bib=\"Smith (2000b);smith2000b\">");
  // smith2000b begins with an existing key, so this covers the other half of the match: an entry's
  // key that is merely the start of the wanted one does not count.
  ASSERT_TRUE(follow(v2, "Smith (2000b)"));
  pump_events();
  tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    EXPECT_EQ(g_object_get_data(G_OBJECT(l->data), "bib-close"), nullptr);
  }
  g_list_free(tops);
}

// A known action shows its menu label. One that is not known shows its own name without dots and
// underscores, so "My.Own_thing" reads "MyOwnthing".
TEST_F(Markup, MenuLinksShowTheirLabelAndRunTheAction) {
  ViewerWindow *v = formatted("<@mnu=\"SetSeed\"> <@mnu=\"Registry\"> <@mnu=\"My.Own_thing\">");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(buffer_text(buf(v)), "Seed for random numbers Package registry MyOwnthing");
  std::string title;
  bool timed_out = false;
  // Has to be in place before the link is followed, as the dialog comes up in response to that.
  // The title is copied into a string before the window that owns it is destroyed. If no dialog
  // appears, timed_out ends the wait below and the title check fails.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        title = gtk_window_get_title(GTK_WINDOW(dlg));
        gtk_widget_destroy(dlg);
      },
      &timed_out);
  ASSERT_TRUE(follow(v, "Seed for random numbers"));
  pump_until([&] { return !title.empty() || timed_out; });
  EXPECT_EQ(title, "vemzo: seed for random numbers");

  Boxes boxes;
  ASSERT_TRUE(follow(v, "Package registry"));
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("not available yet"), std::string::npos) << boxes.texts[0];
}

TEST_F(Markup, TopicLinksOpenTheReferences) {
  // from a command topic: a plain link opens command help, a cross-reference function help
  real_do_help(vemzo_help_index("add"), help_pos_from_index(vemzo_help_index("add"), ROLE_CMD_HELP),
               ROLE_CMD_HELP);
  ViewerWindow *cmd = help_window_for_role(ROLE_CMD_HELP);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(buffer_text(buf(cmd)), "add\nAdds variables to a model; see ols.\n");
  ASSERT_TRUE(follow(cmd, "ols"));
  EXPECT_EQ(buffer_text(buf(cmd)).substr(0, 4), "ols\n");
  ASSERT_TRUE(follow(cmd, "abs"));
  ViewerWindow *fn = help_window_for_role(ROLE_FUNC_HELP);
  ASSERT_NE(fn, nullptr);
  // Function pages have a blank line between title and text, which command pages lack.
  EXPECT_EQ(buffer_text(buf(fn)).substr(0, 5), "abs\n\n");
  // from the function reference: xrf goes to a command, ref to a function
  ASSERT_TRUE(follow(fn, "sqrt"));
  EXPECT_EQ(buffer_text(buf(fn)), "sqrt\n\nSquare root.");
  // The page has changed to sqrt, where the word occurs only as the title, so link_at finds no
  // link tag and follow returns false without doing anything.
  EXPECT_FALSE(follow(fn, "sqrt")); // the title is no link
  EXPECT_EQ(buffer_text(buf(fn)), "sqrt\n\nSquare root.");

  // the function-reference link of other texts opens its index page
  ViewerWindow *v = formatted("<@gfr=\"function reference\">");
  ASSERT_TRUE(follow(v, "function reference"));
  // fn is still the right window: the function reference is reused for the new page. The 24 is the
  // length of the expected title.
  EXPECT_EQ(buffer_text(buf(fn)).substr(0, 24), "Vemzo Function Reference");
}

namespace {

// The position just inside the first text `shown` of the view, in the text
// window's coordinates; the iter there goes to *at.
void point_at(GtkTextView *view, const char *shown, GtkTextIter *at, int *wx, int *wy) {
  GtkTextIter a, e;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &a);
  ASSERT_TRUE(gtk_text_iter_forward_search(&a, shown, GTK_TEXT_SEARCH_TEXT_ONLY, at, &e, nullptr))
      << shown;
  // One character into the text, so that the point lies inside the link and not on its edge.
  gtk_text_iter_forward_char(at);
  GdkRectangle r;
  gtk_text_view_get_iter_location(view, at, &r);
  // Locations are in buffer coordinates and change meaning with scrolling and margins, while
  // events carry window coordinates. One pixel in and half the line's height down lands on the
  // character itself. Results go out through pointers because ASSERT needs a function that returns
  // void.
  gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, r.x + 1, r.y + r.height / 2, wx,
                                        wy);
}

// An event of type on the view's text window (keys: on the view's window),
// with the seat's pointer or keyboard as its device. The caller frees it.
GdkEvent *view_event(GtkTextView *view, GdkEventType type) {
  GdkEvent *ev = gdk_event_new(type);
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  bool key = type == GDK_KEY_PRESS;
  GdkWindow *w = key ? gtk_widget_get_window(GTK_WIDGET(view))
                     : gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  // Freeing the event drops a reference to its window, so it must own one; without the extra
  // reference the view's window would lose one it still needs.
  ev->any.window = GDK_WINDOW(g_object_ref(w));
  gdk_event_set_device(ev, key ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat));
  return ev;
}

} // namespace

TEST_F(Markup, PointerBecomesAHandOverLinksAndReturnFollows) {
  ViewerWindow *v = formatted("plain text here\n<@url=\"https://example.org\">\n");
  ASSERT_NE(v, nullptr);
  // The text window and the positions of the characters exist only once the view is realized and
  // laid out, so the window is shown and events pumped before coordinates are computed.
  gtk_widget_show_all(v->window);
  pump_events();
  GtkTextView *view = GTK_TEXT_VIEW(v->text);
  GdkWindow *tw = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  ASSERT_NE(tw, nullptr);
  GtkTextIter at;
  int wx = 0, wy = 0;
  auto move_to = [&](const char *shown) {
    point_at(view, shown, &at, &wx, &wy);
    GdkEvent *ev = view_event(view, GDK_MOTION_NOTIFY);
    ev->motion.x = wx;
    ev->motion.y = wy;
    // Delivers the event straight to the widget without the event queue, so the cursor can be
    // checked as soon as this returns.
    gtk_widget_event(v->text, ev);
    gdk_event_free(ev);
  };
  auto cursor_type = [&] {
    GdkCursor *c = gdk_window_get_cursor(tw);
    // No cursor set gives a type that neither check below expects, so it counts as a failure.
    return c != nullptr ? gdk_cursor_get_cursor_type(c) : GDK_BLANK_CURSOR;
  };
  move_to("example");
  EXPECT_EQ(cursor_type(), GDK_HAND2);
  EXPECT_NE(link_tag_under_pointer(), nullptr);
  move_to("plain");
  EXPECT_EQ(cursor_type(), GDK_XTERM);
  EXPECT_EQ(link_tag_under_pointer(), nullptr);

  // Return with the cursor on the link follows it; elsewhere it does nothing
  auto press_return_at = [&](const char *shown) {
    point_at(view, shown, &at, &wx, &wy);
    // Return acts on the link at the text cursor, not under the pointer, so the cursor is moved
    // there first.
    gtk_text_buffer_place_cursor(buf(v), &at);
    GdkEvent *ev = view_event(view, GDK_KEY_PRESS);
    ev->key.keyval = GDK_KEY_Return;
    gtk_widget_event(v->text, ev);
    gdk_event_free(ev);
    pump_events();
  };
  press_return_at("plain");
  EXPECT_TRUE(opened.empty());
  press_return_at("example");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].arg, "https://example.org");

  // a click (button-1 release, nothing selected) on the link follows it too
  point_at(view, "example", &at, &wx, &wy);
  GdkEvent *ev = view_event(view, GDK_BUTTON_RELEASE);
  ev->button.button = 1;
  ev->button.x = wx;
  ev->button.y = wy;
  // The handler is called directly and opens the link before it returns, so no events need
  // pumping. The count is 2 because the Return key has already opened the address once.
  textview_event_after(v->text, ev, v);
  gdk_event_free(ev);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Markup, TopicAndIndexPagesOfTheReferences) {
  const struct {
    int role;
    const char *file;
    const char *topic; // the topic line's start
    const char *page;  // the whole page
  } cases[] = {
      {ROLE_CMD_HELP, fixture_cmdref, "# ols", "ols\nOrdinary least squares; functions: abs."},
      {ROLE_FUNC_HELP, fixture_funcref, "# abs", "abs\n\nAbsolute value; see ols and sqrt."},
      {ROLE_GUI_HELP, fixture_guihelp, "# missing",
       "Missing values\nMissing values are skipped.\n"},
  };
  for (const auto &c : cases) {
    ViewerWindow *h = help_viewer(c.role, c.file);
    ASSERT_NE(h, nullptr);
    std::string file = c.file;
    // A topic is addressed by the offset of its hash. In the GUI fixture the newline before "#
    // missing" is at 34, so pos is 35. Searching with the newline keeps the match at a line start.
    int pos = static_cast<int>(file.find(std::string("\n") + c.topic)) + 1;
    // An arbitrary page number that can be recognised again: the page being left is stored on the
    // view as "backpage", which is what the popup's Back uses.
    h->active_var = 7;
    // The result is 1 for a topic page, 0 for the index page and -1 when nothing could be shown.
    EXPECT_EQ(set_help_topic_buffer(h, pos), 1);
    EXPECT_EQ(buffer_text(buf(h)), c.page);
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(h->text), "backpage")), 7);
    EXPECT_NE(g_object_get_data(G_OBJECT(h->text), "sigs_connected"), nullptr);
    EXPECT_NE(g_object_get_data(G_OBJECT(h->text), "tabs_set"), nullptr);
    GtkTextIter ins;
    gtk_text_buffer_get_iter_at_mark(buf(h), &ins, gtk_text_buffer_get_insert(buf(h)));
    EXPECT_TRUE(gtk_text_iter_is_start(&ins));

    // unreadable topics leave the page as it was
    GtkTextBuffer *before = buf(h);
    // A negative position, one that is just past the hash and so not at a topic line, and one
    // beyond the end of the text. Each must be turned down before the view's buffer is replaced.
    for (int bad : {-5, pos + 1, static_cast<int>(file.size()) + 10}) {
      EXPECT_EQ(set_help_topic_buffer(h, bad), -1) << bad;
      EXPECT_EQ(buf(h), before);
    }
  }
  EXPECT_EQ(set_help_topic_buffer(help_viewer(ROLE_CMD_HELP, nullptr), 1),
            -1); // no help text at all
}

TEST_F(Markup, IndexPagesListTheTopicsInRows) {
  // command index: six to a row, padded to 10 characters; pages are help indices
  const char *words[] = {"add", "ols", "wls", "adf", "arima", "logit", "probit", "verylongword"};
  std::string file = "## file comment\n";
  for (const char *w : words) {
    file += std::string("# ") + w + " Section\ntext\n";
  }
  ViewerWindow *h = help_viewer(ROLE_CMD_HELP, file.c_str());
  // Position 0 stands for the index page. The sixth word of a row ends the line unpadded; the
  // others fill 10 characters. "verylongword" is cut to 8 so that two blanks still separate it
  // from a following word.
  EXPECT_EQ(set_help_topic_buffer(h, 0), 0);
  EXPECT_EQ(buffer_text(buf(h)), "Vemzo Command Reference\n\n"
                                 "add       ols       wls       adf       arima     logit\n"
                                 "probit    verylong  ");
  GtkTextTag *t = link_at(buf(h), "probit");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(t), "page")), vemzo_help_index("probit"));

  // function index: five to a row, padded to 12; running topic numbers; each
  // line of two hashes starts the next section, even an empty one
  std::string ffile = "## Accessors\n# $nobs access\n# $T access\n## Built-in strings\n\n"
                      "## Functions proper\n# abs math\n# sqrt math\n# exp math\n# log math\n"
                      "# ln math\n# sin math\n";
  ViewerWindow *f = help_viewer(ROLE_FUNC_HELP_EN, ffile.c_str());
  // Numbering runs on across sections: $nobs 1, $T 2, abs 3, sqrt 4, exp 5, log 6, ln 7, sin 8.
  // That number is what a function link leads to, so starting again at each section would open the
  // wrong topic.
  EXPECT_EQ(set_help_topic_buffer(f, 0), 0);
  EXPECT_EQ(buffer_text(buf(f)), "Vemzo Function Reference\n\nAccessors\n"
                                 "$nobs       $T          \n\nBuilt-in strings\n\n\n"
                                 "Functions proper\n"
                                 "abs         sqrt        exp         log         ln\n"
                                 "sin         ");
  GtkTextTag *nobs = link_at(buf(f), "$T");
  ASSERT_NE(nobs, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(nobs), "page")), 2);
  GtkTextTag *sin = link_at(buf(f), "sin");
  ASSERT_NE(sin, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(sin), "page")), 8);
  std::string runs = tag_runs(buf(f));
  EXPECT_NE(runs.find("grayhead{Accessors}"), std::string::npos) << runs;
  // 31 characters are "title{", the 24 of the heading and the closing brace.
  EXPECT_EQ(runs.substr(0, 31), "title{Vemzo Function Reference}");
}

TEST_F(Markup, HelpPopupOffersIndexAndBack) {
  auto popup_labels = [](ViewerWindow *h) {
    std::vector<std::string> labels;
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.button = 3;
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(h->text)));
    gdk_event_set_device(
        ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(h->text))));
    // The handler reports the click as handled even when there is nothing to offer; an empty
    // result then shows as a null popup, not as an empty menu.
    gboolean handled = help_popup_handler(h->text, &ev->button, h);
    gdk_event_free(ev);
    EXPECT_TRUE(handled);
    if (h->popup != nullptr) {
      GList *items = gtk_container_get_children(GTK_CONTAINER(h->popup));
      for (GList *l = items; l != nullptr; l = l->next) {
        labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
      }
      g_list_free(items);
    }
    return labels;
  };
  // Works on the menu that the last popup_labels call built, so that has to come first. Activating
  // the item runs its action as a real choice would, and the menu is destroyed afterwards.
  auto click = [](ViewerWindow *h, const std::string &label) {
    GList *items = gtk_container_get_children(GTK_CONTAINER(h->popup));
    for (GList *l = items; l != nullptr; l = l->next) {
      if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))) {
        gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
      }
    }
    g_list_free(items);
    gtk_widget_destroy(h->popup);
    pump_events();
  };
  command_help_callback(0, 0);
  ViewerWindow *h = help_window_for_role(ROLE_CMD_HELP);
  ASSERT_NE(h, nullptr);
  pump_events();
  // the first index page: nothing to go back to, no menu
  EXPECT_TRUE(popup_labels(h).empty());
  EXPECT_EQ(h->popup, nullptr);

  int add = vemzo_help_index("add");
  command_help_callback(add, 0);
  pump_events();
  ASSERT_EQ(h->active_var, add);
  // The page before this topic was the index, page 0, which counts as nothing to go back to; the
  // Index item leads there anyway. Only after a second topic does Back appear, with "add" as its
  // target.
  EXPECT_EQ(popup_labels(h), std::vector<std::string>{"Index"});
  int ols = vemzo_help_index("ols");
  command_help_callback(ols, 0);
  pump_events();
  EXPECT_EQ(popup_labels(h), (std::vector<std::string>{"Index", "Back"}));
  click(h, "Back");
  EXPECT_EQ(buffer_text(buf(h)).substr(0, 4), "add\n");
  EXPECT_EQ(h->active_var, add);
  // from a topic to the index: the index page's menu holds only Back
  popup_labels(h);
  click(h, "Index");
  EXPECT_EQ(buffer_text(buf(h)).substr(0, 23), "Vemzo Command Reference");
  EXPECT_EQ(popup_labels(h), std::vector<std::string>{"Back"});
  click(h, "Back");
  EXPECT_EQ(buffer_text(buf(h)).substr(0, 4), "add\n");
}

TEST_F(Markup, ScreenshotOfAHelpTopicWithLinks) {
  std::string topic = "# ols Estimation\n"
                      "<subhead>Ordinary least squares</subhead>\n"
                      "Estimates <@mth=\"y = Xb + u\"> by least squares; see <@ref=\"add\"> and "
                      "<@xrf=\"abs\">, the <@pdf=\"Guide#chap:intro\">, <@bib=\"Smith "
                      "(2000);smith2000\"> and <@url=\"www.example.org\">.\n"
                      "Options:\n<indent>\n<@opt=\"--~~~robust\">: robust standard errors\n"
                      "<@opt=\"--quiet\">: less output; x<@sub=\"t\"> and s<@sup=\"2\">\n"
                      "</indent>\n<code>\nols y 0 x\n</code>\n";
  // The rewritten reference takes effect only after the reset that follows, and the topic number
  // has to be asked for after that. The test checks that a picture was written, not what it looks
  // like.
  ASSERT_TRUE(write_text_file(share_ + "/help/cmdref.txt", "# add Tests\nAdds.\n" + topic));
  help_topics_trees_reset();
  int ols = vemzo_help_index("ols");
  command_help_callback(ols, 0);
  ViewerWindow *h = help_window_for_role(ROLE_CMD_HELP);
  ASSERT_NE(h, nullptr);
  pump_events();
  std::string path = take_screenshot("help_topic_links");
  EXPECT_FALSE(path.empty());
}

TEST_F(Markup, FiguresComeFromTheHelpFiguresFolder) {
  // Width and height differ, 7 by 5, so that the size checks below would notice the two being
  // swapped.
  GdkPixbuf *pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 5);
  gdk_pixbuf_fill(pix, 0x336699ff);
  ASSERT_TRUE(
      gdk_pixbuf_save(pix, (share_ + "/helpfigs/plot1.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pix);
  // a missing figure and a name reaching outside the folder insert nothing
  ASSERT_TRUE(write_text_file(share_ + "/outside.png", "not read"));
  GtkTextBuffer *tbuf =
      rendered("a<@fig=\"plot1\">b<@fig=\"nosuch\">c<@fig=\"../outside\">d", ROLE_CMD_HELP);
  // The one picture that loads counts as a single character, U+FFFC, right after the "a". The
  // literal is split because b, c and d are hex digits and would otherwise be read as part of the
  // escape before them.
  EXPECT_EQ(buffer_text(tbuf), "a\xEF\xBF\xBC"
                               "bcd");
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(tbuf, &it, 1);
  GdkPixbuf *shown = gtk_text_iter_get_pixbuf(&it);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shown), 7);
  EXPECT_EQ(gdk_pixbuf_get_height(shown), 5);
  g_object_unref(tbuf);
}

TEST_F(Markup, DbnomicsLinksSayTheyAreNotAvailableYet) {
  GtkTextBuffer *tbuf = buf(formatted("x"));
  GtkTextIter it;
  gtk_text_buffer_get_end_iter(tbuf, &it);
  GtkTextTag *tag =
      gtk_text_buffer_create_tag(tbuf, "AMECO/ZUTN", "foreground", blue_for_text(), nullptr);
  // The link is made by hand instead of from mark-up. The page number stored on the tag is what
  // turns the text into a link, both for link_at and for following it.
  g_object_set_data(G_OBJECT(tag), "page", GINT_TO_POINTER(HELP_PAGE_DBN_DATASET));
  gtk_text_buffer_insert_with_tags(tbuf, &it, "AMECO/ZUTN", -1, tag, nullptr);
  Boxes boxes;
  // formatted has just added its viewer to the end of viewers, so back() is the window that holds
  // this buffer.
  ASSERT_TRUE(follow(viewers.back(), "AMECO/ZUTN"));
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("not available yet"), std::string::npos) << boxes.texts[0];
}
