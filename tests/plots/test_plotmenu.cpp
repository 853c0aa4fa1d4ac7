// The plot window's menu and its savers: which items a plot offers, the
// export dialog's terminal line and remembered sizes, and under Xvfb files of
// each kind written by gnuplot (checked by their magic bytes, pdfinfo's page
// size and the EPS bounding box), the clipboard's images, printing to PDF,
// the font change and the roots listing.
#include "plots/graphsaver.h"
#include "plots/plotmenu.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/core/dialog_driver.h"
#include "tests/plots/plot_test_windows.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

// A window record without widgets, for the menu's rules.
struct FakePlot {
  // Value-initialised, so the windows and the collection start with null pointers and zero flags,
  // and a case sets just the fields it is about.
  PlotWindow w{};
  PlotCollection pc{};
  PlotWindow other{};
  FakePlot() {
    w.spec = plotspec_new();
    other.spec = plotspec_new();
  }
  // g_list_free releases the list's nodes and not the windows, which are members here. It accepts
  // the null list of a plot without a collection.
  ~FakePlot() {
    g_list_free(pc.plots);
    plotspec_destroy(w.spec);
    plotspec_destroy(other.spec);
  }
  // The list and both collection pointers hold addresses inside this object, so a FakePlot must
  // stay where it is after this call. The test cases take it by reference.
  void make_collection() {
    pc.plots = g_list_append(g_list_append(nullptr, &w), &other);
    pc.current = 0;
    w.collection = other.collection = &pc;
  }
};

std::vector<std::string> items_of(const PlotWindow *p) {
  std::vector<std::string> out;
  // The labels are copied into strings, so that comparing two lists compares text and not
  // pointers.
  for (const char *s : plot_menu_items(p))
    out.emplace_back(s);
  return out;
}

bool has(const std::vector<std::string> &v, const char *s) {
  // The whole label has to match: "Zoom" is not found in a menu that offers "Zoom...".
  for (const auto &x : v)
    if (x == s)
      return true;
  return false;
}

TEST(PlotMenuItems, AnOrdinaryPlotOffersTheFullListInOrder) {
  FakePlot f;
  const std::vector<std::string> want = {"Save as Windows metafile (EMF)...",
                                         "Save as PNG...",
                                         "Save as postscript (EPS)...",
                                         "Save as PDF...",
                                         "Copy to clipboard",
                                         "Save to session as icon",
                                         "View gnuplot commands",
                                         "Zoom...",
                                         "Print",
                                         "Display PDF",
                                         "Edit",
                                         "Close"};
  // Comparing the vectors whole catches a missing item, an extra one and a changed order, which
  // the has() checks of the next test do not.
  EXPECT_EQ(items_of(&f.w), want);
}

// Each case changes a new FakePlot and then names labels that must be present (in) and absent
// (out). A label in neither list is not checked, so a case says nothing about the rest of the
// menu.
TEST(PlotMenuItems, ItemsFollowThePlotTypeAndTheWindowState) {
  // These are static so that the captureless lambdas below can use them.
  static char marker[] = "aa";
  static char *markers[] = {marker};
  // The first element counts those after it: 3, then the three entries 1, 0 and 2.
  static int reg[] = {3, 1, 0, 2};
  // Its address serves as a non-null session_graph or editor. No such object lies behind it, so
  // the menu's rules may test those pointers but must not follow them.
  static int dummy_graph;
  const struct Case {
    const char *what;
    std::function<void(FakePlot &)> set;
    std::vector<const char *> in, out;
  } cases[] = {
      {"zoomed, in a collection of two",
       [](FakePlot &f) {
         // The two states are combined to show which one wins: with the zoom on, "Delete plot" is
         // gone although the plot is in a collection.
         f.make_collection();
         f.w.status |= PLOTWIN_ZOOMED;
       },
       {"Restore full view", "Replace full view"},
       {"Close", "Zoom...", "Save as PNG...", "Delete plot"}},
      {"zoomed, alone",
       [](FakePlot &f) { f.w.status |= PLOTWIN_ZOOMED; },
       {"Restore full view", "Replace full view", "Close"},
       {"Edit"}},
      {"in a collection",
       [](FakePlot &f) { f.make_collection(); },
       {"Delete plot", "Close collection", "Extract plot"},
       {"Close", "Save to session as icon"}},
      {"box plot",
       [](FakePlot &f) { f.w.spec->plot_type = PLOT_BOXPLOTS; },
       {"Numerical summary", "Zoom..."},
       {"Numerical values"}},
      {"roots",
       [](FakePlot &f) { f.w.spec->plot_type = PLOT_ROOTS; },
       {"Numerical values"},
       {"Numerical summary", "Zoom..."}},
      {"distribution",
       [](FakePlot &f) { f.w.spec->plot_type = PLOT_PROB_DIST; },
       {"Add another curve..."},
       {}},
      {"saved in the session",
       [](FakePlot &f) { f.w.session_graph = reinterpret_cast<SessionGraph *>(&dummy_graph); },
       {"View gnuplot commands"},
       {"Save to session as icon"}},
      {"editor open",
       [](FakePlot &f) { f.w.editor = reinterpret_cast<GtkWidget *>(&dummy_graph); },
       {},
       {"Edit", "Font"}},
      {"not scalable",
       [](FakePlot &f) { f.w.status |= PLOTWIN_NO_SCALING | PLOTWIN_NO_ZOOM; },
       {"Font"},
       {"Edit", "Zoom..."}},
      {"labelled points",
       [](FakePlot &f) {
         f.w.spec->markers = markers;
         f.w.spec->n_markers = 1;
       },
       {"All data labels"},
       {"Freeze data labels", "Clear data labels"}},
      {"labelled heat map",
       [](FakePlot &f) {
         f.w.spec->plot_type = PLOT_HEATMAP;
         f.w.spec->markers = markers;
         f.w.spec->n_markers = 1;
       },
       {},
       {"All data labels"}},
      {"labelled points of an unread file",
       [](FakePlot &f) {
         // Here the labels pointer is set but the window carries an error code, and the item must
         // stay away.
         f.w.err = 1;
         f.w.spec->markers = markers;
       },
       {},
       {"All data labels"}},
      {"some labels shown",
       [](FakePlot &f) {
         f.w.spec->markers = markers;
         f.w.format |= PLOTFMT_ALL_MARKERS;
       },
       {"Freeze data labels", "All data labels", "Clear data labels"},
       {}},
      {"all labels printed",
       [](FakePlot &f) {
         // The difference from the case before is the flag in the spec. With it "Clear data
         // labels" is the one label item expected, while the window's format bit alone also offers
         // freezing and showing all.
         f.w.spec->markers = markers;
         f.w.spec->flags |= PLOT_FLAG_ALL_LABELS;
         f.w.format |= PLOTFMT_ALL_MARKERS;
       },
       {"Clear data labels"},
       {"Freeze data labels", "All data labels"}},
      {"OLS fit",
       [](FakePlot &f) {
         // This case and the next share the same regression list, so the fit type alone decides
         // whether "OLS estimates" appears.
         f.w.spec->reg_list = reg;
         f.w.spec->fit_type = PLOT_FIT_OLS;
       },
       {"OLS estimates"},
       {}},
      {"loess fit",
       [](FakePlot &f) {
         f.w.spec->reg_list = reg;
         f.w.spec->fit_type = PLOT_FIT_LOESS;
       },
       {},
       {"OLS estimates"}},
      {"range-mean", [](FakePlot &f) { f.w.spec->plot_type = PLOT_RANGE_MEAN; }, {"Help"}, {}},
      {"hypothesis test", [](FakePlot &f) { f.w.spec->plot_type = PLOT_H_TEST; }, {"Help"}, {}},
  };
  for (const Case &c : cases) {
    FakePlot f;
    c.set(f);
    std::vector<std::string> got = items_of(&f.w);
    // EXPECT and not ASSERT: a fatal failure would return before the arrays are detached below,
    // and f's destructor would then hand static storage to plotspec_destroy.
    for (const char *s : c.in)
      EXPECT_TRUE(has(got, s)) << c.what << ": " << s;
    for (const char *s : c.out)
      EXPECT_FALSE(has(got, s)) << c.what << ": " << s;
    // the borrowed arrays are not the PlotSpec's to free
    f.w.spec->markers = nullptr;
    // The count is cleared along with the array, so the spec does not claim a marker it no longer
    // has.
    f.w.spec->n_markers = 0;
    f.w.spec->reg_list = nullptr;
  }
}

// ---- the export dialog's terminal line --------------------------------------

struct SaverCase {
  const char *what;
  int term;
  int ptype;
  // Spec flags that choose the shape, such as letterbox. PLOT_FLAG_MONO is not given here, since
  // the loop sets it from mono.
  unsigned flags;
  int map_w, map_h; // a map's window, 0 for none
  // A factor of 1.0 leaves the linewidth clause out of the line, as the first two cases show.
  double lw;
  int mono;
  const char *want;
};

TEST(ExportTerminalLine, SizeLineWidthFontAndColourMode) {
  const SaverCase cases[] = {
      {"PDF, defaults", GP_TERM_PDF, PLOT_REGULAR, 0, 0, 0, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,12\" size 5in,3.5in"},
      {"line width 1.5", GP_TERM_PDF, PLOT_REGULAR, 0, 0, 0, 1.5, 0,
       "set term pdfcairo noenhanced font \"Sans,12\" linewidth 1.5 size 5in,3.5in"},
      {"EPS monochrome", GP_TERM_EPS, PLOT_REGULAR, 0, 0, 0, 1.0, 1,
       "set term epscairo noenhanced dashed font \"Sans,12\" size 5in,3.5in"},
      {"letterbox", GP_TERM_PDF, PLOT_REGULAR, PLOT_FLAG_LETTERBOX, 0, 0, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,12\" size 5.3125in,2.91667in"},
      {"large: smaller font", GP_TERM_PDF, PLOT_REGULAR, PLOT_FLAG_LARGE, 0, 0, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,9\" size 5.3125in,3.71875in"},
      {"extra large", GP_TERM_EPS, PLOT_REGULAR, PLOT_FLAG_EXTRA_LARGE, 0, 0, 2.0, 0,
       "set term epscairo noenhanced font \"Sans,9\" linewidth 2 size 5.3125in,5.3125in"},
      {"roots: square", GP_TERM_PDF, PLOT_ROOTS, 0, 0, 0, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,12\" size 3.5in,3.5in"},
      {"square map", GP_TERM_PDF, PLOT_GEOPLOT, 0, 300, 300, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,9\" size 5.5in,5.5in"},
      {"tall map: 8.5 high", GP_TERM_PDF, PLOT_GEOPLOT, 0, 400, 800, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,9\" size 4.25in,8.5in"},
      {"wide map: 5.5 wide", GP_TERM_PDF, PLOT_GEOPLOT, 0, 800, 400, 1.0, 0,
       "set term pdfcairo noenhanced font \"Sans,9\" size 5.5in,2.75in"},
  };
  // The remembered export sizes and font outlive a single saver, so they are reset here to keep an
  // earlier test's save from changing the expected lines.
  graph_saver_reset_defaults();
  for (const SaverCase &c : cases) {
    PlotSpec *spec = plotspec_new();
    spec->term_code = c.term;
    spec->plot_type = c.ptype;
    // The flag starts as the opposite of what the case wants: set for colour, clear for
    // monochrome. The check at the end of the loop thus shows that making the line both sets and
    // clears it.
    spec->flags = c.flags | (c.mono ? 0u : unsigned{PLOT_FLAG_MONO}); // the line decides
    // The spec may point at this window, so it is declared in the loop body and outlives the
    // plotspec_destroy at the end of the pass.
    PlotWindow win{};
    // The window has to be in place before graph_saver_init, which works out the saver's width and
    // height from the spec.
    if (c.map_w > 0) {
      win.pixel_width = c.map_w;
      win.pixel_height = c.map_h;
      spec->plot_window = &win;
    }
    GraphSaver gs;
    graph_saver_init(&gs, spec);
    // Set after graph_saver_init, which fills the saver and would overwrite them.
    gs.lw_factor = c.lw;
    gs.mono = c.mono;
    // saver_make_term_string is passed no length, so the buffer must have the size the saver's
    // header names.
    char buf[GRAPH_SAVER_TERMLEN];
    saver_make_term_string(&gs, buf);
    EXPECT_STREQ(buf, c.want) << c.what;
    EXPECT_EQ((spec->flags & PLOT_FLAG_MONO) != 0, c.mono != 0) << c.what;
    plotspec_destroy(spec);
  }
}

TEST(ExportTerminalLine, FontChoiceTakesNameAndSizeOnlyWhenBothAreThere) {
  graph_saver_reset_defaults();
  PlotSpec *spec = plotspec_new();
  GraphSaver gs;
  graph_saver_init(&gs, spec);
  // The font is reported with a blank between name and size, while the terminal line writes the
  // same font as "Sans,12".
  EXPECT_STREQ(pdf_ps_saver_current_font(&gs), "Sans 12");
  const struct {
    const char *in, *want;
  } cases[] = {{"DejaVu Serif 10", "DejaVu Serif 10"},
               {"Liberation Mono,14", "Liberation Mono 14"},
               {" 11", "Liberation Mono 14"},       // no family
               {"Courier 1", "Liberation Mono 14"}, // size not above 1
               {"Courier", "Liberation Mono 14"}};
  // The cases run in order on one saver. The two good fonts come first, so a refused one must
  // leave "Liberation Mono 14" in place; reordering the table would change the expected values.
  for (const auto &c : cases) {
    pdf_ps_saver_set_fontname(&gs, c.in);
    EXPECT_STREQ(pdf_ps_saver_current_font(&gs), c.want) << c.in;
  }
  plotspec_destroy(spec);
}

// A decimal-comma locale: the terminal line keeps gnuplot's points, and the roots
// listing shows the user's commas with blanks between the numbers.
TEST(ExportTerminalLine, DecimalCommaLocaleStillWritesPoints) {
  const char *old = setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string keep = old != nullptr ? old : "C";
  // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  graph_saver_reset_defaults();
  PlotSpec *spec = plotspec_new();
  spec->term_code = GP_TERM_PDF;
  // The letterbox size and the line width of 1.5 all have decimals, so a comma from the locale
  // would show in three places of the line.
  spec->flags = PLOT_FLAG_LETTERBOX;
  GraphSaver gs;
  graph_saver_init(&gs, spec);
  gs.lw_factor = 1.5;
  char buf[GRAPH_SAVER_TERMLEN];
  saver_make_term_string(&gs, buf);
  // The locale is process-wide, so it is put back before the checks and before any later code that
  // reads or prints numbers.
  setlocale(LC_NUMERIC, keep.c_str());
  EXPECT_STREQ(buf, "set term pdfcairo noenhanced font \"Sans,12\" linewidth 1.5 size "
                    "5.3125in,2.91667in");
  plotspec_destroy(spec);
}

// ---- under Xvfb: files gnuplot writes ----------------------------------------

std::string file_head(const std::string &path, size_t n) {
  // An unreadable file gives an empty string and a short one gives what it has, so a comparison
  // with a file's magic bytes fails in both cases without reading out of range.
  std::string text;
  if (!read_text_file(path, text))
    return "";
  return text.substr(0, n);
}

// pdfinfo's "Page size: W x H pts" and its page count.
bool pdf_page_size(const std::string &path, double *w, double *h, int *pages) {
  // Returns true when a page size was found. The page count is separate: it stays 0 if pdfinfo
  // prints no such line, and callers check it themselves.
  ProgramRun run;
  if (!run_program({"pdfinfo", path}, run) || run.status != 0)
    return false;
  *pages = 0;
  bool size = false;
  std::istringstream in(run.out);
  std::string line;
  while (std::getline(in, line)) {
    // A blank in the format matches any run of white space, so the padding of pdfinfo's columns
    // does not matter. The result is 2 when both numbers were read.
    if (sscanf(line.c_str(), "Page size: %lf x %lf", w, h) == 2)
      size = true;
    // A line that does not match leaves *pages alone, so trying it on the other lines does no
    // harm.
    sscanf(line.c_str(), "Pages: %d", pages);
  }
  return size;
}

// The %%BoundingBox of an EPS file.
bool eps_bounding_box(const std::string &path, double bb[4]) {
  std::string text;
  if (!read_text_file(path, text))
    return false;
  size_t at = text.find("%%BoundingBox:");
  // In a scanf format "%%" stands for one percent sign, so four of them match the two in the file.
  // The npos test comes first, since text.c_str() + npos would be no valid address. A box with
  // fewer than four numbers counts as not found.
  return at != std::string::npos && sscanf(text.c_str() + at, "%%%%BoundingBox: %lf %lf %lf %lf",
                                           &bb[0], &bb[1], &bb[2], &bb[3]) == 4;
}

// Filled by record_open, which is a plain function without a data argument and so needs its result
// at namespace scope. SetUp empties it for each test.
std::vector<std::string> opened_files;
// Stands in for the desktop's opener: it notes the request as "file:/path/to/x.pdf", starts no
// program and reports success with 0.
int record_open(const char *kind, const char *arg, const char *) {
  opened_files.push_back(std::string(kind) + ":" + arg);
  return 0;
}

// The spin button of a dialog with that widget name.
GtkWidget *find_named(GtkWidget *w, const char *name) {
  // The search is depth first and tests a widget before its children, so with two widgets of one
  // name the first in that order is returned. Null means that no widget in the tree has it.
  if (g_strcmp0(gtk_widget_get_name(w), name) == 0)
    return w;
  if (!GTK_IS_CONTAINER(w))
    return nullptr;
  GtkWidget *found = nullptr;
  // The list is newly made for the caller, who frees its nodes; the children still belong to the
  // container.
  GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList *l = kids; l != nullptr && found == nullptr; l = l->next)
    found = find_named(GTK_WIDGET(l->data), name);
  g_list_free(kids);
  return found;
}

// Answers each file chooser that comes up while it lives with dir/name, once;
// a chooser still up at the deadline (one that asked again) is cancelled, so
// a test never waits in a chooser's run loop for ever. took counts the
// answers.
class ChooserAnswer {
public:
  // The timeout is widened to 64 bits before it becomes microseconds: 30000 ms is 30,000,000, but
  // an int product would overflow from about 2,147,484 ms on.
  ChooserAnswer(std::string dir, std::string name, int timeout_ms = 30000)
      : dir_(std::move(dir)), name_(std::move(name)),
        deadline_(g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000) {
    // The timeout runs in whatever loop serves the default main context, so it also fires inside
    // the nested loop of a blocking chooser, where the test's own code is stuck.
    id_ = g_timeout_add(20, poll, this);
  }
  ~ChooserAnswer() {
    // poll goes on returning G_SOURCE_CONTINUE, so the source is still there now. It has to go,
    // because it holds a pointer to this object.
    if (id_ != 0)
      g_source_remove(id_);
  }
  // The timeout keeps the address of this object, so a copy would share an id that both
  // destructors remove.
  ChooserAnswer(const ChooserAnswer &) = delete;
  ChooserAnswer &operator=(const ChooserAnswer &) = delete;
  int took = 0;
  bool cancelled = false;

private:
  static gboolean poll(gpointer data) {
    auto *a = static_cast<ChooserAnswer *>(data);
    // The last mapped chooser in the list is taken. An unmapped one is passed over, being not yet
    // shown or already hidden.
    GtkWidget *fc = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        fc = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (fc == nullptr)
      return G_SOURCE_CONTINUE;
    // The deadline is tested before the "answered" mark, so a chooser that took its answer but
    // stayed up is cancelled too. From then on any chooser this object meets is cancelled at once.
    if (g_get_monotonic_time() > a->deadline_) {
      a->cancelled = true;
      gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_CANCEL);
      return G_SOURCE_CONTINUE;
    }
    // The mark sits on the dialog and not on this object, so a second chooser gets its own answer
    // while the same one is not answered twice.
    if (g_object_get_data(G_OBJECT(fc), "answered") != nullptr)
      return G_SOURCE_CONTINUE;
    // The chooser loads its folder asynchronously, so neither call can be taken as done when it
    // returns. The path is read back below before the dialog is accepted.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(fc), a->dir_.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(fc), a->name_.c_str());
    const std::string want = a->dir_ + "/" + a->name_;
    // Events are run here from within a timeout callback. GLib does not dispatch a source again
    // while its own callback is running, so poll is not entered a second time.
    bool named = pump_until([fc, want] {
      char *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fc));
      bool ok = f != nullptr && want == f;
      g_free(f);
      return ok;
    });
    if (named) { // else the folder is still loading: set again at the next poll
      a->took++;
      // The mark is set before the response, because the response can let the waiting code carry
      // on and destroy the dialog, after which fc must not be touched.
      g_object_set_data(G_OBJECT(fc), "answered", GINT_TO_POINTER(1));
      gtk_dialog_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
    }
    return G_SOURCE_CONTINUE;
  }
  std::string dir_, name_;
  // A time on the monotonic clock in microseconds, so that a change of the system's clock neither
  // shortens nor extends the wait.
  gint64 deadline_;
  guint id_ = 0;
};

// Destroys a blocking dialog left open past its time (its run loop then
// ends), noting it in *fired, so that a test never waits for ever.
struct DialogGuard {
  // Set once a dialog had to be closed; a test checks that it is still false at its end.
  bool fired = false;
  guint id = 0;
  // The default is twice the 30 seconds of ChooserAnswer, so the watcher for one kind of dialog
  // acts first and the guard remains the last resort.
  explicit DialogGuard(int timeout_ms = 60000) { id = g_timeout_add(timeout_ms, fire, this); }
  ~DialogGuard() {
    if (id != 0)
      g_source_remove(id);
  }
  static gboolean fire(gpointer data) {
    auto *g = static_cast<DialogGuard *>(data);
    // Returning G_SOURCE_REMOVE ends the source, so the id is cleared for the destructor:
    // g_source_remove complains about an id that no longer exists.
    g->id = 0;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next)
      if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
        g->fired = true;
        // A chooser is answered with cancel and another dialog is destroyed; both end a
        // gtk_dialog_run. This happens once, for the dialogs mapped at that moment, and not for
        // later ones.
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data))
          gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        else
          gtk_widget_destroy(GTK_WIDGET(l->data));
      }
    g_list_free(tops);
    return G_SOURCE_REMOVE;
  }
};

// Adds to the line plot fixture a directory for the test's output, export defaults in a known
// state, and a recorder in place of the desktop's opener.
class PlotMenuTest : public LinePlotTest {
protected:
  void SetUp() override {
    LinePlotTest::SetUp();
    // A skip or a fatal failure in the base's SetUp returns from that function alone, so it has to
    // be asked for here before going on.
    if (IsSkipped() || HasFatalFailure())
      return;
    graph_saver_reset_defaults();
    dir_ = make_test_dir("plotmenu");
    opened_files.clear();
    set_desktop_open_hook(record_open);
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp or the test gave up early, so the recorder does not
    // outlast its test.
    set_desktop_open_hook(nullptr);
    LinePlotTest::TearDown();
  }

  // Activates the item (a submenu's "color" or "monochrome" when sub is set).
  void activate(PlotWindow *p, const char *label, const char *sub = nullptr) {
    // The menu is built anew for each activation, so the item is looked up among those that fit
    // the plot's present state.
    build_plot_menu(p);
    GtkWidget *item = menu_item_labelled(p->popup, label);
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_NE(item, nullptr) << label;
    if (sub != nullptr) {
      GtkWidget *menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
      ASSERT_NE(menu, nullptr) << label;
      item = menu_item_labelled(menu, sub);
      ASSERT_NE(item, nullptr) << label << " > " << sub;
    }
    // The item's handler runs inside this call, and with it any blocking dialog it opens. Whatever
    // is to answer that dialog must therefore be set up before activate is called.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump_events();
  }

  std::string dir_;
};

TEST_F(PlotMenuTest, SavesWriteFilesOfTheirKind) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  const struct {
    int term;
    const char *name;
    // A std::string and not a char pointer, as the metafile's magic holds zero bytes: without the
    // explicit length of 4 it would end after the first byte.
    std::string magic;
  } cases[] = {
      {GP_TERM_PNG, "plot.png", "\x89PNG\r\n\x1a\n"},
      {GP_TERM_PDF, "plot.pdf", "%PDF-"},
      {GP_TERM_EPS, "plot.eps", "%!PS-Adobe-3.0 EPSF"},
      // an enhanced metafile's first record: type 1 (EMR_HEADER), little-endian
      {GP_TERM_EMF, "plot.emf", std::string("\x01\x00\x00\x00", 4)},
      {GP_TERM_SVG, "plot.svg", "<?xml"},
  };
  for (const auto &c : cases) {
    p->spec->term_code = c.term;
    std::string path = dir_ + "/" + c.name;
    ASSERT_EQ(save_graph_to_file(p, path.c_str()), 0) << c.name;
    // As many bytes are read as the magic has, so the comparison fits signatures of different
    // lengths.
    EXPECT_EQ(file_head(path, c.magic.size()), c.magic) << c.name;
    // strrchr returns the suffix with its dot, so plot_term_extension must give ".png" and not
    // "png".
    EXPECT_STREQ(plot_term_extension(c.term), std::strrchr(c.name, '.')) << c.name;
  }
  std::string emf;
  ASSERT_TRUE(read_text_file(dir_ + "/plot.emf", emf));
  // The signature takes bytes 40 to 43, and substr throws if its start lies beyond the end.
  ASSERT_GT(emf.size(), 44u);
  EXPECT_EQ(emf.substr(40, 4), " EMF"); // the header's signature
  // the PNG is the plot drawn at the window's size
  GdkPixbuf *pb = gdk_pixbuf_new_from_file((dir_ + "/plot.png").c_str(), nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 640);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 480);
  g_object_unref(pb);
  // no work file stays behind, nor a half-written export
  EXPECT_FALSE(g_file_test(plot_dotpath("gptout.tmp").c_str(), G_FILE_TEST_EXISTS));
  // One entry for each of the five formats; a leftover temporary file would raise the count.
  EXPECT_EQ(entries_in(dir_), 5);
}

TEST_F(PlotMenuTest, AFailedExportLeavesTheOldFileAndNoLeftovers) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  std::string path = dir_ + "/kept.pdf";
  ASSERT_TRUE(write_text_file(path, "old"));
  // a plot file gnuplot refuses to draw
  std::string text;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text));
  // The bad setting is put in front of the plot's own commands, so gnuplot meets it before it has
  // drawn anything.
  ASSERT_TRUE(write_text_file(p->spec->plot_file, "set no_such_setting\n" + text));
  p->spec->term_code = GP_TERM_PDF;
  SeenBox box;
  bool timed_out = false;
  // Armed before the save, since the error box may come up while the save is still running.
  answer_next_box(box, &timed_out);
  EXPECT_NE(save_graph_to_file(p, path.c_str()), 0);
  // The box may also be answered after the save has returned. Waiting on either flag keeps the
  // test from hanging if no box comes.
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_TRUE(box.seen);
  std::string now;
  ASSERT_TRUE(read_text_file(path, now));
  EXPECT_EQ(now, "old");
  // The one entry is the old file itself, so the failed export's partial output is gone from the
  // directory.
  EXPECT_EQ(entries_in(dir_), 1);
}

TEST_F(PlotMenuTest, SaveAsPngGoesThroughTheFileChooser) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  {
    // the chooser adds the format's extension
    ChooserAnswer chooser(dir_, "chosen");
    // The watcher lives in its own block and is destroyed before the next one is made, so two of
    // them do not answer the same chooser.
    activate(p, "Save as PNG...");
    EXPECT_EQ(chooser.took, 1);
  }
  EXPECT_EQ(file_head(dir_ + "/chosen.png", 4), "\x89PNG");
  {
    ChooserAnswer chooser(dir_, "meta");
    activate(p, "Save as Windows metafile (EMF)...", "monochrome");
    EXPECT_EQ(chooser.took, 1);
  }
  EXPECT_EQ(file_head(dir_ + "/meta.emf", 4), std::string("\x01\x00\x00\x00", 4));
  // monochrome was for that one output
  EXPECT_FALSE(p->spec->flags & PLOT_FLAG_MONO);
}

// The export dialog: sizes typed in either unit, a save through the file chooser
// at that size, and the size kept for the next export. Every dialog is
// answered by a watcher that waits for its own kind of dialog, and a guard
// ends any dialog still open, so a slow run fails instead of waiting for ever
// in a run loop nobody answers.
TEST_F(PlotMenuTest, PdfAndEpsAreWrittenAtTheSizeSetInTheExportDialog) {
  if (!have_program("pdfinfo"))
    GTEST_SKIP() << "no pdfinfo";
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  // Declared before the lambda and both exports, so one 60 second limit covers the whole test.
  DialogGuard guard;
  // The item's export dialog gets its sizes from set_sizes (given the
  // dialog's width-inches, height-inches and width-cm spins), saves through
  // the file chooser as dir_/sized and is closed.
  auto export_sized =
      [&](const char *item,
          const std::function<void(GtkWidget *, GtkWidget *, GtkWidget *)> &set_sizes) {
        bool timed_out = false, met = false;
        ChooserAnswer chooser(dir_, "sized");
        // The handler is armed first and runs later, from inside the activate call below. The
        // watcher for the file chooser must exist by then as well, as the handler's click on Save
        // needs it.
        on_next_dialog(
            [&](GtkWidget *dlg) {
              GtkWidget *win = find_named(dlg, "width-inches");
              GtkWidget *hin = find_named(dlg, "height-inches");
              GtkWidget *wcm = find_named(dlg, "width-cm");
              // A dialog without the three spins is destroyed, so that its loop ends and the test
              // reports met as false instead of waiting.
              if (win == nullptr || hin == nullptr || wcm == nullptr) {
                gtk_widget_destroy(dlg);
                return;
              }
              met = true;
              set_sizes(win, hin, wcm);
              // This click does not return until the file chooser is finished. The watcher is a
              // separate source, so it can answer the chooser while this handler is still on the
              // stack.
              gtk_button_clicked(GTK_BUTTON(find_button(dlg, "_Save")));
              // the dialog stays open after a save; Close ends it
              gtk_button_clicked(GTK_BUTTON(find_button(dlg, "_Close")));
            },
            &timed_out, nullptr, 30000);
        activate(p, item);
        EXPECT_FALSE(timed_out) << item;
        EXPECT_TRUE(met) << item;
        // Exactly one answer: none means the chooser never came, and two mean that it came up
        // again for the same save.
        EXPECT_EQ(chooser.took, 1) << item;
      };

  double inch_after_cm = 0;
  export_sized("Save as PDF...", [&](GtkWidget *win, GtkWidget *hin, GtkWidget *wcm) {
    // 25.4 cm / 2.54 = 10 inches. The inch spin is read straight afterwards, so the two units have
    // to follow each other without waiting for events.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(wcm), 25.4);
    inch_after_cm = gtk_spin_button_get_value(GTK_SPIN_BUTTON(win));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(hin), 4.0);
  });
  EXPECT_DOUBLE_EQ(inch_after_cm, 10.0);
  double w = 0, h = 0;
  int pages = 0;
  ASSERT_TRUE(pdf_page_size(dir_ + "/sized.pdf", &w, &h, &pages));
  // PDF pages are measured in points, 72 to the inch: 10 * 72 = 720 and 4 * 72 = 288, with one
  // point allowed for rounding.
  EXPECT_NEAR(w, 720, 1); // 10 in
  EXPECT_NEAR(h, 288, 1); // 4 in
  EXPECT_EQ(pages, 1);

  // EPS: the remembered 10 by 4 inches, narrowed to 6 in the dialog
  double height_offered = 0;
  export_sized("Save as postscript (EPS)...", [&](GtkWidget *win, GtkWidget *hin, GtkWidget *) {
    // Read before anything is changed in this dialog, so it shows what was offered. The width
    // alone is then set, and the height of the saved file is the remembered one.
    height_offered = gtk_spin_button_get_value(GTK_SPIN_BUTTON(hin));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(win), 6.0);
  });
  EXPECT_EQ(height_offered, 4.0) << "the last export's size is the default";
  double bb[4];
  ASSERT_TRUE(eps_bounding_box(dir_ + "/sized.eps", bb));
  // The box gives the lower left and then the upper right corner, so differences give the size: 6
  // * 72 = 432 by 4 * 72 = 288 points.
  EXPECT_NEAR(bb[2] - bb[0], 432, 2); // 6 in
  EXPECT_NEAR(bb[3] - bb[1], 288, 2); // 4 in
  EXPECT_FALSE(guard.fired);
}

TEST_F(PlotMenuTest, ASaveRemembersSizesOnlyOfPlotsThatMayLendThem) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  PlotSpec *spec = p->spec;
  spec->term_code = GP_TERM_PDF;
  auto saved_size = [&](unsigned flags, const char *name) {
    // Both shape flags are cleared first, so a call does not inherit the shape set by the one
    // before it.
    spec->flags = (spec->flags & ~(PLOT_FLAG_LETTERBOX | PLOT_FLAG_LARGE)) | flags;
    GraphSaver gs;
    graph_saver_init(&gs, spec);
    return save_graphic_to_file(&gs, (dir_ + "/" + name).c_str());
  };
  // A probe that saves nothing: a plain plot takes its size from the remembered defaults, so
  // initialising a saver for it shows what they are now.
  auto next_size = [&] {
    spec->flags &= ~(PLOT_FLAG_LETTERBOX | PLOT_FLAG_LARGE);
    GraphSaver gs;
    graph_saver_init(&gs, spec);
    return std::make_pair(gs.width, gs.height);
  };
  // a large plot's size and smaller font never become the defaults
  ASSERT_EQ(saved_size(PLOT_FLAG_LARGE, "large.pdf"), 0);
  // The large plot itself was written at 5.3125 by 3.71875, so any trace of it in the defaults
  // would differ from 5 by 3.5.
  EXPECT_EQ(next_size(), std::make_pair(5.0, 3.5));
  // a letterbox plot's does
  ASSERT_EQ(saved_size(PLOT_FLAG_LETTERBOX, "letter.pdf"), 0);
  // The height is compared as the exact double 35 / 12, not as the 2.91667 printed in the terminal
  // line.
  EXPECT_EQ(next_size(), std::make_pair(5.3125, 35.0 / 12.0));
  // a failed save changes nothing
  graph_saver_reset_defaults();
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  EXPECT_NE(saved_size(PLOT_FLAG_LETTERBOX, "no/such/folder/x.pdf"), 0);
  pump_until([&] { return box.seen || timed_out; });
  // The reset had put the defaults back to 5 by 3.5, so the letterbox size would be visible here
  // if the failed save had stored it.
  EXPECT_EQ(next_size(), std::make_pair(5.0, 3.5));
}

TEST_F(PlotMenuTest, CopyPutsPngAndSvgOnTheClipboard) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  activate(p, "Copy to clipboard", "color");
  GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GdkAtom *targets = nullptr;
  int n = 0;
  // This runs the main loop until the clipboard's owner answers. The array it returns is the
  // caller's to free, and so is each name that gdk_atom_name makes.
  ASSERT_TRUE(gtk_clipboard_wait_for_targets(cb, &targets, &n));
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) {
    char *s = gdk_atom_name(targets[i]);
    names.emplace_back(s);
    g_free(s);
  }
  g_free(targets);
  EXPECT_TRUE(has(names, "image/png"));
  EXPECT_TRUE(has(names, "image/svg+xml"));
  GtkSelectionData *sd = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("image/png", FALSE));
  ASSERT_NE(sd, nullptr);
  gint len = 0;
  const guchar *data = gtk_selection_data_get_data_with_length(sd, &len);
  // The length is negative when there is no data, so this check has to come before the bytes are
  // read.
  ASSERT_GT(len, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 4), "\x89PNG");
  gtk_selection_data_free(sd);
  sd = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("image/svg+xml", FALSE));
  ASSERT_NE(sd, nullptr);
  data = gtk_selection_data_get_data_with_length(sd, &len);
  // Built from the reported length, so the text does not depend on a closing zero byte in the
  // selection's data.
  std::string svg(reinterpret_cast<const char *>(data), len);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  gtk_selection_data_free(sd);
  // Both images have been fetched by now, so the clipboard served them without needing its work
  // files to remain.
  EXPECT_FALSE(g_file_test(plot_dotpath("gpttmp.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(plot_dotpath("gpttmp.svg").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PlotMenuTest, PrintsToPdfAndDisplaysPdfInTheViewer) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  std::string pdf = dir_ + "/printed.pdf";
  ASSERT_EQ(win32_process_graph(p, 1, pdf.c_str()), 0);
  EXPECT_EQ(file_head(pdf, 5), "%PDF-");
  // pdfinfo is optional here and guards just the page count; the other checks need no outside tool
  // and still run without it.
  if (have_program("pdfinfo")) {
    double w, h;
    int pages = 0;
    ASSERT_TRUE(pdf_page_size(pdf, &w, &h, &pages));
    EXPECT_EQ(pages, 1);
  }
  activate(p, "Display PDF");
  std::string shown = plot_dotpath("vemzotmp.pdf");
  // The count is asserted before element 0 is read, and it also catches a second request to open
  // the file.
  ASSERT_EQ(opened_files.size(), 1u);
  EXPECT_EQ(opened_files[0], "file:" + shown);
  EXPECT_EQ(file_head(shown, 5), "%PDF-");
}

TEST_F(PlotMenuTest, FontChangeRewritesTheTerminalLineKeepingLongLinesWhole) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  std::string text;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text));
  ASSERT_NE(text.find("set term"), std::string::npos);
  // a line far longer than any fixed buffer, kept as a comment
  std::string long_line = "# " + std::string(5000, 'x') + "\n";
  // The long line is 5003 bytes with its "# " and newline. It goes in front, so the rewrite has to
  // carry it over before it reaches the terminal line.
  ASSERT_TRUE(write_text_file(p->spec->plot_file, long_line + text));
  struct stat before;
  ASSERT_EQ(stat(p->spec->plot_file, &before), 0);
  // The extra reference keeps the old image alive, so its address cannot be reused for the new one
  // and the pointer comparison below means something.
  GdkPixbuf *old = GDK_PIXBUF(g_object_ref(p->pixbuf));
  ASSERT_EQ(activate_plot_font_choice(p, "DejaVu Serif 14"), 0);
  std::string now;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, now));
  EXPECT_EQ(now.substr(0, long_line.size()), long_line);
  // The newline in the search text ties the match to the start of a line; it can be relied on
  // because the long comment comes first.
  size_t t = now.find("\nset term");
  ASSERT_NE(t, std::string::npos);
  // The line starts at t + 1 and ends before the next newline: with t = 10 and that newline at 50,
  // the length is 50 - 10 - 1 = 39.
  std::string term = now.substr(t + 1, now.find('\n', t + 1) - t - 1);
  EXPECT_NE(term.find("font \"DejaVu Serif,14\""), std::string::npos) << term;
  EXPECT_NE(term.find("size 640,480"), std::string::npos) << term;
  EXPECT_STREQ(p->spec->font_spec, "DejaVu Serif,14");
  // a new file renamed over the old one, and a new image
  struct stat after;
  ASSERT_EQ(stat(p->spec->plot_file, &after), 0);
  // The new file exists beside the old one until the rename, so the two cannot share an inode
  // number. An equal number would mean that the old file was written in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_NE(p->pixbuf, old);
  g_object_unref(old);

  // a terminal line without a font clause cannot take one: error, file unchanged
  std::string no_font = "set term pngcairo noenhanced size 640,480\n" + long_line;
  // The rest is taken from just after the newline of the present terminal line, so the file ends
  // up with one such line, the one without a font clause.
  size_t body = now.find('\n', t + 1) + 1;
  no_font += now.substr(body);
  ASSERT_TRUE(write_text_file(p->spec->plot_file, no_font));
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  EXPECT_NE(activate_plot_font_choice(p, "Sans 10"), 0);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_TRUE(box.seen);
  ASSERT_TRUE(read_text_file(p->spec->plot_file, now));
  // The whole text is compared, so a half-done rewrite would be noticed as well as a changed
  // terminal line.
  EXPECT_EQ(now, no_font);
}

// The roots listing: each root's parts from its label, its modulus and
// frequency (angle / 2 pi) from the plot's data.
TEST_F(PlotMenuTest, RootsListingShowsEachRootOrStopsAtABadLabel) {
  PlotWindow *p = png_plot_new();
  ASSERT_NE(p, nullptr);
  p->spec = plotspec_new();
  p->spec->plot_type = PLOT_ROOTS;
  const double roots[][2] = {{0.5, 0.5}, {-0.8, 0.0}, {0.0, -0.25}};
  p->spec->n_markers = 3;
  // The array and its strings come from GLib's allocator because the spec takes ownership and
  // plotspec_destroy frees them.
  p->spec->markers = static_cast<char **>(g_malloc0(3 * sizeof(char *)));
  // One row for each root, stored by columns: entries 0 to 2 hold the angles and entries 3 to 5
  // the moduli, hence the index i + 3.
  Matrix *m = vemzo_matrix_alloc(3, 2);
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 3; i++) {
    p->spec->markers[i] = g_strdup_printf("%g,%g", roots[i][0], roots[i][1]);
    // For the root 0.5 + 0.5i the angle is pi / 4, and pi / 4 / (2 pi) = 0.125. The third root
    // lies at -pi / 2 and so has the frequency -0.25.
    m->val[i] = std::atan2(roots[i][1], roots[i][0]);
    m->val[i + 3] = std::hypot(roots[i][0], roots[i][1]);
  }
  p->spec->data = m;
  GtkWidget *item = gtk_menu_item_new_with_label("Numerical values");
  // A new widget's reference is floating. Sinking it makes the item the test's own, through all
  // three activations up to the unref at the end.
  g_object_ref_sink(item);
  plot_popup_activated(item, p);
  pump_events();
  ViewerWindow *v = window_of_role(ROLE_PRINT);
  ASSERT_NE(v, nullptr);
  char *text = textview_get_text(v->text);
  std::string got = text != nullptr ? text : "";
  g_free(text);
  // modulus sqrt(0.5) = 0.7071, frequency 1/8; -0.8: modulus 0.8, frequency 1/2
  EXPECT_NE(got.find("roots (real, imaginary, modulus, frequency)"), std::string::npos) << got;
  EXPECT_NE(got.find(" 1: ( 0.5000,  0.5000,  0.7071,  0.1250)"), std::string::npos) << got;
  EXPECT_NE(got.find(" 2: (-0.8000,  0.0000,  0.8000,  0.5000)"), std::string::npos) << got;
  EXPECT_NE(got.find(" 3: ( 0.0000, -0.2500,  0.2500, -0.2500)"), std::string::npos) << got;
  // The viewer is closed so that the next lookup by role cannot find this one again. The plot
  // record is used further on.
  close_plot_and_viewer_windows();

  // with a decimal comma the numbers are the user's, set apart by two blanks
  const char *loc = setlocale(LC_NUMERIC, nullptr);
  const std::string keep = loc != nullptr ? loc : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    plot_popup_activated(item, p);
    pump_events();
    // Put back as soon as the listing exists and before the ASSERT below, which could otherwise
    // leave the test with the comma locale still set.
    setlocale(LC_NUMERIC, keep.c_str());
    v = window_of_role(ROLE_PRINT);
    ASSERT_NE(v, nullptr);
    text = textview_get_text(v->text);
    got = text != nullptr ? text : "";
    g_free(text);
    // Three blanks show between numbers: two separate them, and the third is the place kept for a
    // minus sign.
    EXPECT_NE(got.find(" 1: ( 0,5000   0,5000   0,7071   0,1250)"), std::string::npos) << got;
    close_plot_and_viewer_windows();
  }

  g_free(p->spec->markers[1]);
  // A label with one number has no imaginary part to read. The old string is freed and the new one
  // duplicated, since the spec frees it later.
  p->spec->markers[1] = g_strdup("0.3");
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  plot_popup_activated(item, p);
  pump_until([&] { return box.seen || timed_out; });
  EXPECT_TRUE(box.seen);
  // The first root's label is still good, yet no viewer may appear: one bad label stops the
  // listing as a whole.
  EXPECT_EQ(window_of_role(ROLE_PRINT), nullptr);
  g_object_unref(item);
  plotspec_destroy(p->spec);
  g_free(p);
}

} // namespace

namespace {

// Looks around a spot 9 pixels right of the point and 7 below it, as pixbuf rows run downwards. A
// pixel counts as dark when its channels add up to less than 300 of 765: black gives 0, a mid grey
// of 128 gives 384.
bool dark_beside(GdkPixbuf *pb, int px, int py) {
  return pixel_near(pb, px + 9, py + 7, 5,
                    [](const guchar *c) { return c[0] + c[1] + c[2] < 300; });
}

// "All data labels" writes the plot file anew (a new file renamed over it)
// with the labels asked for, and every point's label shows; "Clear data
// labels" writes it back without.
TEST_F(PlotMenuTest, AllDataLabelsRewriteThePlotFileAndShowEveryLabel) {
  int err = 0;
  Dataset *named =
      csv_read_dataset(fixture_path("plots/line_markers.csv").c_str(), nullptr, 0, nullptr, &err);
  ASSERT_NE(named, nullptr) << err;
  // The program's current dataset is switched before the plot is made, so that the plot picks up
  // the observation labels. It is switched back at the end of the test.
  dataset = named;
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->spec->n_markers, 10);
  const Matrix *m = p->spec->data;
  ASSERT_NE(m, nullptr);
  // Maps data to window pixels within the plot area. The y axis is turned over, because pixel rows
  // grow downwards: ymin lands on pixel_ymax, the lower edge, and ymax on pixel_ymin.
  auto pixel_of = [p](double x, double y, int *px, int *py) {
    *px = static_cast<int>(std::lround(p->pixel_xmin + (x - p->xmin) / (p->xmax - p->xmin) *
                                                           (p->pixel_xmax - p->pixel_xmin)));
    *py = static_cast<int>(std::lround(p->pixel_ymax - (y - p->ymin) / (p->ymax - p->ymin) *
                                                           (p->pixel_ymax - p->pixel_ymin)));
  };
  auto surface_pixbuf = [p] {
    return gdk_pixbuf_get_from_surface(p->surface, 0, 0, p->pixel_width, p->pixel_height);
  };
  // The positions are worked out once and used for the window before and after and for the saved
  // PNG, which works as long as the labels do not move the axes.
  std::vector<std::pair<int, int>> at;
  for (int t = 0; t < 10; t++) {
    int px, py;
    // The matrix is stored by columns: x values come first, and the y value of point t lies one
    // column's length, m->rows, further on.
    pixel_of(m->val[t], m->val[t + m->rows], &px, &py);
    at.emplace_back(px, py);
  }
  GdkPixbuf *before = surface_pixbuf();
  int dark_before = 0;
  for (auto [px, py] : at)
    dark_before += dark_beside(before, px, py);
  g_object_unref(before);

  struct stat st0;
  ASSERT_EQ(stat(p->spec->plot_file, &st0), 0);
  activate(p, "All data labels");
  EXPECT_TRUE(p->spec->flags & PLOT_FLAG_ALL_LABELS);
  EXPECT_TRUE(p->format & PLOTFMT_ALL_MARKERS);
  std::string text;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text));
  EXPECT_NE(text.find("# printing data labels"), std::string::npos);
  struct stat st1;
  ASSERT_EQ(stat(p->spec->plot_file, &st1), 0);
  EXPECT_NE(st0.st_ino, st1.st_ino);
  GdkPixbuf *after = surface_pixbuf();
  int dark_after = 0;
  for (auto [px, py] : at)
    dark_after += dark_beside(after, px, py);
  g_object_unref(after);
  EXPECT_GE(dark_after, 8) << "labels beside the points";
  // The line itself may already darken some of these spots, so the count must also rise and not
  // just be high.
  EXPECT_LT(dark_before, dark_after);
  // gnuplot draws the labels from the file: it reads back with them, and a
  // saved copy carries them too
  EXPECT_NE(text.find(PLOT_DATA_LABELS_ELEMENT), std::string::npos);
  PlotSpec *back = plotspec_new();
  // Nothing but the file's name is passed on, so what the new spec knows about labels has to come
  // from the file.
  g_strlcpy(back->plot_file, p->spec->plot_file, sizeof back->plot_file);
  ASSERT_EQ(plotspec_read_file(back, dataset, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(back->flags & PLOT_FLAG_ALL_LABELS);
  // The plot element that draws the labels must not be counted as a further line of the plot.
  EXPECT_EQ(back->n_lines, p->spec->n_lines);
  ASSERT_EQ(back->n_markers, 10);
  EXPECT_STREQ(back->markers[0], "aa");
  plotspec_destroy(back);
  p->spec->term_code = GP_TERM_PNG;
  std::string saved = dir_ + "/labelled.png";
  ASSERT_EQ(save_graph_to_file(p, saved.c_str()), 0);
  GdkPixbuf *copy = gdk_pixbuf_new_from_file(saved.c_str(), nullptr);
  ASSERT_NE(copy, nullptr);
  int dark_copy = 0;
  for (auto [px, py] : at)
    dark_copy += dark_beside(copy, px, py);
  g_object_unref(copy);
  EXPECT_GE(dark_copy, 8) << "labels beside the points of the saved PNG";

  // The menu is rebuilt to see the new state: with the labels shown the item is no longer offered.
  build_plot_menu(p);
  EXPECT_EQ(menu_item_labelled(p->popup, "All data labels"), nullptr);
  activate(p, "Clear data labels");
  EXPECT_FALSE(p->spec->flags & PLOT_FLAG_ALL_LABELS);
  EXPECT_FALSE(p->format & PLOTFMT_ALL_MARKERS);
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text));
  EXPECT_EQ(text.find("# printing data labels"), std::string::npos);
  EXPECT_EQ(text.find(PLOT_DATA_LABELS_ELEMENT), std::string::npos);
  // The windows go first, while the labelled dataset still exists. The global is then pointed back
  // at the fixture's dataset before the other is destroyed, so it is not left dangling.
  close_plot_and_viewer_windows();
  dataset = dset_;
  destroy_dataset(named);
}

// "Numerical summary" of a box plot: each box's count, extremes and median as
// its plot file records them (for 1..10 and 3, 5, ..., 21: the median of ten
// values is the mean of the middle two).
TEST_F(PlotMenuTest, BoxPlotSummaryListsEachBox) {
  // The first element is the number of series that follow.
  int list[] = {2, series_index(dataset, "x"), series_index(dataset, "y")};
  ASSERT_EQ(boxplots(list, nullptr, dataset, 0, ""), 0) << vemzo_errmsg_get();
  pump_events();
  PlotWindow *p = plot_from_shell(plot_window_last_shell());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->spec->plot_type, PLOT_BOXPLOTS);
  activate(p, "Numerical summary");
  ViewerWindow *v = window_of_role(ROLE_PRINT);
  ASSERT_NE(v, nullptr);
  char *text = textview_get_text(v->text);
  std::string got = text != nullptr ? text : "";
  g_free(text);
  const struct {
    const char *name;
    double n, min, median, max;
  } want[] = {{"x", 10, 1, 5.5, 10}, {"y", 10, 3, 12, 21}};
  // The listing is read afresh for each variable, so the order of its rows does not matter. The
  // expected medians are (5 + 6) / 2 = 5.5 and (11 + 13) / 2 = 12.
  for (const auto &w : want) {
    std::istringstream in(got);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string name;
      double n, mn, q1, med, q3, mx;
      // Headings and blank lines fail to parse as a name and six numbers and are passed over. The
      // quartiles have no fixed expected value; they are checked for their order among the other
      // figures.
      if (row >> name >> n >> mn >> q1 >> med >> q3 >> mx && name == w.name) {
        found = true;
        EXPECT_EQ(n, w.n) << line;
        EXPECT_DOUBLE_EQ(mn, w.min) << line;
        EXPECT_DOUBLE_EQ(med, w.median) << line;
        EXPECT_DOUBLE_EQ(mx, w.max) << line;
        EXPECT_LE(mn, q1) << line;
        EXPECT_LE(q1, med) << line;
        EXPECT_LE(med, q3) << line;
        EXPECT_LE(q3, mx) << line;
      }
    }
    EXPECT_TRUE(found) << w.name << " in\n" << got;
  }
}

// "Replace full view" makes the zoomed ranges the plot file's own: a new file
// renamed over the old one, a line of any length kept whole.
TEST_F(PlotMenuTest, ReplaceFullViewWritesTheZoomedRangesIntoANewFile) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  std::string text;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, text));
  // A precondition for the later check that "[0:10]" is gone, which would otherwise pass without
  // anything having been replaced.
  ASSERT_NE(text.find("\nset xrange [0:10]"), std::string::npos) << text;
  const std::string long_line = "# " + std::string(9000, 'z') + "\n";
  ASSERT_TRUE(write_text_file(p->spec->plot_file, long_line + text));
  struct stat before;
  ASSERT_EQ(stat(p->spec->plot_file, &before), 0);
  // The points lie on y = 2x + 1, so x from 2 to 6 matches y from 5 to 13.
  p->zoom_xmin = 2, p->zoom_xmax = 6, p->zoom_ymin = 5, p->zoom_ymax = 13;
  // This redraw puts the plot into its zoomed state, without which the menu would not offer
  // "Replace full view".
  ASSERT_EQ(repaint_png(p, RENDER_ZOOM), 0);
  ASSERT_TRUE(p->status & PLOTWIN_ZOOMED);
  activate(p, "Replace full view");
  EXPECT_FALSE(p->status & PLOTWIN_ZOOMED);
  std::string now;
  ASSERT_TRUE(read_text_file(p->spec->plot_file, now));
  EXPECT_EQ(now.substr(0, long_line.size()), long_line);
  EXPECT_NE(now.find("\nset xrange [2:6]\n"), std::string::npos) << now.substr(long_line.size());
  EXPECT_NE(now.find("\nset yrange [5:13]\n"), std::string::npos) << now.substr(long_line.size());
  EXPECT_EQ(now.find("[0:10]"), std::string::npos);
  struct stat after;
  ASSERT_EQ(stat(p->spec->plot_file, &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  // The ranges in memory must follow the file: the first index is the axis, x then y, and the
  // second is the lower or upper end.
  EXPECT_DOUBLE_EQ(p->spec->ranges[0][0], 2);
  EXPECT_DOUBLE_EQ(p->spec->ranges[1][1], 13);
  // the full list again, for the new full view
  build_plot_menu(p);
  EXPECT_NE(menu_item_labelled(p->popup, "Zoom..."), nullptr);
  EXPECT_EQ(menu_item_labelled(p->popup, "Restore full view"), nullptr);
}

// The export dialog's Preview: the plot drawn with the dialog's terminal into the
// dot folder's preview file of its kind, handed to the desktop's viewer.
TEST_F(PlotMenuTest, PreviewOpensTheDrawingInTheViewer) {
  PlotWindow *p = plot_line();
  ASSERT_NE(p, nullptr);
  const struct {
    const char *item, *file, *magic;
  } cases[] = {{"Save as postscript (EPS)...", "vemzotmp.eps", "%!PS-Adobe"},
               {"Save as PDF...", "vemzotmp.pdf", "%PDF-"}};
  for (const auto &c : cases) {
    // Emptied for each pass, so that the count of one and element 0 belong to the present item.
    opened_files.clear();
    bool clicked = false;
    on_next_dialog([&](GtkWidget *dlg) {
      GtkWidget *b = find_button(dlg, "Preview");
      if (b != nullptr) {
        gtk_button_clicked(GTK_BUTTON(b));
        clicked = true;
      }
      // The preview leaves the dialog open, so it is destroyed here, with or without a Preview
      // button, to let the activate call return.
      gtk_widget_destroy(dlg);
    });
    activate(p, c.item);
    ASSERT_TRUE(clicked) << c.item;
    const std::string shown = plot_dotpath(c.file);
    ASSERT_EQ(opened_files.size(), 1u) << c.item;
    EXPECT_EQ(opened_files[0], "file:" + shown);
    EXPECT_EQ(file_head(shown, strlen(c.magic)), c.magic) << c.item;
    // A preview must leave the plot's own colour mode as it was.
    EXPECT_FALSE(p->spec->flags & PLOT_FLAG_MONO);
  }
}

} // namespace
