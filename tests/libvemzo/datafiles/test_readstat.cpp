// Stata, SPSS and SAS files: fixtures written here with ReadStat's writer,
// read back through the import functions; and our own Stata export.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <readstat.h>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

namespace {

// ReadStat calls this for each chunk it has ready, with ctx being the FILE pointer given to the
// begin_writing call. It returns the byte count from fwrite, so a short write reaches the library
// as a failure.
ssize_t to_file(const void *data, size_t len, void *ctx) {
  return static_cast<ssize_t>(fwrite(data, 1, len, static_cast<FILE *>(ctx)));
}

// The values index ext[] in write_fixture, so the two lists must keep the same order and length.
enum Kind { DTA, SAV, XPORT, SAS7BDAT };

// Four rows: a quarterly date (Stata only), income with a label and a
// missing value, a user-missing code -9 (SPSS), and a string variable.
std::string write_fixture(Kind kind) {
  const char *ext[] = {"dta", "sav", "xpt", "sas7bdat"};
  std::string path = make_test_dir("rs") + "/people." + ext[kind];
  FILE *fp = fopen(path.c_str(), "wb");
  EXPECT_NE(fp, nullptr);
  readstat_writer_t *w = readstat_writer_init();
  readstat_set_data_writer(w, to_file);
  // The two SAS kinds get upper-case series names, and the SAS test looks them up in that
  // spelling.
  bool sas = (kind == XPORT || kind == SAS7BDAT);
  // Stays null for the other kinds; the row loop tests it to decide whether a row has a date to
  // insert.
  readstat_variable_t *qd = nullptr;
  if (kind == DTA) {
    qd = readstat_add_variable(w, "qdate", READSTAT_TYPE_DOUBLE, 0);
    readstat_variable_set_format(qd, "%tq");
  }
  readstat_variable_t *inc =
      readstat_add_variable(w, sas ? "INCOME" : "income", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_label(inc, "Household income");
  if (kind == SAV) {
    // Only the declaration makes -9 missing. The cell itself is written as an ordinary number, so
    // the import has to apply the rule.
    readstat_variable_add_missing_double_value(inc, -9);
  }
  readstat_variable_t *nm =
      readstat_add_variable(w, sas ? "NAME" : "name", READSTAT_TYPE_STRING, 8);
  readstat_error_t e = READSTAT_OK;
  switch (kind) {
  case DTA:
    // The version must be set before writing begins, because the file header carries it.
    readstat_writer_set_file_format_version(w, 118);
    // Each begin_writing call is told the row count in advance. It must equal the rows the loop
    // below writes, or readstat_end_writing reports a mismatch.
    e = readstat_begin_writing_dta(w, fp, 4);
    break;
  case SAV:
    e = readstat_begin_writing_sav(w, fp, 4);
    break;
  case XPORT:
    e = readstat_begin_writing_xport(w, fp, 4);
    break;
  case SAS7BDAT:
    e = readstat_begin_writing_sas7bdat(w, fp, 4);
    break;
  }
  EXPECT_EQ(e, READSTAT_OK) << readstat_error_message(e);
  const double income[] = {1.5, NAN, kind == SAV ? -9.0 : 3.0, 4};
  const char *names[] = {"ab", "", "c d", "e"};
  for (int i = 0; i < 4; i++) {
    readstat_begin_row(w);
    if (qd != nullptr) {
      // Stata's %tq counts quarters from 1960q1, so 120 is 30 years of 4 quarters later, and the
      // four rows run from 120 to 123, which is 1990q4.
      readstat_insert_double_value(w, qd, 120 + i); // 1990q1 and on
    }
    if (std::isnan(income[i])) {
      // NAN in the table only marks the gap; the file gets the format's own missing value.
      readstat_insert_missing_value(w, inc);
    } else {
      readstat_insert_double_value(w, inc, income[i]);
    }
    readstat_insert_string_value(w, nm, names[i]);
    readstat_end_row(w);
  }
  EXPECT_EQ(readstat_end_writing(w), READSTAT_OK);
  readstat_writer_free(w);
  // Closing flushes the file, so the tests can open the returned path at once.
  fclose(fp);
  return path;
}

TEST(ReadStat, StataWithQuarterlyDates) {
  std::string path = write_fixture(DTA);
  char buf[FILENAME_MAX];
  g_strlcpy(buf, path.c_str(), sizeof buf);
  EXPECT_EQ(detect_filetype(buf, 0), VEMZO_FILE_DTA);
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(dta_get_data(path.c_str(), d.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_EQ(d->frequency, 4);
  EXPECT_EQ(d->structure, DS_TIME_SERIES);
  EXPECT_STREQ(d->start_label, "1990:1");
  EXPECT_STREQ(d->end_label, "1990:4");
  // The qdate column has become the observation dates and is not kept as a series of its own.
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"income", "name"}));
  EXPECT_TRUE(same_values(series_values(d.get(), "income"), {1.5, NAN, 3, 4}));
  int inc = current_series_index(d.get(), "income");
  EXPECT_STREQ(series_get_label(d.get(), inc), "Household income");
  int nm = current_series_index(d.get(), "name");
  ASSERT_TRUE(is_string_valued(d.get(), nm));
  EXPECT_STREQ(series_get_string_for_obs(d.get(), nm, 2), "c d");
  // The second row was written as an empty string, which comes back as no string at all.
  EXPECT_EQ(series_get_string_for_obs(d.get(), nm, 1), nullptr);
}

TEST(ReadStat, SpssUserMissingValues) {
  std::string path = write_fixture(SAV);
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(import_other(path.c_str(), VEMZO_FILE_SAV, d.get(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(d->structure, DS_CROSS_SECTION);
  // -9 is declared missing in the file.
  EXPECT_TRUE(same_values(series_values(d.get(), "income"), {1.5, NAN, NAN, 4}));
}

TEST(ReadStat, SasTransportAndSas7bdatByContent) {
  for (Kind k : {XPORT, SAS7BDAT}) {
    std::string path = write_fixture(k);
    vemzo::DatasetPtr d(datainfo_new());
    // The generic reader finds the type from the file itself.
    ASSERT_EQ(vemzo_seek_data(path.c_str(), d.get(), 0, nullptr), 0) << vemzo_errmsg_get();
    // Outside SPSS the third income is a plain 3, so only the second row is missing.
    EXPECT_TRUE(same_values(series_values(d.get(), "INCOME"), {1.5, NAN, 3, 4})) << path;
    int nm = current_series_index(d.get(), "NAME");
    ASSERT_GT(nm, 0);
    EXPECT_STREQ(series_get_string_for_obs(d.get(), nm, 3), "e");
  }
}

TEST(ReadStat, DamagedFilesAreRefused) {
  std::string path = write_fixture(DTA);
  std::string bytes;
  ASSERT_TRUE(read_text_file(path, bytes));
  // Half of a good file keeps a valid beginning, so the type looks right and the reader must
  // notice that the rest is absent.
  std::string cut = make_test_dir("rsbad") + "/cut.dta";
  ASSERT_TRUE(write_text_file(cut, bytes.substr(0, bytes.size() / 2)));
  // The dataset starts with 5 observations, so the later count shows that the failed import left
  // it alone.
  vemzo::DatasetPtr d(create_new_dataset(2, 5, 0));
  EXPECT_EQ(dta_get_data(cut.c_str(), d.get(), 0, nullptr), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("cut.dta: not a readable Stata file"),
            std::string::npos)
      << vemzo_errmsg_get();
  EXPECT_EQ(d->obs_count, 5);
  std::string txt = make_test_dir("rsbad") + "/text.sav";
  ASSERT_TRUE(write_text_file(txt, "hello"));
  EXPECT_EQ(sav_get_data(txt.c_str(), d.get(), 0, nullptr), E_DATA);
}

TEST(ReadStat, OwnStataExportReadsBack) {
  Dataset *raw = create_new_dataset(3, 3, 0);
  vemzo::DatasetPtr d(raw);
  // Series 0 is the constant, so the data start at index 1.
  dataset_rename_series(raw, 1, "gdp");
  dataset_rename_series(raw, 2, "tag");
  series_set_label(raw, 1, "Gross domestic product");
  raw->values[1][0] = 1.25;
  raw->values[1][1] = NAN;
  raw->values[1][2] = -7;
  // The null entry is an observation without a string, and the 14 characters of the last one must
  // survive the export uncut.
  const char *tags[] = {"x", nullptr, "long text here"};
  ASSERT_EQ(series_set_string_vals_from_obs(raw, 2, tags), 0);
  std::string path = make_test_dir("dtaout") + "/out.dta";
  ASSERT_EQ(write_data(path.c_str(), nullptr, d.get(), 0, 0), 0) << vemzo_errmsg_get();
  vemzo::DatasetPtr back(datainfo_new());
  ASSERT_EQ(dta_get_data(path.c_str(), back.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_TRUE(same_values(series_values(back.get(), "gdp"), {1.25, NAN, -7}));
  EXPECT_STREQ(series_get_label(back.get(), 1), "Gross domestic product");
  int t = current_series_index(back.get(), "tag");
  EXPECT_STREQ(series_get_string_for_obs(back.get(), t, 2), "long text here");
}

} // namespace
