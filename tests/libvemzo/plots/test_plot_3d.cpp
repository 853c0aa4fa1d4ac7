// The 3-D scatter: "gnuplot x y z --splot" writes the rows it plots into the
// file's data block, gnuplot draws it to each image type, the refusals name
// what is wrong, and the window form goes to gnuplot's own window only when
// that gnuplot has one.
#include <glib/gstdio.h>

#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotfile.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;

// x and y on a grid, z a surface over it; observation 4 lacks z and 7 lacks
// x, so neither may reach the plot
const char *surface_data = "nulldata 12\n"
                           "series x = index % 4\n"
                           "series y = floor((index - 1) / 4)\n"
                           "series z = sqrt(x) + y^2 / 3\n"
                           "z[4] = NA\n"
                           "x[7] = NA\n";

// The rows of the data block after the splot line, up to its "e".
std::vector<std::vector<double>> splot_rows(const std::string &text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string l;
  bool in_block = false;
  while (std::getline(in, l)) {
    if (!in_block) {
      in_block = l.rfind("splot '-'", 0) == 0;
      continue;
    }
    if (l == "e")
      break;
    std::istringstream f(l);
    std::vector<double> r;
    double v;
    while (f >> v)
      r.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

class Plot3D : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    dir = make_test_dir("plot3d");
    ASSERT_EQ(run(surface_data), 0) << out();
  }
  std::string path(const std::string &name) { return dir + "/" + name; }
  std::string text_of(const std::string &file) {
    std::string s;
    EXPECT_TRUE(read_text_file(file, s)) << file;
    return s;
  }
  // The observations with all of x, y and z, as the test works them out.
  std::vector<std::vector<double>> expected_rows() {
    std::vector<std::vector<double>> rows;
    std::vector<double> x = col("x"), y = col("y"), z = col("z");
    for (int t = 0; t < dset->obs_count; t++)
      if (std::isfinite(x[t]) && std::isfinite(y[t]) && std::isfinite(z[t]))
        rows.push_back({x[t], y[t], z[t]});
    return rows;
  }

  std::string dir;
};

} // namespace

TEST_F(Plot3D, DataBlockHoldsTheCompleteObservations) {
  std::string gp = path("surface.gp");
  ASSERT_EQ(run("gnuplot x y z --splot --output=\"" + gp + "\""), 0) << out();
  std::string text = text_of(gp);
  EXPECT_NE(text.find("set xlabel \"x\""), std::string::npos) << text;
  EXPECT_NE(text.find("set zlabel \"z\""), std::string::npos) << text;
  std::vector<std::vector<double>> want = expected_rows();
  ASSERT_EQ(want.size(), 10u); // twelve observations less the two incomplete ones
  std::vector<std::vector<double>> got = splot_rows(text);
  ASSERT_EQ(got.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); i++) {
    ASSERT_EQ(got[i].size(), 3u) << i;
    for (int j = 0; j < 3; j++)
      EXPECT_DOUBLE_EQ(got[i][j], want[i][j]) << "row " << i << " column " << j;
  }
  // the reader knows the file as a 3-D plot, which the plot editor leaves alone
  SpecPtr spec(plotspec_new());
  g_strlcpy(spec->plot_file, gp.c_str(), sizeof spec->plot_file);
  EXPECT_EQ(plotspec_read_file(spec.get(), dset, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(spec->plot_type, PLOT_3D);
  EXPECT_EQ(spec->n_obs, 10);
  EXPECT_TRUE(plot_type_traits(PLOT_3D) & PLOT_TRAIT_NOT_EDITABLE);
}

TEST_F(Plot3D, GnuplotDrawsEachImageType) {
  const struct {
    const char *file;
    const char *magic;
  } outputs[] = {{"surface.png", "\x89PNG"}, {"surface.pdf", "%PDF"}, {"surface.svg", "<?xml"}};
  for (const auto &o : outputs) {
    SCOPED_TRACE(o.file);
    std::string f = path(o.file);
    ASSERT_EQ(run("gnuplot x y z --splot --output=\"" + f + "\""), 0) << out();
    std::string bytes = text_of(f);
    EXPECT_EQ(bytes.rfind(o.magic, 0), 0u);
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_FALSE(g_file_test((f + ".part").c_str(), G_FILE_TEST_EXISTS));
  }
  // kept to be looked at
  g_mkdir_with_parents(VEMZO_SCREENSHOT_DIR, 0755);
  std::string png = text_of(path("surface.png"));
  write_text_file(std::string(VEMZO_SCREENSHOT_DIR) + "/plot3d_surface.png", png);
}

TEST_F(Plot3D, RefusalsNameWhatIsWrong) {
  int s = current_series_index(dset, "y");
  ASSERT_GT(s, 0);
  const char *names[] = {"low", "high", "mid"};
  std::vector<double> codes(dset->obs_count);
  for (int t = 0; t < dset->obs_count; t++)
    codes[t] = 1 + t % 3;
  ASSERT_EQ(dataset_add_named_series(dset, "grade", codes.data()), 0);
  ASSERT_EQ(series_set_string_table(dset, current_series_index(dset, "grade"), names, 3), 0);
  const struct {
    const char *command;
    int err;
    const char *says;
  } bad[] = {
      {"gnuplot x y --splot", E_ARGS, "needs three series, x y z (2 given)"},
      {"gnuplot x y z x --splot", E_INVARG, "(4 given)"},
      {"gnuplot x y grade --splot", E_TYPES, "grade is string-valued, not numeric"},
      {"gnuplot x y z --splot --with-lines", E_BADOPT, "cannot be combined with --with-lines"},
      {"gnuplot x y z --splot --time-series", E_BADOPT, "cannot be combined with --time-series"},
      {"series e = NA\ngnuplot x y e --splot", E_MISSDATA, "no observation in the sample"},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.command);
    std::string f = path("refused.png");
    EXPECT_EQ(run(std::string(b.command) + " --output=\"" + f + "\""), b.err) << out();
    EXPECT_NE((out() + vemzo_errmsg_get()).find(b.says), std::string::npos) << out();
    EXPECT_FALSE(g_file_test(f.c_str(), G_FILE_TEST_EXISTS));
  }
}

// A gnuplot with a window terminal gets a script for its own window; one
// without (gnuplot-nox here) leaves the plot to be drawn as any other.
TEST_F(Plot3D, WindowFormUsesGnuplotsOwnWindowOnlyWhenThereIsOne) {
  int list[] = {3, current_series_index(dset, "x"), current_series_index(dset, "y"),
                current_series_index(dset, "z")};
  std::string fake = path("gnuplot");
  ASSERT_TRUE(write_text_file(fake, "#!/bin/sh\necho 'dumb png wxt svg'\n"));
  g_chmod(fake.c_str(), 0755);
  vemzo_set_gnuplot_path(fake.c_str());
  int interactive = 1;
  int err = gnuplot_3d(list, nullptr, dset, 0, &interactive);
  vemzo_set_gnuplot_path(nullptr);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  EXPECT_EQ(interactive, 1);
  std::string script = vemzo_plotfile();
  EXPECT_TRUE(g_str_has_suffix(script.c_str(), "vemzo3d.gp")) << script;
  std::string text = text_of(script);
  EXPECT_NE(text.find("set term wxt"), std::string::npos) << text;
  EXPECT_NE(text.find("\npause mouse close\n"), std::string::npos) << text;
  EXPECT_EQ(splot_rows(text).size(), expected_rows().size());

  // a gnuplot without a window terminal
  ASSERT_TRUE(write_text_file(fake, "#!/bin/sh\necho 'dumb png svg'\n"));
  vemzo_set_gnuplot_path(fake.c_str());
  ASSERT_FALSE(gnuplot_has_terminal("wxt") || gnuplot_has_terminal("qt") ||
               gnuplot_has_terminal("x11"));
  interactive = 1;
  err = gnuplot_3d(list, nullptr, dset, 0, &interactive);
  vemzo_set_gnuplot_path(nullptr);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  EXPECT_EQ(interactive, 0);
  std::string drawn = vemzo_plotfile();
  EXPECT_FALSE(g_str_has_suffix(drawn.c_str(), "vemzo3d.gp")) << drawn;
  std::string t2 = text_of(drawn);
  EXPECT_EQ(t2.find("pause"), std::string::npos);
  EXPECT_EQ(t2.find("wxt"), std::string::npos);
  g_remove(drawn.c_str());
}
