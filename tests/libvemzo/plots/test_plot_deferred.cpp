// The plot window's reading of a large plot file: the data rows are counted
// but their numbers stay in the file until the plot is edited or printed,
// when they are read as the full reading reads them.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/plot.h>
#include <vemzo/uservar.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct SpecDel {
  void operator()(PlotSpec *s) const { plotspec_destroy(s); }
};
using SpecPtr = std::unique_ptr<PlotSpec, SpecDel>;
struct DsetDel {
  void operator()(Dataset *d) const { destroy_dataset(d); }
};
using DsetPtr = std::unique_ptr<Dataset, DsetDel>;

// y_t = sin(t / 7) * t / 1000 with every 1000th value missing: numbers whose
// shortest text has many digits, and gaps the reader must keep.
DsetPtr wavy(int n) {
  DsetPtr d(create_new_dataset(1, n, 0));
  std::vector<double> y(n);
  for (int t = 0; t < n; t++)
    y[t] = t % 1000 == 999 ? NAN : std::sin(t / 7.0) * t / 1000.0;
  EXPECT_EQ(dataset_add_named_series(d.get(), "y", y.data()), 0);
  return d;
}

SpecPtr read(const std::string &file, const Dataset *d, bool deferred, int *err) {
  SpecPtr s(plotspec_new());
  g_strlcpy(s->plot_file, file.c_str(), sizeof s->plot_file);
  *err = deferred ? plotspec_read_file_deferred(s.get(), d, nullptr, nullptr, nullptr, nullptr)
                  : plotspec_read_file(s.get(), d, nullptr, nullptr, nullptr, nullptr);
  return s;
}

std::string printed(const PlotSpec *s) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  EXPECT_EQ(plotspec_print(s, fp), 0) << vemzo_errmsg_get();
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  return out;
}

} // namespace

TEST(DeferredPlotData, LargePlotKeepsItsNumbersInTheFileUntilAskedFor) {
  const int n = PLOT_DEFER_ROWS + 5000;
  DsetPtr d = wavy(n);
  std::string dir = make_test_dir("plotdefer");
  std::string gp = dir + "/wave.gp";
  int list[] = {1, 1};
  ASSERT_EQ(gnuplot(list, nullptr, d.get(), vemzo_opt('T') | vemzo_opt('O'), gp), 0)
      << vemzo_errmsg_get();

  int err = 0;
  SpecPtr full = read(gp, d.get(), false, &err);
  ASSERT_EQ(err, 0);
  SpecPtr lazy = read(gp, d.get(), true, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(lazy->data, nullptr);
  EXPECT_EQ(lazy->data_deferred, 1);
  // everything but the numbers is as the full reading has it
  EXPECT_EQ(lazy->plot_type, full->plot_type);
  EXPECT_EQ(lazy->flags, full->flags);
  EXPECT_EQ(lazy->n_obs, n);
  EXPECT_EQ(lazy->n_obs, full->n_obs);
  EXPECT_EQ(lazy->n_lines, full->n_lines);
  EXPECT_EQ(lazy->n_data_cols, full->n_data_cols);
  EXPECT_EQ(lazy->fit_type, full->fit_type);

  // the text written from the PlotSpec is the same whether its numbers were read
  // first or only when printing
  std::string from_full = printed(full.get());
  EXPECT_EQ(printed(lazy.get()), from_full);
  EXPECT_EQ(lazy->data_deferred, 0);
  ASSERT_NE(lazy->data, nullptr);
  // and the numbers are the dataset's: column 0 the time axis, column 1 y
  ASSERT_EQ(lazy->data->rows, n);
  const double *y = d->values[1];
  for (int t = 0; t < n; t += 997) {
    const double got = lazy->data->val[n + t];
    if (std::isnan(y[t]))
      EXPECT_TRUE(std::isnan(got)) << t;
    else
      EXPECT_EQ(got, y[t]) << t;
  }
  EXPECT_EQ(lazy->n_ok_obs, full->n_ok_obs);
  EXPECT_EQ(plotspec_load_data(lazy.get(), d.get()), 0); // nothing left to read
}

TEST(DeferredPlotData, SmallPlotsAndChangedFiles) {
  std::string dir = make_test_dir("plotdefer2");
  // below the threshold the numbers are read at once
  DsetPtr small = wavy(2000);
  std::string gp = dir + "/small.gp";
  int list[] = {1, 1};
  ASSERT_EQ(gnuplot(list, nullptr, small.get(), vemzo_opt('T'), gp), 0);
  int err = 0;
  SpecPtr s = read(gp, small.get(), true, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(s->data_deferred, 0);
  ASSERT_NE(s->data, nullptr);
  EXPECT_EQ(s->data->rows, 2000);

  // a file whose rows changed after the reading is not taken for the plot read
  DsetPtr big = wavy(PLOT_DEFER_ROWS);
  std::string gb = dir + "/big.gp";
  ASSERT_EQ(gnuplot(list, nullptr, big.get(), vemzo_opt('T'), gb), 0);
  SpecPtr lazy = read(gb, big.get(), true, &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(lazy->data_deferred, 1);
  ASSERT_EQ(g_rename(gp.c_str(), gb.c_str()), 0);
  EXPECT_EQ(plotspec_load_data(lazy.get(), big.get()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("have changed since it was read"),
            std::string::npos);
  EXPECT_EQ(lazy->data, nullptr);
  EXPECT_EQ(lazy->data_deferred, 1);
}
