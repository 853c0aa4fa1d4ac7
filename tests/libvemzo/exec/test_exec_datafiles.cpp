// Data files from scripts: open and append of every format the library reads
// (fixtures made here with our own writers, libzip, zlib and ReadStat, and
// the Excel 97 fixture), what store writes or refuses, open --quiet, and file
// names too long to open.
#include "tests/libvemzo/exec/exec_fixture.h"

#include "tests/support/test_support.h"
#include "tests/support/datafile_fixtures.h"

#include <vemzo/datafiles.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

std::string in_quotes(const std::string &path) {
  return "\"" + path + "\"";
}

} // namespace

class ExecDataFiles : public ExecTest {
protected:
  // The values of x (or X) in the dataset now open.
  std::vector<double> x_values() {
    int v = current_series_index(dset, "x");
    if (v < 0)
      v = current_series_index(dset, "X");
    if (v < 0)
      return {};
    return std::vector<double>(dset->values[v], dset->values[v] + dset->obs_count);
  }
  void expect_fixture_values(const std::string &what) {
    std::vector<double> got = x_values();
    ASSERT_EQ(got.size(), 3u) << what << "\n" << out();
    for (size_t i = 0; i < 3; i++)
      EXPECT_DOUBLE_EQ(got[i], X_VALUES[i]) << what << " obs " << i;
  }
  // A dataset of three observations holding x, for the store command.
  void make_x() {
    ASSERT_EQ(run("nulldata 3\nseries x = 0\nx[1] = 1.5\nx[2] = 2\nx[3] = -3\n"), 0) << out();
  }
};

// One reader per file type serves the open command: every format the
// library reads opens from a script, whatever wrote it.
TEST_F(ExecDataFiles, OpenReadsEveryFormatTheLibraryReads) {
  std::string dir = make_test_dir("openall");
  make_x();
  // our own writers
  std::vector<std::string> files;
  for (const char *ext : {"vmd", "vmdb", "csv", "m", "dta"}) {
    std::string path = dir + "/own." + ext;
    ASSERT_EQ(run("store " + in_quotes(path) + " x\n"), 0) << ext << "\n" << out();
    files.push_back(path);
  }
  // other programs' formats, made here
  ASSERT_TRUE(make_xlsx(dir + "/w.xlsx"));
  ASSERT_TRUE(make_ods(dir + "/w.ods"));
  ASSERT_TRUE(make_gnumeric(dir + "/w.gnumeric"));
  files.insert(files.end(), {dir + "/w.xlsx", dir + "/w.ods", dir + "/w.gnumeric"});
  const std::pair<const char *, int> stat_files[] = {
      {"s.sav", VEMZO_FILE_SAV}, {"s.xpt", VEMZO_FILE_XPORT}, {"s.sas7bdat", VEMZO_FILE_SAS7BDAT}};
  for (const auto &f : stat_files) {
    ASSERT_TRUE(make_readstat(dir + "/" + f.first, f.second)) << f.first;
    files.push_back(dir + "/" + f.first);
  }
  for (const std::string &path : files) {
    ASSERT_EQ(run("open " + in_quotes(path) + "\n"), 0) << path << "\n" << out();
    expect_fixture_values(path);
  }

  // the Excel 97 fixture (five-day data, six rows)
  std::string xls = fixture_path("datafiles/daily5.xls");
  ASSERT_EQ(run("open " + in_quotes(xls) + "\nscalar n = $nobs\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 6);
  EXPECT_EQ(dset->frequency, 5);
}

TEST_F(ExecDataFiles, AppendTakesASpreadsheetToo) {
  std::string dir = make_test_dir("appendx");
  ASSERT_TRUE(make_xlsx(dir + "/w.xlsx"));
  ASSERT_EQ(run("nulldata 3\nseries y = 10 * index\nappend " + in_quotes(dir + "/w.xlsx") + "\n"),
            0)
      << out();
  expect_fixture_values("append");
  EXPECT_GT(current_series_index(dset, "y"), 0);
}

// A two-sheet workbook: the second sheet holds x under two rows of notes
// and one blank column.
TEST_F(ExecDataFiles, SheetAndOffsetsChooseThePartOfAWorkbook) {
  std::string dir = make_test_dir("sheets");
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>notes</t></is></c></row>"
                     "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
  for (int i = 0; i < 3; i++) {
    std::string r = std::to_string(i + 4);
    rows += "<row r=\"" + r + "\"><c r=\"B" + r + "\"><v>" + std::to_string(X_VALUES[i]) +
            "</v></c></row>";
  }
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships\"";
  auto sheet = [&](const std::string &r) {
    return "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + r +
           "</sheetData></worksheet>";
  };
  std::string book = dir + "/two.xlsx";
  ASSERT_TRUE(make_zip(
      book, {{"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook " + ns +
                                     "><sheets><sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/>"
                                     "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>"
                                     "</sheets></workbook>"},
             {"xl/worksheets/sheet1.xml",
              sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>z</t></is></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><v>9</v></c></row>")},
             {"xl/worksheets/sheet2.xml", sheet(rows)}}));
  for (const char *choice : {"--sheet=2", "--sheet=Second"}) {
    ASSERT_EQ(run("open " + in_quotes(book) + " " + choice + " --coloffset=1 --rowoffset=2\n"), 0)
        << choice << "\n"
        << out();
    expect_fixture_values(choice);
  }
  ASSERT_EQ(run("open " + in_quotes(book) + "\n"), 0) << out();
  EXPECT_GT(current_series_index(dset, "z"), 0) << "the first sheet without --sheet";

  // what cannot be done is refused, never read as if not asked
  make_x();
  std::string csv = dir + "/plain.csv";
  ASSERT_EQ(run("store " + in_quotes(csv) + " x\n"), 0) << out();
  const std::pair<std::string, const char *> refused[] = {
      {"open " + in_quotes(csv) + " --sheet=2", "spreadsheets only"},
      {"open " + in_quotes(book) + " --sheet=Third", "no sheet named"},
      {"open " + in_quotes(csv) + " --www", "--www"},
      {"open " + in_quotes(csv) + " --odbc", "--odbc"},
      {"append " + in_quotes(csv) + " --update-overlap", "--update-overlap"},
  };
  for (const auto &r : refused) {
    vemzo_error_clear();
    EXPECT_NE(run(r.first + "\n"), 0) << r.first;
    EXPECT_NE(out().find(r.second), std::string::npos) << r.first << "\n" << out();
  }
}

TEST_F(ExecDataFiles, FilesThatAreNoDataAreRefusedByName) {
  std::string dir = make_test_dir("nodata");
  ASSERT_TRUE(write_text_file(dir + "/s.inp", "print \"hello\"\n"));
  ASSERT_TRUE(write_text_file(dir + "/blob.bin", std::string("\x01\x02\x00\x03", 4)));
  const std::pair<std::string, const char *> cases[] = {
      {dir + "/s.inp", "tolmo script"},
      // a .bin file is opened as a database, whose index beside it is missing
      {dir + "/blob.bin", "blob.idx"},
      {dir + "/none.csv", "Couldn't open"},
  };
  for (const auto &c : cases) {
    vemzo_error_clear();
    EXPECT_NE(run("open " + in_quotes(c.first) + "\n"), 0) << c.first;
    EXPECT_NE(out().find(c.second), std::string::npos) << c.first << "\n" << out();
  }
}

// store writes the format its name or option asks for, or refuses it with
// the format named: never native data under another format's name.
TEST_F(ExecDataFiles, StoreWritesTheFormatAskedForOrRefusesIt) {
  std::string dir = make_test_dir("storefmt");
  make_x();
  struct Case {
    const char *name;
    const char *opts;
    int ftype;           // the type the file is read back as; -1: refused
    const char *message; // the refusal names this
  };
  const Case cases[] = {
      {"a.vmd", "", VEMZO_FILE_VMD, nullptr},
      {"a.vmdb", "", VEMZO_FILE_VMDB, nullptr},
      {"a.csv", "", VEMZO_FILE_CSV, nullptr},
      {"a.dta", "", VEMZO_FILE_DTA, nullptr},
      {"a.m", "", VEMZO_FILE_OCTAVE, nullptr},
      {"a.dat", " --csv", VEMZO_FILE_CSV, nullptr},
      {"a.sav", "", -1, "SPSS"},
      {"a.xpt", "", -1, "SAS transport"},
      {"a.sas7bdat", "", -1, "SAS"},
      {"a.por", "", -1, "SPSS portable"},
      {"a.xlsx", "", -1, "Excel (xlsx)"},
      {"a.ods", "", -1, "OpenDocument"},
      {"a.csv.gz", "", -1, "gzipped"},
      {"a.vmd", " --no-header", -1, "delimited text only"},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/" + c.name;
    g_remove(path.c_str());
    vemzo_error_clear();
    int err = run("store " + in_quotes(path) + " x" + c.opts + "\n");
    if (c.ftype < 0) {
      EXPECT_NE(err, 0) << c.name << c.opts;
      EXPECT_NE(out().find(c.message), std::string::npos) << c.name << "\n" << out();
      EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) << c.name;
      continue;
    }
    ASSERT_EQ(err, 0) << c.name << "\n" << out();
    char buf[FILENAME_MAX];
    g_strlcpy(buf, path.c_str(), sizeof buf);
    int ftype = detect_filetype(buf, 0);
    if (c.opts[0] == '\0') {
      EXPECT_EQ(ftype, c.ftype) << c.name;
    }
    Dataset *back = datainfo_new();
    ASSERT_EQ(vemzo_read_data_file(path.c_str(), c.ftype, back, 0, nullptr), 0)
        << c.name << ": " << vemzo_errmsg_get();
    int v = current_series_index(back, "x");
    ASSERT_GT(v, 0) << c.name;
    ASSERT_EQ(back->obs_count, 3) << c.name;
    EXPECT_DOUBLE_EQ(back->values[v][2], -3) << c.name;
    destroy_dataset(back);
  }
  // --decimal-comma and --no-header reach the delimited writer
  std::string csv = dir + "/k.csv";
  ASSERT_EQ(run("store " + in_quotes(csv) + " x --decimal-comma --no-header --omit-obs\n"), 0)
      << out();
  std::string text;
  ASSERT_TRUE(read_text_file(csv, text));
  EXPECT_EQ(text, "1,5\n2\n-3\n");
}

TEST_F(ExecDataFiles, OpenQuietPrintsNoReadingNotes) {
  std::string dir = make_test_dir("quiet");
  make_x();
  std::string csv = dir + "/q.csv";
  ASSERT_EQ(run("store " + in_quotes(csv) + " x\n"), 0) << out();
  libset_set_bool(LIBSET_MESSAGES_ON, 1);
  ASSERT_EQ(run("open " + in_quotes(csv) + "\n"), 0) << out();
  EXPECT_NE(out().find("Reading"), std::string::npos) << "the notes are there without --quiet";
  ASSERT_EQ(run("open " + in_quotes(csv) + " --quiet\n"), 0) << out();
  EXPECT_EQ(out(), "");
  expect_fixture_values("quiet open");
  std::string more = dir + "/more.csv";
  ASSERT_TRUE(write_text_file(more, "y\n4\n5\n6\n"));
  ASSERT_EQ(run("append " + in_quotes(more) + " --quiet\n"), 0) << out();
  EXPECT_EQ(out(), "");
  EXPECT_GT(current_series_index(dset, "y"), 0);
}

// A name is refused when it does not fit, never cut: the cut one could
// name another file that exists.
TEST_F(ExecDataFiles, TooLongNameIsRefusedNotCut) {
  std::string dir = make_test_dir("longname");
  make_x();
  // folders of 100 bytes, then a file name that ends the path at 511 bytes
  std::string base = dir;
  while (base.size() + 101 < 450) {
    base += "/" + std::string(100, 'd');
    ASSERT_EQ(g_mkdir(base.c_str(), 0700), 0) << base;
  }
  base += "/";
  base += std::string(511 - base.size(), 'f');
  ASSERT_EQ(base.size(), 511u);
  // the first 511 bytes name a real data file
  ASSERT_EQ(run("store " + in_quotes(base) + " x\n"), 0) << out();
  std::string longer = base + std::string(81, 'e');
  ASSERT_EQ(longer.size(), 592u);
  vemzo_error_clear();
  EXPECT_NE(run("open " + in_quotes(longer) + "\n"), 0);
  EXPECT_NE(out().find("Couldn't open"), std::string::npos) << out();

  std::string huge = dir + "/" + std::string(FILENAME_MAX, 'f') + ".csv";
  vemzo_error_clear();
  EXPECT_NE(run("open " + in_quotes(huge) + "\n"), 0);
  EXPECT_NE(out().find("too long"), std::string::npos) << out().substr(0, 200);
}
