// Reading delimited text: the table of layouts a user's CSV file may have, and
// what the dataset must look like afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"
#include "vemzo/print.h"
#include "vemzo/strings.h"

namespace {

// Reads delimited text and checks the names, size, periods, labels and values of the dataset that
// results. Small texts go from memory through read_text, which serves both the table of layouts
// and several single tests. Tests of gzip input, long records, probing, peeking and appending
// write real files first. The last group generates files of many megabytes, so that the
// multi-threaded pass takes part, and compares the columns with the formula that made them or an
// error with its exact line number.
const double NA = NAN;

// The defaults describe an undated file without markers, so a case states just what differs from
// that. Designated initialisers must follow the order of declaration, so moving a member here
// breaks the cases that name it.
struct CsvCase {
  const char *what = "";
  std::string text = "";
  // Zero leaves the choice to detection; the tab, semicolon and blank-separated cases rely on
  // that.
  char delimiter = 0;
  // Null adds no code of the user's own. NA, a lone point, an empty field and the like count as
  // missing without it.
  const char *na = nullptr;
  OptionFlags opt = 0;
  // Names as the reader leaves them, without the constant: a second "a" becomes a_2, "const"
  // becomes const_2 because series 0 has that name, and "2nd" becomes v2nd. Without a header they
  // are v1, v2 and so on.
  std::vector<std::string> names = {};
  int nobs = 0;
  // Follows from the spacing or form of the dates: 10 for years ten apart, 52 for dates seven days
  // apart, 4 for 1990:1 but 12 for 1990:01, where the second digit makes the difference.
  int frequency = 1;
  int structure = DS_CROSS_SECTION;
  // Labels are in the dataset's form, not the file's: 1990Q3 is expected as 1990:3, and 2020-11-01
  // in monthly data as 2020:11.
  std::string first_label = "1";
  // Left empty, it stands for the number of rows, which suits rows labelled 1 to n; a dated or
  // named case must give it.
  std::string last_label = "";
  // Null skips the comparison of values.
  const char *series = nullptr; // a series whose values are checked
  std::vector<double> values = {};
  char marker_kind = MARKERS_NONE;
};

// The caller owns the dataset returned, which is null when the read fails. The name data.csv is
// only a label for messages and the report, as no file is opened.
Dataset *read_text(const CsvCase &c, int *err, std::string *report = nullptr) {
  CsvReadSettings s;
  // The defaults go in first, since filling them in later would overwrite the two fields taken
  // from the case.
  csv_read_settings_default(&s);
  s.delimiter = c.delimiter;
  s.na_string = c.na;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  Dataset *d = csv_read_buffer(c.text.data(), c.text.size(), "data.csv", &s, c.opt, prn, err);
  // The report is copied out before the print buffer that holds it is destroyed.
  if (report != nullptr) {
    *report = vemzo_print_get_buffer(prn);
  }
  vemzo_print_destroy(prn);
  return d;
}

class CsvLayouts : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvLayouts, ReadsAsExpected) {
  const CsvCase &c = GetParam();
  // Starts at -1 so that the check for 0 also shows that the reader sets the code on success.
  int err = -1;
  std::string report;
  vemzo::DatasetPtr d(read_text(c, &err, &report));
  // Stops the test here, since the checks below dereference d.
  ASSERT_TRUE(d) << c.what << ": " << vemzo_errmsg_get();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(series_names(d.get()), c.names) << report;
  EXPECT_EQ(d->obs_count, c.nobs) << report;
  EXPECT_EQ(d->frequency, c.frequency) << report;
  EXPECT_EQ(d->structure, c.structure) << report;
  EXPECT_EQ(d->marker_kind, c.marker_kind) << report;
  // The count above is checked without stopping the test, so an empty dataset could get this far,
  // and its last index would be -1.
  if (d->obs_count > 0) {
    EXPECT_EQ(obs_label(d.get(), 0), c.first_label);
    // With nobs = 3 and no last_label, the last row must be labelled "3".
    std::string last = c.last_label.empty() ? std::to_string(c.nobs) : c.last_label;
    EXPECT_EQ(obs_label(d.get(), d->obs_count - 1), last);
  }
  if (c.series != nullptr) {
    EXPECT_TRUE(same_values(series_values(d.get(), c.series), c.values))
        << c.what << ": series " << c.series;
  }
  // The constant is always there.
  ASSERT_GE(d->series_count, 1);
  // The constant sits at index 0, which series_names skips, so the cases do not list it.
  EXPECT_STREQ(series_get_name(d.get(), 0), "const");
}

// The daily cases turn on weekdays. 12 and 13 March 2020 are a Thursday and a Friday and the next
// row is Monday the 16th, so 5-day data fits; rows for the 14th and 15th make it 7-day. From
// Thursday 9 April to Monday the 13th a weekday is missing too, so the dates must be kept as
// markers. In the write.table cases the header has one field fewer than the rows, which makes the
// first column row names; names that merely count 1 to n leave no markers.
const CsvCase layout_cases[] = {
    {.what = "comma with header",
     .text = "a,b\n1,2\n3,4\n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "a",
     .values = {1, 3}},
    {.what = "tab",
     .text = "a\tb\n1.5\t2\n3\t-4e2\n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "b",
     .values = {2, -400}},
    {.what = "semicolon with decimal comma",
     .text = "a;b\n1,5;2\n3;4,25\n-0,5;7\n",
     .names = {"a", "b"},
     .nobs = 3,
     .series = "a",
     .values = {1.5, 3, -0.5}},
    {.what = "semicolon with decimal points",
     .text = "a;b\n1.5;2\n3;4\n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "a",
     .values = {1.5, 3}},
    {.what = "runs of blanks",
     .text = "  a    b\n 1   2\n3 4   \n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "b",
     .values = {2, 4}},
    {.what = "no header",
     .text = "1,2\n3,4\n5,6\n",
     .names = {"v1", "v2"},
     .nobs = 3,
     .series = "v2",
     .values = {2, 4, 6}},
    {.what = "annual years",
     .text = "year,x\n1990,1\n1991,2\n1992,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 1,
     .structure = DS_TIME_SERIES,
     .first_label = "1990",
     .last_label = "1992",
     .series = "x",
     .values = {1, 2, 3}},
    {.what = "decennial years",
     .text = "year,x\n1950,1\n1960,2\n1970,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 10,
     .structure = DS_TIME_SERIES,
     .first_label = "1950",
     .last_label = "1970"},
    {.what = "quarters 1990Q1",
     .text = "obs,x\n1990Q3,1\n1990Q4,2\n1991Q1,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 4,
     .structure = DS_TIME_SERIES,
     .first_label = "1990:3",
     .last_label = "1991:1"},
    {.what = "quarters 1990:1",
     .text = "date,x\n1990:1,1\n1990:2,2\n1990:3,3\n1990:4,4\n1991:1,5\n",
     .names = {"x"},
     .nobs = 5,
     .frequency = 4,
     .structure = DS_TIME_SERIES,
     .first_label = "1990:1",
     .last_label = "1991:1"},
    {.what = "months 1990M01",
     .text = "obs,x\n1990M11,1\n1990M12,2\n1991M01,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 12,
     .structure = DS_TIME_SERIES,
     .first_label = "1990:11",
     .last_label = "1991:01"},
    {.what = "months 1990:01",
     .text = "obs,x\n1990:01,1\n1990:02,2\n",
     .names = {"x"},
     .nobs = 2,
     .frequency = 12,
     .structure = DS_TIME_SERIES,
     .first_label = "1990:01",
     .last_label = "1990:02"},
    {.what = "months 1990-01",
     .text = "date,x\n1999-12,1\n2000-01,2\n2000-02,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 12,
     .structure = DS_TIME_SERIES,
     .first_label = "1999:12",
     .last_label = "2000:02"},
    {.what = "months as first-of-month dates",
     .text = "date,x\n2020-11-01,1\n2020-12-01,2\n2021-01-01,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 12,
     .structure = DS_TIME_SERIES,
     .first_label = "2020:11",
     .last_label = "2021:01"},
    {.what = "daily ISO dates skipping the weekend: 5-day data",
     .text = "date,x\n2020-03-12,1\n2020-03-13,2\n2020-03-16,3\n2020-03-17,4\n",
     .names = {"x"},
     .nobs = 4,
     .frequency = 5,
     .structure = DS_TIME_SERIES,
     .first_label = "2020-03-12",
     .last_label = "2020-03-17",
     .series = "x",
     .values = {1, 2, 3, 4}},
    {.what = "daily with the weekend present: 7-day data",
     .text = "date,x\n2020-03-13,1\n2020-03-14,\n2020-03-15,\n2020-03-16,3\n",
     .names = {"x"},
     .nobs = 4,
     .frequency = 7,
     .structure = DS_TIME_SERIES,
     .first_label = "2020-03-13",
     .last_label = "2020-03-16",
     .series = "x",
     .values = {1, NA, NA, 3}},
    {.what = "daily with a holiday missing: dates kept as markers",
     .text = "date,x\n2020-04-09,1\n2020-04-13,2\n2020-04-14,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 5,
     .structure = DS_TIME_SERIES,
     .first_label = "2020-04-09",
     .last_label = "2020-04-14",
     .marker_kind = MARKERS_DAILY_DATES},
    {.what = "weekly dates",
     .text = "date,x\n2020-01-06,1\n2020-01-13,2\n2020-01-20,3\n",
     .names = {"x"},
     .nobs = 3,
     .frequency = 52,
     .structure = DS_TIME_SERIES,
     .first_label = "2020-01-06",
     .last_label = "2020-01-20"},
    {.what = "first column as data on request (option A)",
     .text = "year,x\n1990,1\n1991,2\n",
     .opt = vemzo_opt('A'),
     .names = {"year", "x"},
     .nobs = 2,
     .series = "year",
     .values = {1990, 1991}},
    {.what = "names as observation markers",
     .text = ",pop\nAlabama,4.9\nAlaska,0.7\n\"New York, NY\",19.5\n",
     .names = {"pop"},
     .nobs = 3,
     .first_label = "Alabama",
     .last_label = "New York, NY",
     .marker_kind = MARKERS_PRESENT},
    {.what = "R row names 1..n are dropped",
     .text = "\"\",\"x\"\n\"1\",3\n\"2\",4\n",
     .names = {"x"},
     .nobs = 2,
     .series = "x",
     .values = {3, 4}},
    {.what = "R write.table layout: no heading over the row names",
     .text = "\"x\" \"y\"\n\"1\" 3 4\n\"2\" 5 6\n",
     .names = {"x", "y"},
     .nobs = 2,
     .series = "y",
     .values = {4, 6}},
    {.what = "R write.table layout with named rows",
     .text = "\"x\"\n\"Ann\" 3\n\"Bob\" 5\n",
     .names = {"x"},
     .nobs = 2,
     .first_label = "Ann",
     .last_label = "Bob",
     .series = "x",
     .values = {3, 5},
     .marker_kind = MARKERS_PRESENT},
    {.what = "quoted fields with delimiters, doubled quotes and line ends",
     .text = "x,name\n1,\"Smith, J\"\n2,\"say \"\"hi\"\"\"\n3,\"two\nlines\"\n4,plain\n",
     .names = {"x", "name"},
     .nobs = 4,
     .series = "x",
     .values = {1, 2, 3, 4}},
    {.what = "quoted numbers and names",
     .text = "\"a\",\"b\"\n\"1\",\"2.5\"\n",
     .names = {"a", "b"},
     .nobs = 1,
     .series = "b",
     .values = {2.5}},
    {.what = "CRLF line ends",
     .text = "a,b\r\n1,2\r\n3,4\r\n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "b",
     .values = {2, 4}},
    {.what = "byte-order mark",
     .text = "\xEF\xBB\xBF"
             "a,b\n1,2\n",
     .names = {"a", "b"},
     .nobs = 1},
    {.what = "missing-value codes",
     .text = "a,b\n1,NA\n.,2\n,3\nN/A,#N/A\n5,nan\n",
     .names = {"a", "b"},
     .nobs = 5,
     .series = "a",
     .values = {1, NA, NA, NA, 5}},
    {.what = "a user's missing-value code",
     .text = "a,b\n1,-999\n-999,2\n3,4\n",
     .na = "-999",
     .names = {"a", "b"},
     .nobs = 3,
     .series = "a",
     .values = {1, NA, 3}},
    {.what = "trailing delimiter",
     .text = "a,b,\n1,2,\n3,4,\n",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "b",
     .values = {2, 4}},
    {.what = "blank lines and no final line end",
     .text = "a,b\n\n1,2\n\n3,4",
     .names = {"a", "b"},
     .nobs = 2,
     .series = "a",
     .values = {1, 3}},
    {.what = "headings that are not names",
     .text = "GDP growth (%),2nd,const,a,a\n1,2,3,4,5\n",
     .names = {"GDP_growth", "v2nd", "const_2", "a", "a_2"},
     .nobs = 1},
    {.what = "explicit delimiter overrides detection",
     .text = "a;b,c\n1;2,5\n",
     .delimiter = ';',
     .names = {"a", "b_c"},
     .nobs = 1,
     .series = "b_c",
     .values = {2.5}},
};

INSTANTIATE_TEST_SUITE_P(Table, CsvLayouts, ::testing::ValuesIn(layout_cases));

TEST(CsvRead, TextColumnsBecomeStringValuedSeries) {
  // The byte 0xfc on its own is not valid UTF-8, an empty city stands in row 2, and the comma in
  // "Bern, BE" is protected by its quotes.
  CsvCase c{.text = "id,city,x\n1,Z\xfcrich,2\n2,,3\n3,\"Bern, BE\",4\n4,Z\xfcrich,5\n"};
  int err = 0;
  vemzo::DatasetPtr d(read_text(c, &err));
  ASSERT_TRUE(d) << vemzo_errmsg_get();
  int v = current_series_index(d.get(), "city");
  // A missing series gives a negative index, which must not reach the lookups below.
  ASSERT_GT(v, 0);
  ASSERT_TRUE(is_string_valued(d.get(), v));
  // Latin-1 text is recoded to UTF-8; an empty field is missing.
  EXPECT_STREQ(series_get_string_for_obs(d.get(), v, 0), "Z\xc3\xbcrich");
  // A missing string comes back as a null pointer, not as an empty string.
  EXPECT_EQ(series_get_string_for_obs(d.get(), v, 1), nullptr);
  EXPECT_STREQ(series_get_string_for_obs(d.get(), v, 2), "Bern, BE");
  // Rows 1 and 4 hold the same city, and equal texts must share one numeric code in the values
  // array.
  EXPECT_EQ(d->values[v][0], d->values[v][3]);
  EXPECT_TRUE(same_values(series_values(d.get(), "x"), {2, 3, 4, 5}));
}

TEST(CsvRead, DelimitersInQuotedFieldsDoNotMisleadDetection) {
  // Counted without regard to quotes, each data line has one comma and one semicolon, so the comma
  // would look as good a delimiter there.
  CsvCase c{.text = "name;x\n\"a,b\";1\n\"c,d\";2\n"};
  int err = 0;
  vemzo::DatasetPtr d(read_text(c, &err));
  ASSERT_TRUE(d) << vemzo_errmsg_get();
  // Text under a heading stays a series here, whereas the table's case with an empty heading over
  // the state names turns them into observation markers.
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"name", "x"}));
  int v = current_series_index(d.get(), "name");
  EXPECT_STREQ(series_get_string_for_obs(d.get(), v, 1), "c,d");
}

TEST(CsvRead, SevenDayImportWithEmptyWeekendsIsOfferedForPruning) {
  // Two weeks of 7-day data whose weekend rows hold nothing.
  std::string text = "date,x,y\n";
  // 2 March 2020 is a Monday, so entries 5 and 6 are Saturday the 7th and Sunday the 8th.
  const char *days[] = {"2020-03-02", "2020-03-03", "2020-03-04", "2020-03-05", "2020-03-06",
                        "2020-03-07", "2020-03-08", "2020-03-09", "2020-03-10", "2020-03-11"};
  for (int i = 0; i < 10; i++) {
    bool weekend = (i == 5 || i == 6);
    // A weekend row is the date and two empty fields, as in "2020-03-07,,", while a weekday row
    // reads like "2020-03-03,1,1".
    text += std::string(days[i]) + (weekend ? ",," : "," + std::to_string(i) + ",1") + "\n";
  }
  CsvCase c{.text = text};
  int err = 0;
  vemzo::DatasetPtr d(read_text(c, &err));
  ASSERT_TRUE(d) << vemzo_errmsg_get();
  // The reader keeps the empty weekend rows, so the data still count as 7-day when
  // analyse_daily_import looks at them.
  EXPECT_EQ(d->frequency, 7);
  EXPECT_GT(d->start_number, 100000);
  EXPECT_EQ(analyse_daily_import(d.get(), nullptr), 1);
}

TEST(CsvRead, ReportNamesDelimiterAndShape) {
  // With the semicolon as delimiter, the comma in 1,5 can only be a decimal mark, and the report
  // has to name both.
  CsvCase c{.text = "a;b\n1,5;2\n"};
  int err = 0;
  std::string report;
  vemzo::DatasetPtr d(read_text(c, &err, &report));
  ASSERT_TRUE(d);
  EXPECT_NE(report.find("delimiter: semicolon"), std::string::npos) << report;
  EXPECT_NE(report.find("decimal mark: comma"), std::string::npos) << report;
  // The 2 leaves out the constant, although series_count includes it.
  EXPECT_NE(report.find("Read 2 series and 1 observations from data.csv"), std::string::npos)
      << report;
}

TEST(CsvRead, GzippedFileIsReadThrough) {
  std::string dir = make_test_dir("csvgz");
  std::string path = dir + "/prices.csv.gz";
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  std::string text = "obs,p\n2001:1,10\n2001:2,11\n2001:3,12\n";
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  // Closing writes out what zlib still holds, so it must come before the import opens the file.
  gzclose(gz);
  Dataset *d0 = datainfo_new();
  // The pointer owns the dataset from here on, so a failed assertion below does not leak it.
  vemzo::DatasetPtr d(d0);
  ASSERT_EQ(import_csv(path.c_str(), d.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_EQ(d->frequency, 4);
  EXPECT_STREQ(d->start_label, "2001:1");
  EXPECT_TRUE(same_values(series_values(d.get(), "p"), {10, 11, 12}));
}

TEST(CsvRead, LongRecordsAndManyRowsCrossBufferBoundaries) {
  // Rows enough to pass several read blocks, and one quoted field longer
  // than a block, so records straddle the buffer's end.
  std::string text = "i,s,x\n";
  const int n = 300000;
  for (int i = 0; i < n; i++) {
    text += std::to_string(i) + ",";
    // This one field is 5 << 20 = 5,242,880 characters long; the quotes around it are not part of
    // the value, so strlen must give exactly that number.
    if (i == 123456) {
      text += "\"" + std::string(5 << 20, 'q') + "\"";
    } else {
      text += "w" + std::to_string(i % 7);
    }
    // std::to_string writes six decimals, as in 0.500000, which is exact for multiples of one
    // half, so the values can be compared with ==.
    text += "," + std::to_string(i * 0.5) + "\n";
  }
  std::string dir = make_test_dir("csvbig");
  std::string path = dir + "/big.csv";
  ASSERT_TRUE(write_text_file(path, text));
  int err = 0;
  vemzo::DatasetPtr d(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  ASSERT_TRUE(d) << vemzo_errmsg_get();
  ASSERT_EQ(d->obs_count, n);
  int vi = current_series_index(d.get(), "i");
  int vx = current_series_index(d.get(), "x");
  int vs = current_series_index(d.get(), "s");
  // Besides the ends and a row in between, the rows on both sides of the long record are looked
  // at, where a record lost or read twice would shift the values.
  for (int t : {0, 1, 99999, 123455, 123456, 123457, n - 1}) {
    EXPECT_EQ(d->values[vi][t], t);
    EXPECT_EQ(d->values[vx][t], t * 0.5);
  }
  EXPECT_EQ(strlen(series_get_string_for_obs(d.get(), vs, 123456)), static_cast<size_t>(5 << 20));
  EXPECT_STREQ(series_get_string_for_obs(d.get(), vs, 123457), "w5"); // 123457 % 7
}

TEST(CsvRead, ProbeGivesNamesAndFlagsAMissingHeader) {
  std::string dir = make_test_dir("probe");
  std::string with = dir + "/with.csv", without = dir + "/without.csv";
  ASSERT_TRUE(write_text_file(with, "date,gdp,cpi\n2020-01-01,1,2\n"));
  ASSERT_TRUE(write_text_file(without, "1,2,3\n4,5,6\n"));
  char **names = nullptr;
  int count = 0;
  OptionFlags opt = 0;
  ASSERT_EQ(probe_csv(with.c_str(), &names, &count, &opt), 0);
  // Of the three headings the date column is left out, as it gives the observations and not a
  // series.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "gdp");
  EXPECT_STREQ(names[1], "cpi");
  EXPECT_EQ(opt & vemzo_opt('H'), 0u);
  // The caller frees the names, and has to do so before the next probe overwrites the pointer.
  strings_array_free(names, count);
  ASSERT_EQ(probe_csv(without.c_str(), &names, &count, &opt), 0);
  EXPECT_EQ(count, 3);
  // Bit H reports that there is no header. It was clear after the first probe, so the second one
  // must have set it.
  EXPECT_NE(opt & vemzo_opt('H'), 0u);
  strings_array_free(names, count);
}

TEST(CsvRead, PeekShowsTheFirstLines) {
  std::string dir = make_test_dir("peek");
  std::string path = dir + "/p.csv";
  // The h can follow \xBF in the same literal because it is not a hex digit; the table's text,
  // which starts with an a, has to be split there.
  ASSERT_TRUE(write_text_file(path, "\xEF\xBB\xBFh1,h2\r\n1,2\r\n3,4\r\n5,6\r\n"));
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(peek_at_csv(path.c_str(), 2, prn), 0);
  // The header counts as one of the two lines, and neither the byte-order mark nor the carriage
  // returns are shown.
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "h1,h2\n1,2\n");
  vemzo_print_destroy(prn);
  EXPECT_EQ(peek_at_csv((dir + "/none.csv").c_str(), 2, nullptr), E_FOPEN);
}

TEST(CsvRead, AppendsByDateToALoadedDataset) {
  std::string dir = make_test_dir("append");
  std::string a = dir + "/a.csv", b = dir + "/b.csv";
  ASSERT_TRUE(write_text_file(a, "obs,x\n2000:1,1\n2000:2,2\n2000:3,3\n"));
  // Starts one quarter after the first file, so that matching by date and matching by row give
  // different results.
  ASSERT_TRUE(write_text_file(b, "obs,y\n2000:2,20\n2000:3,30\n"));
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(import_csv(a.c_str(), d.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  ASSERT_EQ(import_csv(b.c_str(), d.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  EXPECT_EQ(d->obs_count, 3);
  // The values land on their dates: 2000:1 has no y and is missing. Placed by row, 20 would have
  // come first.
  EXPECT_TRUE(same_values(series_values(d.get(), "y"), {NA, 20, 30}));
}

} // namespace

namespace {

// Files large enough for the multi-threaded pass (it takes over after the
// first 4 MB when at least 8 MB remain): its result must equal what the
// line-by-line reader gives, and any fault deep in the file must still be
// reported with its line number.
std::string big_csv(int n, const char *eol, char delim, bool dec_comma, bool ragged_ends = false) {
  // Starting from a std::string makes + append the delimiter; a char added to a bare literal would
  // move the pointer instead.
  std::string text = std::string("date") + delim + "a" + delim + "b" + eol;
  // The longest line is about 31 bytes, so 40 per row avoids growing the string again and again.
  text.reserve(static_cast<size_t>(n) * 40);
  char buf[OBSLEN + 400];
  for (int i = 0; i < n; i++) {
    // One row per calendar day without gaps, weekends included, which is why check_big can expect
    // frequency 7.
    long ed = epoch_day_from_ymd(1900, 1, 1) + i;
    char date[OBSLEN];
    epoch_day_to_string(date, ed);
    // Multiples of a quarter are exact both in binary and with two decimals (i = 1 gives
    // -99999.75), so printing with %.2f loses nothing.
    double a = i * 0.25 - 1e5;
    // Rows 7, 1007, 2007 and so on have NA in a but still a number in b.
    if (i % 1000 == 7) {
      snprintf(buf, sizeof buf, "%s%cNA%c%d%s", date, delim, delim, i, eol);
    } else {
      snprintf(buf, sizeof buf, "%s%c%.2f%c%d%s", date, delim, a, delim, i, eol);
    }
    std::string line = buf;
    if (ragged_ends) {
      // A trailing delimiter on every line and a blank line now and then.
      line.insert(line.size() - strlen(eol), 1, delim);
      // Adds an empty line after rows 3, 50003 and so on. They must not count as observations,
      // since check_big expects exactly n.
      if (i % 50000 == 3) {
        line += eol;
      }
    }
    // Works on the whole line, which is fine because the dates have hyphens and the point in a is
    // the only one. The delimiter must then not be a comma.
    if (dec_comma) {
      for (char &c : line) {
        if (c == '.') {
          c = ',';
        }
      }
    }
    text += line;
  }
  return text;
}

// Recomputes the columns from the row number, so its formulas and the rule for NA must change
// together with big_csv. A failed ASSERT here leaves this function only; the calling test goes on.
void check_big(const Dataset *d, int n) {
  ASSERT_EQ(d->obs_count, n);
  EXPECT_EQ(d->frequency, 7);
  EXPECT_STREQ(d->start_label, "1900-01-01");
  int va = current_series_index(d, "a"), vb = current_series_index(d, "b");
  ASSERT_GT(va, 0);
  ASSERT_GT(vb, 0);
  // Wrong rows are counted and checked once at the end, so a shifted column gives one failure
  // instead of hundreds of thousands.
  int bad = 0;
  for (int i = 0; i < n; i++) {
    double a = (i % 1000 == 7) ? NAN : i * 0.25 - 1e5;
    // NaN is unequal even to itself, so the missing rows need isnan.
    bool ok = std::isnan(a) ? std::isnan(d->values[va][i]) : d->values[va][i] == a;
    if (!ok || d->values[vb][i] != i) {
      bad++;
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(CsvReadLarge, ThreadedPassMatchesLineByLine) {
  const int n = 700000; // about 24 MB
  std::string dir = make_test_dir("large");
  struct {
    const char *eol;
    char delim;
    bool comma;
    bool ragged_ends;
  } layouts[] = {{"\n", ',', false, false},
                 {"\r\n", ';', true, false},
                 {"\n", '\t', false, true},
                 {"\r\n", ',', false, true}};
  for (const auto &l : layouts) {
    std::string path = dir + "/big.csv";
    ASSERT_TRUE(write_text_file(path, big_csv(n, l.eol, l.delim, l.comma, l.ragged_ends)));
    int err = 0;
    PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    vemzo::DatasetPtr d(csv_read_dataset(path.c_str(), nullptr, 0, prn, &err));
    std::string report = vemzo_print_get_buffer(prn);
    // Freed before the assertion on d, which would otherwise leave the test without releasing it.
    vemzo_print_destroy(prn);
    ASSERT_TRUE(d) << vemzo_errmsg_get();
    check_big(d.get(), n);
    // With one processor, or 0 when the number is unknown, the threaded pass is not demanded; the
    // values are checked either way.
    if (std::thread::hardware_concurrency() > 1) {
      EXPECT_NE(report.find("parsed by"), std::string::npos) << report;
    }
  }
}

TEST(CsvReadLarge, FaultsDeepInTheFileKeepTheirLineNumbers) {
  const int n = 700000;
  std::string dir = make_test_dir("largebad");
  std::string text = big_csv(n, "\n", ',', false);
  // Line 650001 (row 650000 after the header) loses a field.
  size_t pos = 0;
  for (int line = 1; line < 650001; line++) {
    pos = text.find('\n', pos) + 1;
  }
  size_t end = text.find('\n', pos);
  // The new line has two of the three fields. The old line end stays, as the rest is taken from
  // end onwards, so the numbering of the lines does not change.
  std::string broken = text.substr(0, pos) + "1901-01-01,5" + text.substr(end);
  std::string path = dir + "/ragged.csv";
  ASSERT_TRUE(write_text_file(path, broken));
  int err = 0;
  vemzo::DatasetPtr d(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  EXPECT_FALSE(d);
  EXPECT_EQ(err, E_DATA);
  EXPECT_STREQ(vemzo_errmsg_get(), "ragged.csv, line 650001: expected 3 fields, found 2");

  // A text far down in a column that was empty until then makes it a
  // string-valued series; a quote far down is read as a quote.
  std::string late = "a,b,c\n";
  for (int i = 0; i < n; i++) {
    late += std::to_string(i) + "," + (i == n - 5 ? "late" : "") + "," +
            (i == n - 3 ? "\"q,uoted\"" : std::to_string(i)) + "\n";
  }
  path = dir + "/late.csv";
  ASSERT_TRUE(write_text_file(path, late));
  vemzo::DatasetPtr e(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  ASSERT_FALSE(e) << "the quoted text in the numeric column c is an error";
  // The comma inside the quotes must not split the field: the complaint is about the number in
  // column 3, not about a fourth field.
  EXPECT_STREQ(vemzo_errmsg_get(), ("late.csv, line " + std::to_string(n - 3 + 2) +
                                    ", column 3 (c): \"q,uoted\" is not a number")
                                       .c_str());
  // The 9 covers the seven characters of q,uoted and its two quotes. With a plain 7 there, the
  // word in b is the one surprise left.
  late.replace(late.find("\"q,uoted\""), 9, "7");
  ASSERT_TRUE(write_text_file(path, late));
  vemzo::DatasetPtr f(csv_read_dataset(path.c_str(), nullptr, 0, nullptr, &err));
  ASSERT_TRUE(f) << vemzo_errmsg_get();
  int vb = current_series_index(f.get(), "b");
  // Column b is empty in all rows but one near the end, so its kind cannot be settled from the
  // rows before that.
  ASSERT_TRUE(is_string_valued(f.get(), vb));
  EXPECT_STREQ(series_get_string_for_obs(f.get(), vb, n - 5), "late");
  // Column c otherwise holds its row number, so 7 in place of 699997 shows that the replaced field
  // was read from the right row.
  EXPECT_EQ(f->values[current_series_index(f.get(), "c")][n - 3], 7);
}

} // namespace
