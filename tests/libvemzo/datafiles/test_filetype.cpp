// File types by name and by content, the generic reader's dispatch, the store
// command's writer by option and suffix, and Octave text matrices.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <string>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"
#include "vemzo/datafiles.h"
#include "vemzo/paths.h"
#include "vemzo/plugins.h"
#include "vemzo/vmdfile.h"

namespace {

TEST(FileType, ByName) {
  // None of these files is created by the test, so the answer rests on the name. The table covers
  // an upper-case suffix, a compression suffix that must be looked past (x.csv.gz is still CSV),
  // two suffixes sharing one type, and names with an unknown suffix or none.
  struct {
    const char *name;
    int type;
  } cases[] = {
      {"a.vmd", VEMZO_FILE_VMD},           {"A.VMDB", VEMZO_FILE_VMDB},
      {"x.csv", VEMZO_FILE_CSV},           {"x.csv.gz", VEMZO_FILE_CSV},
      {"notes.txt", VEMZO_FILE_CSV},       {"m.m", VEMZO_FILE_OCTAVE},
      {"w.gnumeric", VEMZO_FILE_GNUMERIC}, {"b.xls", VEMZO_FILE_XLS},
      {"b.xlsx", VEMZO_FILE_XLSX},         {"c.ods", VEMZO_FILE_ODS},
      {"e.wf1", VEMZO_FILE_WF1},           {"s.dta", VEMZO_FILE_DTA},
      {"p.sav", VEMZO_FILE_SAV},           {"t.xpt", VEMZO_FILE_XPORT},
      {"j.dat", VEMZO_FILE_JMULTI},        {"db.bin", VEMZO_FILE_DATABASE},
      {"run.inp", VEMZO_FILE_SCRIPT},      {"s.vemzo", VEMZO_FILE_SESSION},
      {"f.vpk", VEMZO_FILE_PACKAGE},       {"k.sas7bdat", VEMZO_FILE_SAS7BDAT},
      {"map.geojson", VEMZO_FILE_MAP},     {"map.shp", VEMZO_FILE_MAP},
      {"pkg.zip", VEMZO_FILE_ZIP},         {"what.xyz", VEMZO_FILE_UNKNOWN},
      {"noext", VEMZO_FILE_UNKNOWN},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(data_file_type_from_name(c.name), c.type) << c.name;
  }
}

// detect_filetype takes a writable buffer because it can replace the name with the path it found.
// This wrapper works on a copy and drops any such change, so tests that care about the resulting
// path call the function directly.
int detect(const std::string &path, OptionFlags opt = 0) {
  char buf[FILENAME_MAX];
  g_strlcpy(buf, path.c_str(), sizeof buf);
  return detect_filetype(buf, opt);
}

TEST(FileType, ByContentWhereTheNameMisleads) {
  std::string dir = make_test_dir("ftype");
  // Text without a data suffix is delimited text; a binary blob is unknown.
  ASSERT_TRUE(write_text_file(dir + "/plain", "a,b\n1,2\n"));
  EXPECT_EQ(detect(dir + "/plain"), VEMZO_FILE_CSV);
  // The length is given explicitly because the bytes include zeros; built from the literal alone,
  // the string would stop after the first byte.
  ASSERT_TRUE(write_text_file(dir + "/blob", std::string("\x01\x00\x02\x00", 4)));
  EXPECT_EQ(detect(dir + "/blob"), VEMZO_FILE_UNKNOWN);
  // A native file saved under a ".csv" name is still native data.
  Dataset *raw = create_new_dataset(2, 2, 0);
  vemzo::DatasetPtr d(raw);
  dataset_rename_series(raw, 1, "x");
  // The writer is called directly, so the misleading suffix has no say in the format and detection
  // has to look at the content.
  ASSERT_EQ(vemzo_write_vmd((dir + "/really.csv").c_str(), nullptr, raw, 0, 0), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(detect(dir + "/really.csv"), VEMZO_FILE_VMD);
  ASSERT_EQ(vemzo_write_vmdb((dir + "/bin.data").c_str(), nullptr, raw, 0, 1), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(detect(dir + "/bin.data"), VEMZO_FILE_VMDB);
  // A missing file keeps the type its name says.
  EXPECT_EQ(detect(dir + "/absent.xlsx"), VEMZO_FILE_XLSX);
}

TEST(FileType, DataFilesAreFoundInTheWorkingFolder) {
  std::string dir = make_test_dir("workdir");
  // The working folder is process-wide state, so a test that depends on it sets its own first.
  ASSERT_EQ(vemzo_set_workdir(dir.c_str()), 0);
  Dataset *raw = create_new_dataset(2, 2, 0);
  vemzo::DatasetPtr d(raw);
  ASSERT_EQ(vemzo_write_vmd((dir + "/mydata.vmd").c_str(), nullptr, raw, 0, 0), 0);
  // The name has neither folder nor suffix, and the buffer is full-sized because the search writes
  // the complete path back into it.
  char buf[FILENAME_MAX] = "mydata";
  EXPECT_EQ(detect_filetype(buf, vemzo_opt('P')), VEMZO_FILE_VMD);
  EXPECT_EQ(std::string(buf), dir + "/mydata.vmd");
}

// A bare name is looked for in the installation's collections after the
// working folder and the data folder: "vemzo" first, the others in byte order.
TEST(FileType, DataFilesAreFoundInTheSampleCollections) {
  std::string share = make_test_dir("share");
  std::string work = make_test_dir("work");
  ASSERT_EQ(vemzo_set_workdir(work.c_str()), 0);
  const char *old = g_getenv("VEMZO_SHAREDIR");
  // The old value is copied before setenv, which may invalidate the pointer g_getenv returned.
  std::string saved = old != nullptr ? old : "";
  setenv("VEMZO_SHAREDIR", share.c_str(), 1);
  Dataset *raw = create_new_dataset(2, 2, 0);
  vemzo::DatasetPtr d(raw);
  // where each copy of a file lies, and which one a bare name must find
  const char *copies[] = {"data/Zeta/both.vmd", "data/vemzo/both.vmd", "data/Beta/b.vmd",
                          "data/alpha/b.vmd",   "data/alpha/c.vmd",    "data/c.vmd",
                          "data/Beta/w.vmd"};
  // Each copy holds the same dataset, so only the path written back can tell which one was found.
  // Folders are made first because the writer needs them to exist.
  for (const char *rel : copies) {
    std::string path = share + "/" + rel;
    char *folder = g_path_get_dirname(path.c_str());
    ASSERT_EQ(g_mkdir_with_parents(folder, 0755), 0);
    // g_path_get_dirname returns newly allocated memory that the caller must free.
    g_free(folder);
    ASSERT_EQ(vemzo_write_vmd(path.c_str(), nullptr, raw, 0, 0), 0) << vemzo_errmsg_get();
  }
  // This duplicates data/Beta/w.vmd, so finding it shows that the working folder is searched
  // before the collections.
  ASSERT_EQ(vemzo_write_vmd((work + "/w.vmd").c_str(), nullptr, raw, 0, 0), 0);
  // A plain file among the collection folders must not upset the scan.
  ASSERT_TRUE(write_text_file(share + "/data/notafolder", "x"));
  // Each case settles one precedence rule: both is in Zeta and vemzo, and vemzo wins; b.vmd is in
  // Beta and alpha, and Beta wins because upper-case B sorts before lower-case a in bytes; c lies
  // directly in data and beats the copy in alpha; w comes from the working folder. Names with and
  // without the suffix are both tried.
  struct {
    const char *name;
    std::string found;
  } cases[] = {{"both", share + "/data/vemzo/both.vmd"},
               {"b.vmd", share + "/data/Beta/b.vmd"},
               {"c", share + "/data/c.vmd"},
               {"w", work + "/w.vmd"}};
  for (const auto &c : cases) {
    // A fresh buffer is needed for each case, since the previous search overwrote its own with a
    // full path.
    char buf[FILENAME_MAX];
    g_strlcpy(buf, c.name, sizeof buf);
    EXPECT_EQ(detect_filetype(buf, vemzo_opt('P')), VEMZO_FILE_VMD) << c.name;
    EXPECT_EQ(std::string(buf), c.found) << c.name;
  }
  char none[FILENAME_MAX] = "absent";
  EXPECT_EQ(detect_filetype(none, vemzo_opt('P')), VEMZO_FILE_UNKNOWN);
  // A failed search leaves the caller's name as it was.
  EXPECT_STREQ(none, "absent");
  // An unset variable differs from an empty one, so the original pointer, not the saved text,
  // decides between restoring and unsetting.
  if (old != nullptr) {
    setenv("VEMZO_SHAREDIR", saved.c_str(), 1);
  } else {
    unsetenv("VEMZO_SHAREDIR");
  }
}

TEST(SeekData, DispatchesAndRefusesNonData) {
  std::string dir = make_test_dir("seek");
  // Space-delimited text with a year column: 2001 and 2002 must be recognised as annual data
  // starting in 2001.
  ASSERT_TRUE(write_text_file(dir + "/d.txt", "year x\n2001 1\n2002 2\n"));
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(vemzo_seek_data((dir + "/d.txt").c_str(), d.get(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(d->frequency, 1);
  EXPECT_STREQ(d->start_label, "2001");

  ASSERT_TRUE(write_text_file(dir + "/blob.bin", std::string("\x01\x00\x02\x00", 4)));
  vemzo::DatasetPtr e(datainfo_new());
  EXPECT_EQ(vemzo_seek_data((dir + "/blob.bin").c_str(), e.get(), 0, nullptr), E_BADFORMAT);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("blob.bin"), std::string::npos);
  // A missing file still counts as CSV by its suffix, so the failure is reported as one of
  // opening, not of format.
  EXPECT_EQ(vemzo_seek_data((dir + "/none.csv").c_str(), e.get(), 0, nullptr), E_FOPEN);
  // The caller's type decides here: the file is readable text, but no importer is available for
  // the requested type.
  EXPECT_EQ(import_other((dir + "/d.txt").c_str(), VEMZO_FILE_WF1, e.get(), 0, nullptr), E_NOTIMP);
}

TEST(StoreWriter, FormatsByOptionAndSuffixReadBack) {
  Dataset *raw = create_new_dataset(3, 3, 0);
  vemzo::DatasetPtr d(raw);
  dataset_rename_series(raw, 1, "a");
  dataset_rename_series(raw, 2, "b");
  for (int t = 0; t < 3; t++) {
    // One third has no finite decimal or binary form, so lost digits show up in a; b adds a
    // missing value and a large number.
    raw->values[1][t] = t / 3.0;
    raw->values[2][t] = (t == 1) ? NAN : 1e10 * t;
  }
  // Monthly data starting in 2001:11, so the third observation falls in the next year.
  ASSERT_EQ(simple_set_obs(raw, 12, "2001:11", vemzo_opt('T')), 0);
  std::string dir = make_test_dir("store");
  struct {
    const char *file;
    OptionFlags opt;
    bool exact; // bit-exact values expected
  } cases[] = {
      {"s.csv", 0, false}, {"s.vmd", 0, true}, {"s.vmd", vemzo_opt('Z'), true},
      {"s.vmdb", 0, true}, {"s.m", 0, true},   {"octave.txt", vemzo_opt('M'), true},
      {"s.dta", 0, true},
  };
  // The file s.vmd is written twice, the second time with option Z over the first, and both must
  // read back the same.
  for (const auto &c : cases) {
    std::string path = dir + "/" + c.file;
    ASSERT_EQ(write_data(path.c_str(), nullptr, d.get(), c.opt, 6), 0)
        << c.file << ": " << vemzo_errmsg_get();
    vemzo::DatasetPtr back(datainfo_new());
    // The suffix .txt stands for delimited text, so the Octave file written by option M has to be
    // read with its type named. The file s.m needs no such help.
    int err = (c.opt & vemzo_opt('M'))
                  ? import_other(path.c_str(), VEMZO_FILE_OCTAVE, back.get(), 0, nullptr)
                  : vemzo_seek_data(path.c_str(), back.get(), 0, nullptr);
    ASSERT_EQ(err, 0) << c.file << ": " << vemzo_errmsg_get();
    std::vector<double> a = series_values(back.get(), "a");
    // The size is asserted first because a[1] is read below.
    ASSERT_EQ(a.size(), 3u) << c.file;
    if (c.exact) {
      EXPECT_TRUE(same_values(a, series_values(d.get(), "a"))) << c.file;
    } else {
      // Text output may round: 0.333333333333333 differs from one third by about 3e-16, well
      // inside the tolerance.
      EXPECT_NEAR(a[1], 1 / 3.0, 1e-14) << c.file;
    }
    EXPECT_TRUE(same_values(series_values(back.get(), "b"), {0, NAN, 2e10})) << c.file;
  }
  // --database writes a native database: its index and binary beside each
  // other (their contents are the database tests')
  ASSERT_EQ(write_data((dir + "/x.bin").c_str(), nullptr, d.get(), vemzo_opt('D'), 0), 0)
      << vemzo_errmsg_get();
  EXPECT_TRUE(g_file_test((dir + "/x.bin").c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_TRUE(g_file_test((dir + "/x.idx").c_str(), G_FILE_TEST_IS_REGULAR));
}

TEST(Octave, MatricesBecomeSeries) {
  std::string dir = make_test_dir("octave");
  std::string path = dir + "/m.m";
  // Two matrices with equal row counts share one dataset. The second column of X holds a NaN,
  // which must arrive as a missing value.
  ASSERT_TRUE(write_text_file(path, "# Created by Octave\n# name: X\n# type: matrix\n# rows: 2\n"
                                    "# columns: 2\n 1 2\n 3 NaN\n\n\n# name: y\n# type: matrix\n"
                                    "# rows: 2\n# columns: 1\n 5\n 6\n"));
  vemzo::DatasetPtr d(datainfo_new());
  ASSERT_EQ(import_other(path.c_str(), VEMZO_FILE_OCTAVE, d.get(), 0, nullptr), 0)
      << vemzo_errmsg_get();
  // Each column becomes a series: a matrix with several columns numbers them from 1, while a
  // single column keeps the bare name.
  EXPECT_EQ(series_names(d.get()), (std::vector<std::string>{"X_1", "X_2", "y"}));
  EXPECT_TRUE(same_values(series_values(d.get(), "X_2"), {2, NAN}));
  // The header promises three rows but only one follows, so the import must fail and report both
  // counts.
  ASSERT_TRUE(write_text_file(path, "# name: X\n# type: matrix\n# rows: 3\n# columns: 2\n 1 2\n"));
  EXPECT_EQ(import_other(path.c_str(), VEMZO_FILE_OCTAVE, d.get(), 0, nullptr), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("ends after 1 of 3 rows"), std::string::npos);
}

TEST(Plugins, ImportFunctionsAreFoundByName) {
  // Registration comes before the lookups, which search by name among the registered functions.
  vemzo_register_import_plugins();
  vemzo_register_import_plugins(); // twice is harmless
  for (const char *name : {"xlsx_get_data", "ods_get_data", "xls_get_data", "gnumeric_get_data",
                           "dta_get_data", "sav_get_data", "xport_get_data"}) {
    EXPECT_NE(get_plugin_function(name), nullptr) << name;
  }
  // The lookup returns an untyped pointer, so the function's address is cast for the comparison; a
  // caller must cast back to the right signature before calling.
  EXPECT_EQ(get_plugin_function("xlsx_get_data"), reinterpret_cast<void *>(&xlsx_get_data));
}

} // namespace
