// Role-specific behaviour of viewers: the bundle window's title, DB.NOMICS
// search results shown as links, the digits of a summary window, the release
// of every role's data with its window, and the height of script output.
#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/uservar.h>

#include "tests/windows/viewer_fixture.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"

namespace {

class ViewerRoles : public ViewerFixture {};

PrintBuffer *text_buffer(const char *text) {
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(prn, text);
  return prn;
}

std::string view_text(ViewerWindow *v) {
  char *t = textview_get_text(v->text);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

} // namespace

TEST_F(ViewerRoles, BundleWindowIsNamedAfterThePackageThatMadeIt) {
  Bundle *b = vemzo_bundle_new();
  char *t = make_viewer_title(ROLE_BUNDLE, nullptr, b);
  EXPECT_EQ(t, nullptr); // no creator, no title
  vemzo_bundle_set_creator(b, "gig");
  t = make_viewer_title(ROLE_BUNDLE, nullptr, b);
  EXPECT_STREQ(t, "vemzo: gig bundle");
  g_free(t);
  Bundle *copy = vemzo_bundle_copy(b);
  EXPECT_STREQ(vemzo_bundle_get_creator(copy), "gig");
  vemzo_bundle_destroy(copy);

  // the window takes its title from the bundle and releases it when closed
  ViewerWindow *v = view_buffer(text_buffer("bundle contents\n"), 60, 300, nullptr, ROLE_BUNDLE, b);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(v->window)), "vemzo: gig bundle");
  gtk_widget_destroy(v->window); // frees b (run under the sanitizer: no leak, no double free)
  pump_events();
}

TEST_F(ViewerRoles, DbnomicsSearchResultsArriveAsLinks) {
  ViewerWindow *v = view_buffer(text_buffer("1. <@dbn=\"Unemployment;UNEMP\">\n"
                                            "<@dbn=\"_NEXT_\">\n"),
                                70, 300, "vemzo: search", ROLE_DBN_SEARCH, nullptr);
  ASSERT_NE(v, nullptr);
  viewers.push_back(v);
  EXPECT_EQ(view_text(v), "1. Unemployment\nNext results\n");
  GtkTextTagTable *table =
      gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(GTK_TEXT_VIEW(v->text)));
  GtkTextTag *tag = gtk_text_tag_table_lookup(table, "UNEMP");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(tag), "page")), 991);
  take_screenshot("dbnomics_search_links");
}

TEST_F(ViewerRoles, SummaryWindowRemembersItsDigits) {
  set_vemzo_digits(4);
  ViewerWindow *v =
      view_buffer(text_buffer("Mean 1.234\n"), 60, 300, "vemzo: summary", ROLE_SUMMARY, nullptr);
  ASSERT_NE(v, nullptr);
  viewers.push_back(v);
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(v->text), "digits")), 4);
  ViewerWindow *p = view_buffer(text_buffer("x\n"), 60, 300, "vemzo: print", ROLE_PRINT, nullptr);
  viewers.push_back(p);
  EXPECT_EQ(g_object_get_data(G_OBJECT(p->text), "digits"), nullptr);
  libset_restore_defaults();
}

TEST_F(ViewerRoles, ClosingAWindowReleasesItsRolesData) {
  // Reference-counted systems: the window's reference goes, the holder's stays.
  VarSystem *var = vemzo_var_new();
  vemzo_object_ref(var, VEMZO_OBJ_VAR);
  vemzo_object_ref(var, VEMZO_OBJ_VAR);
  EquationSystem *sys = vemzo_system_new();
  vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM);
  vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM);
  struct Case {
    int role;
    void *data;
  } refcounted[] = {{ROLE_VAR, var}, {ROLE_SYSTEM, sys}};
  for (const Case &c : refcounted) {
    ViewerWindow *v = view_buffer(text_buffer("out\n"), 60, 300, "vemzo: sys", c.role, c.data);
    ASSERT_NE(v, nullptr);
    gtk_widget_destroy(v->window);
    pump_events();
  }
  EXPECT_EQ(var->refcount, 1);
  EXPECT_EQ(sys->refcount, 1);
  vemzo_object_unref(var, VEMZO_OBJ_VAR);
  vemzo_object_unref(sys, VEMZO_OBJ_SYSTEM);

  // Records owned by their window: freed with it (the sanitizer build
  // reports any that are not, and any freed twice).
  Dataset *d = create_new_dataset(3, 6, 0);
  for (int t = 0; t < 6; t++) {
    d->values[1][t] = t;
    d->values[2][t] = t * t;
  }
  int list[] = {2, 1, 2};
  int err = 0;
  Summary *summ = get_summary(list, d, 0, nullptr, &err);
  ASSERT_NE(summ, nullptr);
  VMatrix *corr = corrlist(CMD_CORR, list, d, 0, &err);
  ASSERT_NE(corr, nullptr);
  VarSystem *coint = vemzo_var_new();
  Case owned[] = {{ROLE_SUMMARY, summ}, {ROLE_CORR, corr}, {ROLE_COINT2, coint}};
  for (const Case &c : owned) {
    ViewerWindow *v = view_buffer(text_buffer("out\n"), 60, 300, "vemzo: stats", c.role, c.data);
    ASSERT_NE(v, nullptr);
    gtk_widget_destroy(v->window);
    pump_events();
  }
  destroy_dataset(d);
}

TEST_F(ViewerRoles, ScriptOutputOnASmallScreenFollowsTheGeneralHeightRule) {
  int h = get_screen_height();
  ASSERT_GT(h, 0);
  // 0.65 of the screen is less than asked: the general rule (0.62 of the width) decides.
  int vsize = static_cast<int>(0.65 * h) + 40;
  ViewerWindow *v = vemzo_viewer_new(ROLE_SCRIPT_OUTPUT, "vemzo: script output", nullptr);
  ASSERT_NE(v, nullptr);
  viewers.push_back(v);
  create_text(v, 200, vsize, 0, FALSE);
  int cw = get_char_width(v->text);
  int width = (200 + 3) * cw;
  int want = 0.62 * width > vsize ? static_cast<int>(0.62 * width) : vsize;
  int w = 0, got = 0;
  gtk_window_get_default_size(GTK_WINDOW(v->window), &w, &got);
  EXPECT_EQ(w, width);
  EXPECT_EQ(got, want);
  EXPECT_GT(got, vsize) << "the case must exercise the general rule";

  // on a larger screen the script-output rule still applies
  ViewerWindow *v2 = vemzo_viewer_new(ROLE_SCRIPT_OUTPUT, "vemzo: script output 2", nullptr);
  viewers.push_back(v2);
  create_text(v2, 40, 100, 0, FALSE);
  gtk_window_get_default_size(GTK_WINDOW(v2->window), &w, &got);
  EXPECT_EQ(got, static_cast<int>(0.65 * h));
}
