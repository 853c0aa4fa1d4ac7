// Writing series as delimited text: the export options (delimiter, decimal
// comma, missing-value text, observation column, which series, digits) and a
// round trip through the reader.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <string>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

// Quarterly 1990:1 - 1990:4 with x and y, one missing value.
Dataset *quarterly() {
  // Three series slots hold two named variables: slot 0 is left as created and does not show up in
  // the exported text, so x is series 1 and y is series 2.
  Dataset *d = create_new_dataset(3, 4, 0);
  dataset_rename_series(d, 1, "x");
  dataset_rename_series(d, 2, "y");
  // The values cover different number shapes: a fraction, a negative whole number, one small
  // enough for exponent form, and one needing ten significant digits.
  const double x[] = {1.5, -2, 1e-7, 12345678.25};
  const double y[] = {NAN, 0.25, 3, 4};
  for (int t = 0; t < 4; t++) {
    d->values[1][t] = x[t];
    d->values[2][t] = y[t];
  }
  EXPECT_EQ(simple_set_obs(d, 4, "1990:1", vemzo_opt('T')), 0);
  // The caller owns the returned dataset; the tests here hand it straight to a DatasetPtr.
  return d;
}

// Writes the dataset and returns the whole file as one string, so tests can compare exact bytes. A
// null list leaves the choice of series to the writer. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::string write_and_read(const Dataset *d, const CsvWriteSettings *s, const int *list = nullptr) {
  std::string path = make_test_dir("csvw") + "/out.csv";
  EXPECT_EQ(write_csv_file(path.c_str(), list, d, s), 0) << vemzo_errmsg_get();
  std::string text;
  EXPECT_TRUE(read_text_file(path, text));
  return text;
}

// Pins delimiter, decimal mark and missing text so the expected strings do not depend on the
// defaults for these three. Other fields, such as digits and obs_column, keep what the default
// call gives them.
CsvWriteSettings plain_settings() {
  CsvWriteSettings s;
  csv_write_settings_default(&s);
  s.delimiter = ',';
  s.decpoint = '.';
  s.na_string = "NA";
  return s;
}

TEST(CsvWrite, DefaultTimeSeriesLayout) {
  vemzo::DatasetPtr d(quarterly());
  CsvWriteSettings s = plain_settings();
  EXPECT_EQ(write_and_read(d.get(), &s), "obs,x,y\n"
                                         "1990:1,1.5,NA\n"
                                         "1990:2,-2,0.25\n"
                                         "1990:3,1e-07,3\n"
                                         "1990:4,12345678.25,4\n");
}

TEST(CsvWrite, SemicolonDecimalCommaAndNaText) {
  vemzo::DatasetPtr d(quarterly());
  CsvWriteSettings s = plain_settings();
  s.delimiter = ';';
  s.decpoint = ',';
  s.na_string = "-999";
  // The comma replaces the point only inside numbers: 1.5 becomes 1,5, while 1e-07 has no point
  // and the period labels are unchanged.
  EXPECT_EQ(write_and_read(d.get(), &s), "obs;x;y\n"
                                         "1990:1;1,5;-999\n"
                                         "1990:2;-2;0,25\n"
                                         "1990:3;1e-07;3\n"
                                         "1990:4;12345678,25;4\n");
}

TEST(CsvWrite, NoObservationColumnSomeSeriesAndTheSample) {
  vemzo::DatasetPtr d(quarterly());
  // Sample bounds are zero-based and inclusive, so 1 to 2 keeps 1990:2 and 1990:3 and the output
  // holds only y's 0.25 and 3.
  ASSERT_EQ(set_sample_range(d.get(), 1, 2), 0);
  CsvWriteSettings s = plain_settings();
  s.obs_column = 0;
  s.delimiter = '\t';
  // The first element of a list is its length: one series, number 2, which is y.
  const int list[] = {1, 2};
  EXPECT_EQ(write_and_read(d.get(), &s, list), "y\n0.25\n3\n");
}

TEST(CsvWrite, DigitsFollowTheSetting) {
  Dataset *raw = create_new_dataset(2, 1, 0);
  vemzo::DatasetPtr d(raw);
  dataset_rename_series(raw, 1, "z");
  // In binary floating point this sum is not exactly 0.3. The default digits round the difference
  // away, while 17 significant digits expose it.
  raw->values[1][0] = 0.1 + 0.2;
  CsvWriteSettings s = plain_settings();
  EXPECT_EQ(write_and_read(d.get(), &s), "z\n0.3\n"); // undated: no labels by default
  s.digits = 17;
  EXPECT_EQ(write_and_read(d.get(), &s), "z\n0.30000000000000004\n");
}

TEST(CsvWrite, SameDelimiterAndDecimalMarkIsRefused) {
  vemzo::DatasetPtr d(quarterly());
  CsvWriteSettings s = plain_settings();
  s.decpoint = ',';
  std::string path = make_test_dir("csvw") + "/never.csv";
  // With a comma in both roles, 1,5 could not be told from two fields. The writer rejects the
  // settings before creating the file, which the last check confirms.
  EXPECT_EQ(write_csv_file(path.c_str(), nullptr, d.get(), &s), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("same character"), std::string::npos);
  EXPECT_FALSE(vemzo_file_exists(path.c_str()));
}

TEST(CsvWrite, UnwritablePlaceLeavesNothingAndSaysWhere) {
  vemzo::DatasetPtr d(quarterly());
  std::string path = make_test_dir("csvw") + "/no/such/folder/out.csv";
  // Null settings are accepted too. The missing parent folders are not created, so opening fails
  // and the message names the target.
  EXPECT_EQ(write_csv_file(path.c_str(), nullptr, d.get(), nullptr), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("out.csv"), std::string::npos);
}

TEST(CsvWrite, MarkersAndStringsAreQuotedAndReadBack) {
  Dataset *raw = create_new_dataset(3, 3, 1);
  vemzo::DatasetPtr d(raw);
  dataset_rename_series(raw, 1, "v");
  dataset_rename_series(raw, 2, "who");
  // One marker per quoting case: plain text, text containing the delimiter, and text containing
  // quotes.
  const char *marks[] = {"Paris", "Rome, IT", "\"Q\""};
  const char *who[] = {"a \"b\"", "c,d", nullptr};
  for (int t = 0; t < 3; t++) {
    dataset_set_obs_marker(raw, t, marks[t]);
    raw->values[1][t] = t;
  }
  // A null entry makes the observation missing, so it is written as a bare NA.
  ASSERT_EQ(series_set_string_vals_from_obs(raw, 2, who), 0);
  CsvWriteSettings s = plain_settings();
  std::string text = write_and_read(d.get(), &s);
  // Only fields holding a comma or a quote are enclosed, and inner quotes are doubled: a "b"
  // becomes "a ""b""".
  EXPECT_EQ(text, "obs,v,who\n"
                  "Paris,0,\"a \"\"b\"\"\"\n"
                  "\"Rome, IT\",1,\"c,d\"\n"
                  "\"\"\"Q\"\"\",2,NA\n");
  int err = 0;
  vemzo::DatasetPtr back(
      csv_read_buffer(text.data(), text.size(), "back.csv", nullptr, 0, nullptr, &err));
  ASSERT_TRUE(back) << vemzo_errmsg_get();
  EXPECT_EQ(back->marker_kind, MARKERS_PRESENT);
  EXPECT_EQ(obs_label(back.get(), 1), "Rome, IT");
  EXPECT_EQ(obs_label(back.get(), 2), "\"Q\"");
  // The series is looked up by name, so the test does not assume the number the reader gave it.
  int w = current_series_index(back.get(), "who");
  ASSERT_TRUE(is_string_valued(back.get(), w));
  EXPECT_STREQ(series_get_string_for_obs(back.get(), w, 0), "a \"b\"");
  // The NA field must come back as a missing string, not as the text NA.
  EXPECT_EQ(series_get_string_for_obs(back.get(), w, 2), nullptr);
}

TEST(CsvWrite, RoundTripKeepsCalendarAndValues) {
  for (char delim : {',', ';', '\t', ' '}) {
    vemzo::DatasetPtr d(quarterly());
    CsvWriteSettings s = plain_settings();
    s.delimiter = delim;
    // The decimal comma is paired with the semicolon only, since a comma delimiter with it would
    // be refused.
    s.decpoint = (delim == ';') ? ',' : '.';
    // Seventeen significant digits are enough to recover any double exactly.
    s.digits = 17;
    std::string text = write_and_read(d.get(), &s);
    int err = 0;
    vemzo::DatasetPtr back(
        csv_read_buffer(text.data(), text.size(), "rt.csv", nullptr, 0, nullptr, &err));
    ASSERT_TRUE(back) << "delimiter '" << delim << "': " << vemzo_errmsg_get();
    // Frequency and start are not passed to the reader; it has to work them out from the labels in
    // the observation column.
    EXPECT_EQ(back->frequency, 4);
    EXPECT_STREQ(back->start_label, "1990:1");
    EXPECT_TRUE(same_values(series_values(back.get(), "x"), series_values(d.get(), "x")));
    EXPECT_TRUE(same_values(series_values(back.get(), "y"), series_values(d.get(), "y")));
  }
}

TEST(CsvWrite, RtfTableForRichTextCopies) {
  vemzo::DatasetPtr d(quarterly());
  // A descriptive label is set to show that the heading still uses the name x.
  series_set_label(d.get(), 1, "ignored");
  dataset_rename_series(d.get(), 2, "y_b");
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  vemzo_print_set_format(prn, VEMZO_FORMAT_RTF);
  // Count first, then zero-based observations: two rows, 0 and 1, meaning 1990:1 and 1990:2.
  const int obs[] = {2, 0, 1};
  ASSERT_EQ(print_data_in_columns(nullptr, obs, d.get(), 0, prn), 0);
  // The text is copied into a string because the buffer goes away with the printer.
  std::string rtf = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("\\intbl\\qc obs\\cell\\qc x\\cell\\qc y_b\\cell\\row"), std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\ql 1990:1\\cell\\qr 1.5\\cell\\qr NA\\cell\\row"), std::string::npos)
      << rtf;
  EXPECT_EQ(rtf.back(), '\n');
}

TEST(CsvWrite, ExportSettingsAndStoreOptions) {
  vemzo::DatasetPtr d(quarterly());
  // These settings are shared state that outlives the test, so the closing lines put back comma,
  // point and NA for later tests.
  set_data_export_delimiter(';');
  set_data_export_decimal_comma(1);
  set_csv_na_write_string("?");
  EXPECT_EQ(get_data_export_delimiter(), ';');
  EXPECT_EQ(get_data_export_decpoint(), ',');
  std::string path = make_test_dir("store") + "/s.csv";
  // Option X leaves the observation column out.
  ASSERT_EQ(write_data(path.c_str(), nullptr, d.get(), vemzo_opt('X'), 0), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  // Sixteen characters end inside 0,25, which is enough to show the delimiter, decimal comma,
  // missing text and absent labels.
  EXPECT_EQ(text.substr(0, 16), "x;y\n1,5;?\n-2;0,2");
  // The clipboard printout follows the same settings.
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  // One observation, index 3, which is 1990:4.
  const int obs[] = {1, 3};
  ASSERT_EQ(print_data_in_columns(nullptr, obs, d.get(), 0, prn), 0);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "obs;x;y\n1990:4;12345678,25;4\n");
  vemzo_print_destroy(prn);
  set_data_export_delimiter(',');
  set_data_export_decimal_comma(0);
  // Passing null restores the built-in missing text, as the next check shows.
  set_csv_na_write_string(nullptr);
  EXPECT_STREQ(get_csv_na_write_string(), "NA");
}

} // namespace
