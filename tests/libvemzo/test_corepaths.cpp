// The paths, language codes and robust covariance choices the program hands
// to the library, and the files that hand R the data.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <vemzo/calendar.h>
#include <vemzo/corepaths.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/foreign.h>
#include <vemzo/lang.h>
#include <vemzo/libset.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>

#include "tests/support/test_support.h"

namespace {

// Checks what the library does with settings given to it: paths in a CorePaths struct, covariance
// choices by name, language names and codes, and the R script and data files it writes. Much of
// this is state of the whole process (library paths, libset values, environment variables, the
// numeric locale), so the order of steps matters and old values are saved before a test changes
// them. Calls expected to fail are followed by vemzo_error_clear(), which keeps their message from
// staying pending. sample_paths() gives each field it sets a different value, so a getter that
// returns the wrong field is noticed.
CorePaths sample_paths(const std::string &workdir) {
  CorePaths p{};
  g_strlcpy(p.workdir, workdir.c_str(), sizeof p.workdir);
  g_strlcpy(p.x12a, "/opt/x13/bin/x13as", sizeof p.x12a);
  g_strlcpy(p.tramo, "tramo", sizeof p.tramo);
  g_strlcpy(p.rbinpath, "/usr/lib/R/bin/R", sizeof p.rbinpath);
  g_strlcpy(p.octpath, "/usr/bin/octave-cli", sizeof p.octpath);
  g_strlcpy(p.pypath, "/usr/bin/python3", sizeof p.pypath);
  g_strlcpy(p.mpiexec, "/usr/bin/mpiexec", sizeof p.mpiexec);
  g_strlcpy(p.pngfont, "Sans 9", sizeof p.pngfont);
  return p;
}

} // namespace

TEST(CorePaths, EveryPathReachesTheLibraryEvenWhenTheFolderIsRefused) {
  // Copied into a std::string because the folder changes below; the last line of the test puts it
  // back.
  std::string before = vemzo_workdir();
  std::string dir = make_test_dir("corepaths");
  CorePaths p = sample_paths(dir);
  ASSERT_EQ(vemzo_set_paths(&p), 0);
  // The folder goes in without a final slash and comes back with one, while the program folders
  // below come back without.
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_STREQ(vemzo_x12_arima(), "/opt/x13/bin/x13as");
  EXPECT_STREQ(vemzo_x12_arima_dir(), "/opt/x13/bin");
  EXPECT_STREQ(vemzo_tramo_dir(), ""); // a bare name has no folder
  EXPECT_STREQ(vemzo_rbin_path(), "/usr/lib/R/bin/R");
  EXPECT_STREQ(vemzo_octave_path(), "/usr/bin/octave-cli");
  EXPECT_STREQ(vemzo_python_path(), "/usr/bin/python3");
  EXPECT_STREQ(vemzo_mpiexec_path(), "/usr/bin/mpiexec");
  EXPECT_STREQ(vemzo_png_font(), "Sans 9");
  EXPECT_EQ(vemzo_help_in_english(), 0);

  // a working folder that does not exist is the result, the rest is taken
  CorePaths bad = sample_paths("/no/such/folder/at/all");
  // sample_paths() leaves jlpath empty, so finding this value later proves that the refused call
  // delivered it, not the first one.
  g_strlcpy(bad.jlpath, "/usr/bin/julia", sizeof bad.jlpath);
  EXPECT_EQ(vemzo_update_paths(&bad, VEMZO_PATHS_ENGLISH_HELP), E_FOPEN);
  vemzo_error_clear();
  EXPECT_STREQ(vemzo_julia_path(), "/usr/bin/julia");
  // The refused folder leaves the earlier one in force, although the Julia path and the help flag
  // of the same call were taken.
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_EQ(vemzo_help_in_english(), 1);

  // one program by its settings key; unknown keys and over-long paths refused
  EXPECT_EQ(vemzo_set_program_path("tramo", "/opt/tramo/tramo"), 0);
  EXPECT_STREQ(vemzo_tramo_dir(), "/opt/tramo");
  EXPECT_EQ(vemzo_set_program_path("gnuplot", "/usr/bin/gnuplot"), E_INVARG);
  EXPECT_EQ(vemzo_set_program_path("x12a", std::string(600, 'x').c_str()), E_INVARG);
  // The 600-character path is refused whole, not cut to fit: the value from the first call is
  // still there.
  EXPECT_STREQ(vemzo_x12_arima(), "/opt/x13/bin/x13as");
  vemzo_error_clear();
  vemzo_set_workdir(before.c_str());
}

TEST(RobustVariants, TimeSeriesUseTheirOwnChoiceNotTheCrossSectionOne) {
  libset_restore_defaults();
  Dataset *xs = create_new_dataset(2, 20, 0);
  Dataset *ts = create_new_dataset(2, 20, 0);
  // Both datasets have the same size; only this call, with frequency 4 and a start in 1990:1,
  // makes one of them a time series.
  ASSERT_EQ(simple_set_obs(ts, 4, "1990:1", 0), 0);
  const OptionFlags R = vemzo_opt('R');
  // The two expected kinds differ in each row, so a mix-up of the settings fails. In the second
  // row the same R option must give HC1 for xs and HC3 for ts.
  struct Case {
    const char *xsect, *tseries;
    int want_xs, want_ts;
  } cases[] = {
      {"HC1", "HAC", ROBUST_HC1, ROBUST_HAC}, {"HC1", "HC3", ROBUST_HC1, ROBUST_HC3},
      {"HC0", "HC2", ROBUST_HC0, ROBUST_HC2}, {"HC3a", "HC0", ROBUST_HC3A, ROBUST_HC0},
      {"HC2", "HAC", ROBUST_HC2, ROBUST_HAC},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(set_xsect_hccme(c.xsect), 0);
    ASSERT_EQ(set_tseries_hccme(c.tseries), 0);
    EXPECT_EQ(robust_vcv_kind(R, xs), c.want_xs) << c.xsect << "/" << c.tseries;
    EXPECT_EQ(robust_vcv_kind(R, ts), c.want_ts) << c.xsect << "/" << c.tseries;
  }
  // a script's own "set force_hc on" keeps following hc_version
  libset_restore_defaults();
  // The last row of the table left HAC as the time-series choice. The defaults are restored first
  // so that the HC3 expected below comes from these two settings.
  libset_set_bool(LIBSET_FORCE_HC, 1);
  libset_set_int(LIBSET_HC_VERSION, 3);
  EXPECT_EQ(robust_vcv_kind(R, ts), ROBUST_HC3);

  EXPECT_EQ(set_xsect_hccme("HAC"), E_INVARG); // HAC needs time series
  EXPECT_EQ(set_tseries_hccme("HC9"), E_INVARG);
  EXPECT_EQ(set_panel_hccme("SCC"), 0);
  EXPECT_EQ(libset_get_int(LIBSET_PANEL_ROBUST), 2);
  // BW is set before QML so that the stored value has to move to 5 and back to 0; QML alone could
  // pass without storing anything.
  EXPECT_EQ(set_garch_alt_vcv("BW"), 0);
  EXPECT_EQ(libset_get_int(LIBSET_GARCH_VCV), 5);
  EXPECT_EQ(set_garch_alt_vcv("QML"), 0);
  EXPECT_EQ(libset_get_int(LIBSET_GARCH_VCV), 0);
  vemzo_error_clear();
  libset_restore_defaults();
  destroy_dataset(xs);
  destroy_dataset(ts);
}

TEST(Languages, CodesFromNamesAndLocales) {
  // Names match in either case, and locales match with or without a codeset or modifier:
  // "de_DE.UTF-8" and "de" both give 10. The region counts for Portuguese (16 for pt_BR, 15 for
  // pt_PT). "C" and "POSIX" count as English, and 0 means not recognised.
  struct Case {
    const char *name;
    int id;
  } cases[] = {
      {"English", 1}, {"english", 1},      {"Basque", 3},
      {"eu", 3},      {"de_DE.UTF-8", 10}, {"de", 10},
      {"pt_BR", 16},  {"pt_PT.UTF-8", 15}, {"fr_CA@euro", 8},
      {"C", 1},       {"POSIX", 1},        {"xx_YY", 0},
      {"", 0},        {"Klingon", 0},      {"zh-CN", 6},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vemzo_lang_id_from_name(c.name), c.id) << c.name;
  }
  EXPECT_STREQ(vemzo_lang_string_from_id(3), "Basque");
  EXPECT_EQ(vemzo_lang_string_from_id(23), nullptr);
  EXPECT_EQ(vemzo_lang_string_from_id(-1), nullptr);
  // The ASSERT has to come before the lookup: a null name is not an error there but asks for the
  // language in force, as the check after force_language() shows.
  for (int id = 0; id <= VEMZO_LANG_MAX; id++) {
    // every code names a language whose name leads back to it
    ASSERT_NE(vemzo_lang_string_from_id(id), nullptr) << id;
    EXPECT_EQ(vemzo_lang_id_from_name(vemzo_lang_string_from_id(id)), id);
  }

  // g_strdup() of null gives null, so a null copy records that LANGUAGE was not set and the end of
  // the test unsets it again.
  char *old = g_strdup(g_getenv("LANGUAGE"));
  force_language(VEMZO_LANG_BASQUE);
  EXPECT_STREQ(g_getenv("LANGUAGE"), "eu");
  EXPECT_EQ(vemzo_lang_id_from_name(nullptr), VEMZO_LANG_BASQUE); // the forced one wins
  force_language(99);                                             // ignored
  EXPECT_EQ(vemzo_forced_language(), VEMZO_LANG_BASQUE);
  // Ends the forcing before LANGUAGE is put back, since force_language() writes that variable
  // itself.
  force_language(0);
  if (old != nullptr) {
    g_setenv("LANGUAGE", old, TRUE);
  } else {
    g_unsetenv("LANGUAGE");
  }
  g_free(old);
}

TEST(RFiles, TheStartupFileLoadsTheSampleAsTimeSeriesOrDataFrame) {
  Dataset *d = create_new_dataset(2, 8, 0);
  ASSERT_EQ(simple_set_obs(d, 4, "1990:1", 0), 0);
  // Values run from 0.5 to 7.5. Stopping below 10.5 matters: "10.5" would contain the "0.5" that
  // is searched for below to prove that the first observation was left out.
  for (int t = 0; t < 8; t++) {
    d->values[1][t] = t + 0.5;
  }
  // The index counts from 0, so 1 is the second quarter, hence start=c(1990, 2) in the profile and
  // 1.5 as the first value in the CSV.
  d->sample_first = 1; // the sample starts in 1990:2
  ASSERT_EQ(write_vemzo_R_files("print(summary(vemzodata))", d, vemzo_opt('D') | vemzo_opt('I')),
            0);
  std::string prof;
  ASSERT_TRUE(read_text_file(vemzo_R_profile_path(), prof));
  EXPECT_NE(prof.find("frequency=4"), std::string::npos) << prof;
  EXPECT_NE(prof.find("start=c(1990, 2)"), std::string::npos) << prof;
  EXPECT_NE(prof.find("print(summary(vemzodata))\n"), std::string::npos) << prof;
  char *csvpath = vemzo_make_dotpath("Rdata.csv");
  std::string csv;
  ASSERT_TRUE(read_text_file(csvpath, csv));
  EXPECT_EQ(csv.substr(0, 3), "v1\n") << csv; // no label column for a ts object
  EXPECT_NE(csv.find("1.5\n"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("0.5\n"), std::string::npos) << csv; // outside the sample

  // as a data frame: labels become the row names
  ASSERT_EQ(write_vemzo_R_files(nullptr, d, vemzo_opt('D') | vemzo_opt('F')), 0);
  ASSERT_TRUE(read_text_file(vemzo_R_profile_path(), prof));
  EXPECT_NE(prof.find("row.names=1"), std::string::npos) << prof;
  EXPECT_EQ(prof.find("ts("), std::string::npos) << prof;

  delete_vemzo_R_files();
  EXPECT_FALSE(g_file_test(vemzo_R_profile_path(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(csvpath, G_FILE_TEST_EXISTS));
  g_free(csvpath);

  // nothing to send
  Dataset *empty = datainfo_new();
  // Without data the call fails with E_NODATA instead of writing files that hold nothing.
  EXPECT_EQ(write_vemzo_R_files(nullptr, empty, vemzo_opt('D')), E_NODATA);
  vemzo_error_clear();
  destroy_dataset(empty);
  destroy_dataset(d);
}

TEST(RFiles, BatchRunsThroughRscriptWithoutAShell) {
  // A stand-in Rscript that prints its arguments and the script it was given.
  std::string bin = make_test_dir("rbin");
  std::string fake = bin + "/Rscript";
  ASSERT_TRUE(write_text_file(fake, "#!/bin/sh\necho \"args: $1\"\ncat \"$2\"\n"
                                    "grep -q fail \"$2\" && { echo oops >&2; exit 1; }\nexit 0\n"));
  // The script can be run as a program only with its execute bits set.
  g_chmod(fake.c_str(), 0755);
  CorePaths p{};
  // No file named R exists in this folder. The run below works because Rscript is looked for
  // beside the configured R.
  g_strlcpy(p.rbinpath, (bin + "/R").c_str(), sizeof p.rbinpath);
  ASSERT_EQ(vemzo_set_paths(&p), 0);

  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(execute_R_buffer("x <- 1; y <- \"a;b $HOME\"", nullptr, vemzo_opt('G'), prn), 0)
      << vemzo_errmsg_get() << vemzo_print_get_buffer(prn);
  std::string out = vemzo_print_get_buffer(prn);
  EXPECT_NE(out.find("args: --vanilla"), std::string::npos) << out;
  // the commands reach R as written: no shell expanded them
  EXPECT_NE(out.find("y <- \"a;b $HOME\""), std::string::npos) << out;

  // Emptied so that "oops" can come only from the failing run.
  vemzo_print_reset_buffer(prn);
  EXPECT_EQ(execute_R_buffer("fail()", nullptr, 0, prn), E_EXTERNAL);
  EXPECT_NE(std::string(vemzo_print_get_buffer(prn)).find("oops"), std::string::npos);
  vemzo_error_clear();

  // no R configured and none on PATH: a missing program
  CorePaths none{};
  vemzo_set_paths(&none);
  char *old_path = g_strdup(g_getenv("PATH"));
  g_setenv("PATH", bin.c_str(), TRUE); // a PATH that holds no Rscript
  g_remove(fake.c_str());
  EXPECT_EQ(execute_R_buffer("1", nullptr, 0, prn), E_NOPROG);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("program missing"), std::string::npos);
  vemzo_error_clear();
  g_setenv("PATH", old_path, TRUE);
  g_free(old_path);
  vemzo_print_destroy(prn);
  delete_vemzo_R_files();
}

TEST(Languages, DisplayedNumbersFollowTheLocaleOnlyWhenAsked) {
  char *old_all = g_strdup(g_getenv("LC_ALL"));
  // Back to the C numbers and the LC_ALL the test found.
  auto restore = [old_all] {
    setlocale(LC_NUMERIC, "C");
    if (old_all != nullptr) {
      g_setenv("LC_ALL", old_all, TRUE);
    } else {
      g_unsetenv("LC_ALL");
    }
    // The saved copy is freed here, so the lambda may run only once: either before FAIL(), which
    // leaves the test, or at the end.
    g_free(old_all);
  };
  // LC_ALL overrides the other locale variables, so setlocale() with an empty name picks German
  // numbers whatever the machine uses.
  g_setenv("LC_ALL", "de_DE.UTF-8", TRUE);
  if (setlocale(LC_NUMERIC, "") == nullptr) {
    restore();
    FAIL() << "the de_DE.UTF-8 locale is missing (tools/install-deps.sh generates it)";
  }
  // A comma needs both lcnumeric 1 and a language that uses it. Language 0 follows the
  // environment, here German, while English keeps the point although LC_ALL is German.
  struct Case {
    int langid, lcnumeric;
    const char *shown;
  } cases[] = {{10, 1, "1,5"}, {0, 1, "1,5"}, {10, 0, "1.5"}, {VEMZO_LANG_ENGLISH, 1, "1.5"}};
  for (const Case &c : cases) {
    set_lcnumeric(c.langid, c.lcnumeric);
    char buf[16];
    // "%g" takes its decimal sign from the current LC_NUMERIC, so the buffer shows what
    // set_lcnumeric() really changed.
    snprintf(buf, sizeof buf, "%g", 1.5);
    EXPECT_STREQ(buf, c.shown) << c.langid << "/" << c.lcnumeric;
  }
  restore();
}
