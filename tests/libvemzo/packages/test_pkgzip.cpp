// The zip form of a package and the unzipper for zips from outside: a
// package folder zipped and unpacked file for file, hostile zips refused
// with nothing written anywhere, and an earlier folder replaced only by a
// complete one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/print.h"
#include "vemzo/session_files.h"

namespace {

// Every path below dir, sorted, folders with a trailing '/'.
std::vector<std::string> tree(const std::string &dir, const std::string &rel = "") {
  // rel grows with each recursive call while dir stays the same, so the paths come out relative to
  // dir at every depth. A folder's contents follow directly after the folder itself.
  std::vector<std::string> out;
  for (const std::string &n : listing(rel.empty() ? dir : dir + "/" + rel)) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is listed as a bare name and
    // never entered. That is how a result of "pkg/" tells a real folder from a link called "pkg".
    if (lstat((dir + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.push_back(r + "/");
      std::vector<std::string> sub = tree(dir, r);
      out.insert(out.end(), sub.begin(), sub.end());
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// The member names of a zip, in order.
std::vector<std::string> members(const std::string &path) {
  std::vector<std::string> out;
  int zerr = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &zerr);
  // A zip that cannot be opened gives an empty list, so the caller's comparison fails with a
  // readable difference instead of a crash.
  if (z == nullptr)
    return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); i++)
    out.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
  // zip_discard frees the handle without writing anything back to the archive.
  zip_discard(z);
  return out;
}

std::string text_of(const std::string &path) {
  std::string s;
  // The marker makes an absent file differ from an empty one in the comparisons. Two absent files
  // would compare equal, so a check of one file against another also needs proof that the file
  // exists.
  return read_text_file(path, s) ? s : "<missing>";
}

// A package folder as its author keeps it: the package, PDF help in doc/,
// a data file in a sub-folder and an examples folder.
std::string make_package_folder(const std::string &stem) {
  // Only the outer test directory takes its name from stem. The package folder is called tsfilter
  // in each case, which is the top folder name the member lists expect.
  std::string dir = make_test_dir(stem) + "/tsfilter";
  EXPECT_EQ(g_mkdir_with_parents((dir + "/doc").c_str(), 0755), 0);
  EXPECT_EQ(g_mkdir_with_parents((dir + "/data").c_str(), 0755), 0);
  EXPECT_EQ(g_mkdir_with_parents((dir + "/examples/more").c_str(), 0755), 0);
  EXPECT_TRUE(write_text_file(dir + "/tsfilter.vpk", "<vemzo-functions/>\n"));
  std::string pdf = "%PDF-1.4\n";
  // 31 is odd, so i * 31 cut to a byte runs through all 256 values before it repeats, zero and
  // newline included. Copying that stops at a zero byte or converts line ends would therefore
  // change the file.
  for (int i = 0; i < 3000; i++)
    pdf.push_back(static_cast<char>(i * 31));
  EXPECT_TRUE(write_text_file(dir + "/doc/tsfilter.pdf", pdf));
  EXPECT_TRUE(write_text_file(dir + "/data/gdp.csv", "obs,gdp\n1,2.5\n"));
  EXPECT_TRUE(write_text_file(dir + "/examples/ex1.inp", "print 1\n"));
  EXPECT_TRUE(write_text_file(dir + "/examples/more/ex2.inp", "print 2\n"));
  return dir;
}

} // namespace

// The zip holds one folder named after the package with the package file,
// its PDF help beside it, the data files and the examples; unpacked again it
// gives the same bytes.
TEST(PackageZip, MadeFromAPackageFolderAndUnpackedFileForFile) {
  std::string dir = make_package_folder("zipmake");
  std::string dest = make_test_dir("zipdest") + "/tsfilter.zip";
  // The data file is named relative to the package's folder. The cast is there because the
  // parameter takes non-const strings.
  char *df[] = {const_cast<char *>("data/gdp.csv")};
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(package_make_zipfile((dir + "/tsfilter.vpk").c_str(), 1, df, 1, nullptr, dest.c_str(),
                                 vemzo_opt('G'), prn),
            0)
      << vemzo_errmsg_get();
  // The text is copied into a std::string here because the printer that owns the buffer is
  // destroyed on the next line.
  std::string report = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(report.find("<@ok>"), std::string::npos) << report;
  EXPECT_EQ(report.find("<@fail>"), std::string::npos) << report;
  // This is the order in which the members are stored, so the package file and its PDF come before
  // the sub-folders. The PDF has moved up from doc/, and no doc/ entry is made.
  EXPECT_EQ(members(dest),
            (std::vector<std::string>{
                "tsfilter/", "tsfilter/tsfilter.vpk", "tsfilter/tsfilter.pdf", "tsfilter/data/",
                "tsfilter/data/gdp.csv", "tsfilter/examples/", "tsfilter/examples/ex1.inp",
                "tsfilter/examples/more/", "tsfilter/examples/more/ex2.inp"}));

  std::string into = make_test_dir("zipinto");
  ASSERT_EQ(vemzo_unzip_into(dest.c_str(), into.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(tree(into),
            (std::vector<std::string>{"tsfilter/", "tsfilter/data/", "tsfilter/data/gdp.csv",
                                      "tsfilter/examples/", "tsfilter/examples/ex1.inp",
                                      "tsfilter/examples/more/", "tsfilter/examples/more/ex2.inp",
                                      "tsfilter/tsfilter.pdf", "tsfilter/tsfilter.vpk"}));
  // The two paths differ because zipping moved the PDF out of doc/. The tree check above has
  // already shown that the unpacked PDF exists, so this cannot pass by comparing two missing
  // files.
  EXPECT_EQ(text_of(into + "/tsfilter/tsfilter.pdf"), text_of(dir + "/doc/tsfilter.pdf"));
  EXPECT_EQ(text_of(into + "/tsfilter/data/gdp.csv"), "obs,gdp\n1,2.5\n");

  // without a destination the zip goes into the dot directory and its path
  // comes back
  char *zipname = nullptr;
  ASSERT_EQ(package_make_zipfile((dir + "/tsfilter.vpk").c_str(), 0, nullptr, 0, &zipname, nullptr,
                                 0, nullptr),
            0)
      << vemzo_errmsg_get();
  ASSERT_NE(zipname, nullptr);
  // The dot directory's path already ends in a separator, so the file name is appended directly.
  EXPECT_EQ(std::string(zipname), std::string(vemzo_dotdir()) + "tsfilter.zip");
  EXPECT_EQ(members(zipname),
            (std::vector<std::string>{"tsfilter/", "tsfilter/tsfilter.vpk", "tsfilter/examples/",
                                      "tsfilter/examples/ex1.inp", "tsfilter/examples/more/",
                                      "tsfilter/examples/more/ex2.inp"}))
      << "no PDF and no data file asked for this time";
  // The file has to be removed while its name is still valid. The string belongs to the caller and
  // is freed afterwards.
  g_remove(zipname);
  g_free(zipname);
}

// Whatever the zip would carry wrongly stops it before anything is written,
// and an old zip at the destination stays as it was.
TEST(PackageZip, RefusedWithTheReasonAndTheOldZipKept) {
  std::string dir = make_package_folder("zipbad");
  std::string vpk = dir + "/tsfilter.vpk";
  std::string destdir = make_test_dir("zipbaddest");
  std::string dest = destdir + "/out.zip";
  // The old content is plain text, not a real zip, so even a rewrite that produced a valid archive
  // would show up in the comparison.
  ASSERT_TRUE(write_text_file(dest, "old zip"));
  std::string secret = make_test_dir("secret") + "/key";
  ASSERT_TRUE(write_text_file(secret, "private"));
  ASSERT_EQ(symlink(secret.c_str(), (dir + "/data/link.csv").c_str()), 0);
  // This link sits in the examples folder for the whole table, yet the rows with a bad data file
  // expect E_FOPEN and not E_DATA. Data files must therefore be judged before the examples;
  // swapping those checks would change the errors seen here.
  ASSERT_EQ(symlink(secret.c_str(), (dir + "/examples/stolen").c_str()), 0);

  struct Row {
    const char *what;
    std::string vpk;
    int pdf;
    std::vector<std::string> files;
    OptionFlags opt;
    int err;
    const char *says;
  };
  std::vector<Row> rows = {
      {"missing data file", vpk, 0, {"data/none.csv"}, 0, E_FOPEN, "'data/none.csv'"},
      {"data file outside", vpk, 0, {"../secret/key"}, 0, E_FOPEN, "leads outside"},
      {"absolute data file", vpk, 0, {"/etc/passwd"}, 0, E_FOPEN, "absolute"},
      {"linked data file", vpk, 0, {"data/link.csv"}, 0, E_FOPEN, "not a plain file"},
      {"unknown option", vpk, 0, {}, vemzo_opt('X'), E_BADOPT, "only option"},
      {"bad package name", dir + "/data/gdp.csv", 0, {}, 0, E_INVARG, "package file's name"},
      {"link in the examples", vpk, 0, {}, 0, E_DATA, "plain files or folders"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The pointers borrow the strings held in rows, so rows must not change while the call runs.
    // With no files, the count passed is 0.
    std::vector<char *> df;
    for (const std::string &f : r.files)
      df.push_back(const_cast<char *>(f.c_str()));
    int err = package_make_zipfile(r.vpk.c_str(), r.pdf, df.data(), static_cast<int>(df.size()),
                                   nullptr, dest.c_str(), r.opt, nullptr);
    EXPECT_EQ(err, r.err) << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.says), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(text_of(dest), "old zip");
    vemzo_error_clear();
  }
  // A single entry shows that no half-written or temporary zip stays beside the destination after
  // the refusals.
  EXPECT_EQ(tree(destdir), std::vector<std::string>{"out.zip"});

  // PDF help asked for but not there; and nowhere to put the zip
  ASSERT_EQ(g_remove((dir + "/examples/stolen").c_str()), 0);
  ASSERT_EQ(g_remove((dir + "/doc/tsfilter.pdf").c_str()), 0);
  EXPECT_EQ(package_make_zipfile(vpk.c_str(), 1, nullptr, 0, nullptr, dest.c_str(), 0, nullptr),
            E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("PDF help"), std::string::npos);
  // Both the destination and the pointer for returning a path are null, so the caller could never
  // learn where the zip went.
  EXPECT_EQ(package_make_zipfile(vpk.c_str(), 0, nullptr, 0, nullptr, nullptr, 0, nullptr),
            E_INVARG);
  EXPECT_EQ(text_of(dest), "old zip");
}

// Each hostile zip is refused before anything is inflated: nothing appears
// in the destination, beside it or at the path it names.
TEST(UnzipInto, HostileZipsRefusedWithNothingWritten) {
  // The destination lies one level below base so that an escape would still be seen. For example,
  // pkg/../../evil taken from base/into resolves to base/evil, which the listing of base would
  // show.
  std::string base = make_test_dir("hostilezip");
  std::string into = base + "/into";
  ASSERT_EQ(g_mkdir(into.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(into + "/keep.txt", "kept"));
  std::string outside = base + "/evil";
  std::string absolute = base + "/abs-evil";
  using Parts = std::vector<std::pair<std::string, std::string>>;
  auto files = [](Parts parts) {
    // parts is captured by value because the returned function runs later, in the loop, when the
    // argument of files no longer exists.
    return [parts](const std::string &p) { return make_zip(p, parts); };
  };
  std::string bulk(200000, 'z');
  struct Row {
    const char *what;
    std::function<bool(const std::string &)> make;
    int err;
    const char *says;
  };
  std::vector<Row> rows = {
      {"../ entry", files({{"pkg/a.vpk", "x"}, {"pkg/../../evil", "x"}}), E_DATA,
       "leads outside its own folder"},
      {"top ../", files({{"../evil", "x"}}), E_DATA, "leads outside"},
      {"absolute path", files({{absolute, "x"}}), E_DATA, "is an absolute path"},
      {"backslash", files({{"pkg\\..\\..\\evil", "x"}}), E_DATA, "backslash"},
      {"symlink entry",
       [&](const std::string &p) {
         // A zip stores a symbolic link as a member whose data is the link's target and whose Unix
         // mode marks it as a link. Member 1 is the second entry, pkg/link; the mode can be set
         // only once the zip exists.
         return make_zip(p, {{"pkg/pkg.vpk", "x"}, {"pkg/link", outside}}) &&
                set_member_unix_mode(p, 1, S_IFLNK | 0777);
       },
       E_DATA, "is a symbolic link"},
      {"device entry",
       [&](const std::string &p) {
         return make_zip(p, {{"pkg/pkg.vpk", "x"}, {"pkg/dev", ""}}) &&
                set_member_unix_mode(p, 1, S_IFCHR | 0666);
       },
       E_DATA, "not a plain file or folder"},
      {"1 GB declared entry",
       [&](const std::string &p) {
         // Deflate expands by at most about 1032 to 1. Even 200000 compressed bytes could give
         // only some 206 million, well short of the declared 1073741824, so the claim can be
         // rejected from the sizes alone.
         return make_zip(p, {{"pkg/big", bulk}}) && patch_declared_size(p, 1u << 30);
       },
       E_DATA, "declares a size its compressed data cannot reach"},
      {"too many entries",
       [](const std::string &p) {
         Parts parts;
         // The loop includes 20000 itself, which gives the 20001 entries that the message must
         // name.
         for (int i = 0; i <= 20000; i++)
           parts.emplace_back("pkg/f" + std::to_string(i), "");
         return make_zip(p, parts);
       },
       E_LIMIT, "20001 entries"},
      {"two top folders", files({{"a/a.vpk", "x"}, {"b/b.vpk", "y"}}), E_DATA,
       "more than one top folder"},
      {"a loose file", files({{"evil", "x"}}), E_DATA, "where its own folder should be"},
      {"a hidden top folder", files({{".config/autostart", "x"}}), E_DATA,
       "not a plain folder name"},
      {"inflates beyond what it declares",
       [&](const std::string &p) {
         // Here the declared size is too small: 200000 bytes stand behind a claim of 1000. The
         // other size row overstates it, so the two rows cover both directions.
         return make_zip(p, {{"pkg/big", bulk}}) && patch_declared_size(p, 1000);
       },
       E_DATA, "inflates beyond its declared size"},
      {"not a zip", [](const std::string &p) { return write_text_file(p, "PK no"); }, E_DATA,
       "is not a zip file"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string zip = base + "/hostile.zip";
    // Each row starts without the previous row's zip. The result is ignored because there is
    // nothing to remove the first time.
    g_remove(zip.c_str());
    ASSERT_TRUE(r.make(zip));
    EXPECT_EQ(vemzo_unzip_into(zip.c_str(), into.c_str()), r.err) << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.says), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(tree(into), std::vector<std::string>{"keep.txt"});
    // Listing the parent as well catches files written beside the destination, including evil,
    // abs-evil and any leftover working folder.
    EXPECT_EQ(tree(base), (std::vector<std::string>{"hostile.zip", "into/", "into/keep.txt"}));
    // Clearing the message keeps a row from passing on text left by the one before.
    vemzo_error_clear();
  }
}

// A zip lands as its own folder; a folder of that name from before gives way
// only to a complete one, a link there is removed without touching its
// target, and a plain file there is left alone.
TEST(UnzipInto, ReplacesTheFolderOnlyWhenComplete) {
  std::string base = make_test_dir("unzipreplace");
  std::string into = base + "/into";
  ASSERT_EQ(g_mkdir_with_parents((into + "/pkg").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(into + "/pkg/old.txt", "old"));
  std::string zip = base + "/pkg.zip";
  ASSERT_TRUE(make_zip(zip, {{"pkg/pkg.vpk", "new"}, {"pkg/data/d.csv", "1,2\n"}}));
  ASSERT_EQ(vemzo_unzip_into(zip.c_str(), into.c_str()), 0) << vemzo_errmsg_get();
  // old.txt is gone, so the new folder replaces the old one and is not merged into it.
  EXPECT_EQ(tree(into),
            (std::vector<std::string>{"pkg/", "pkg/data/", "pkg/data/d.csv", "pkg/pkg.vpk"}));

  // a broken zip leaves the installed folder as it was
  std::string broken = base + "/broken.zip";
  std::string bulk(5000, 'q');
  ASSERT_TRUE(make_zip(broken, {{"pkg/pkg.vpk", "x"}, {"pkg/big", bulk}}));
  // A declared size of 1 is true for pkg.vpk, which holds one byte, and false for the 5000-byte
  // member.
  ASSERT_TRUE(patch_declared_size(broken, 1));
  EXPECT_NE(vemzo_unzip_into(broken.c_str(), into.c_str()), 0);
  // The broken zip carries "x" in this file, so "new" proves that the earlier install is still in
  // place.
  EXPECT_EQ(text_of(into + "/pkg/pkg.vpk"), "new");
  EXPECT_EQ(tree(into),
            (std::vector<std::string>{"pkg/", "pkg/data/", "pkg/data/d.csv", "pkg/pkg.vpk"}));

  std::string target = make_test_dir("linktarget");
  ASSERT_TRUE(write_text_file(target + "/precious", "keep me"));
  // The real folder must be deleted first, since symlink fails when the name is already taken.
  ASSERT_EQ(vemzo_deltree((into + "/pkg").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (into + "/pkg").c_str()), 0);
  ASSERT_EQ(vemzo_unzip_into(zip.c_str(), into.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(text_of(target + "/precious"), "keep me");
  // Had the files been unpacked through the link, pkg.vpk and data/ would appear in this listing.
  EXPECT_EQ(tree(target), std::vector<std::string>{"precious"});
  EXPECT_EQ(text_of(into + "/pkg/pkg.vpk"), "new");

  ASSERT_EQ(vemzo_deltree((into + "/pkg").c_str()), 0);
  ASSERT_TRUE(write_text_file(into + "/pkg", "a file of the user's"));
  // A folder or a link of that name gives way, but a plain file stops the install with E_EXISTS.
  EXPECT_EQ(vemzo_unzip_into(zip.c_str(), into.c_str()), E_EXISTS);
  EXPECT_EQ(text_of(into + "/pkg"), "a file of the user's");
  EXPECT_EQ(tree(into), std::vector<std::string>{"pkg"});

  // The destination folder must already exist; it is not created on demand.
  EXPECT_EQ(vemzo_unzip_into(zip.c_str(), (base + "/none").c_str()), E_FOPEN);
}

namespace {

// There is no field for a link's target, so link members are written with an empty one.
struct TarMember {
  std::string name;
  char type; // '0' file, '5' folder, '2' link...
  std::string data;
};

// A gzip-compressed ustar archive of the members, written as tar does.
bool make_tar_gz(const std::string &path, const std::vector<TarMember> &members,
                 bool break_checksum = false) {
  std::string tar;
  for (const TarMember &m : members) {
    std::string h(512, '\0');
    // The replaced length equals the inserted length, which keeps the header at exactly 512 bytes.
    // Names longer than 100 bytes are cut.
    h.replace(0, std::min<size_t>(m.name.size(), 100), m.name.substr(0, 100));
    snprintf(&h[100], 8, "%07o", 0644);
    snprintf(&h[108], 8, "%07o", 0);
    snprintf(&h[116], 8, "%07o", 0);
    // Numbers are stored as octal text ending in a zero byte. A size of 700 becomes 00000001274.
    snprintf(&h[124], 12, "%011o", static_cast<unsigned>(m.data.size()));
    snprintf(&h[136], 12, "%011o", 0);
    h[156] = m.type;
    memcpy(&h[257], "ustar", 6);
    memcpy(&h[263], "00", 2);
    // The tar checksum is taken with its own eight bytes counted as spaces. This must therefore
    // come after the other fields are filled in and before the sum.
    h.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : h)
      sum += c;
    // Adding 1 leaves the field well formed but wrong, so the checksum comparison is what has to
    // reject the header.
    snprintf(&h[148], 8, "%06o", sum + (break_checksum ? 1 : 0));
    h[155] = ' ';
    // Data is padded to whole 512-byte blocks. 700 bytes leave 188 in the second block and get 324
    // zeros; the outer modulo keeps an empty member from getting a whole block of padding.
    tar += h + m.data + std::string((512 - m.data.size() % 512) % 512, '\0');
  }
  // Two blocks of zeros mark the end of a tar archive.
  tar += std::string(1024, '\0');
  gzFile g = gzopen(path.c_str(), "wb");
  if (g == nullptr)
    return false;
  bool ok =
      gzwrite(g, tar.data(), static_cast<unsigned>(tar.size())) == static_cast<int>(tar.size());
  // gzclose stands first so that the file is closed even when the write failed, and because errors
  // in flushing the last data show up only there.
  return gzclose(g) == Z_OK && ok;
}

} // namespace

// A tar.gz collection unpacks beside itself, one folder per top folder, an
// earlier folder of that name replaced; hostile members refuse the whole
// archive and leave nothing behind.
TEST(FilesCollection, TarCollectionUnpackedBesideItselfAndHostileOnesRefused) {
  std::string base = make_test_dir("collection");
  std::string tgz = base + "/mydata.tar.gz";
  ASSERT_EQ(g_mkdir((base + "/survey").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(base + "/survey/old.csv", "old"));
  // Names with and without a leading "./" are mixed, and scripts/ has no entry of its own, so it
  // must be created for scripts/ex/. The 700-byte member spans two blocks, which exercises the
  // padding.
  ASSERT_TRUE(make_tar_gz(tgz, {{"./", '5', ""},
                                {"./survey/", '5', ""},
                                {"./survey/wages.csv", '0', "w,h\n10,40\n"},
                                {"./survey/descriptions", '0', std::string(700, 'd')},
                                {"scripts/ex/", '5', ""},
                                {"scripts/ex/ex1.inp", '0', "print 1\n"}}));
  ASSERT_EQ(unpack_files_collection(tgz.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(tree(base), (std::vector<std::string>{"mydata.tar.gz", "scripts/", "scripts/ex/",
                                                  "scripts/ex/ex1.inp", "survey/",
                                                  "survey/descriptions", "survey/wages.csv"}));
  EXPECT_EQ(text_of(base + "/survey/wages.csv"), "w,h\n10,40\n");
  EXPECT_EQ(text_of(base + "/survey/descriptions"), std::string(700, 'd'));

  std::string outside = make_test_dir("collout");
  struct Row {
    const char *what;
    std::vector<TarMember> members;
    bool bad_sum;
    const char *says;
  };
  std::vector<Row> rows = {
      {"../ entry", {{"survey/../../evil", '0', "x"}}, false, "leads outside"},
      {"absolute", {{outside + "/evil", '0', "x"}}, false, "absolute"},
      {"symlink", {{"survey/", '5', ""}, {"survey/link", '2', ""}}, false, "symbolic link"},
      {"hard link", {{"survey/hl", '1', ""}}, false, "hard link"},
      {"device", {{"survey/dev", '3', ""}}, false, "not a plain file or folder"},
      {"loose file", {{"evil.sh", '0', "x"}}, false, "where a folder should be"},
      {"hidden top", {{".config/x", '0', "x"}}, false, "not a plain folder name"},
      {"twice", {{"survey/a", '0', "1"}, {"survey/a", '0', "2"}}, false, "more than once"},
      {"damaged header", {{"survey/a", '0', "1"}}, true, "checksum"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string bad = base + "/bad.tgz";
    ASSERT_TRUE(make_tar_gz(bad, r.members, r.bad_sum));
    EXPECT_NE(unpack_files_collection(bad.c_str()), 0);
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.says), std::string::npos)
        << vemzo_errmsg_get();
    // Several rows name the survey folder that is already installed, so unpacking even part of one
    // could replace or remove this file.
    EXPECT_EQ(text_of(base + "/survey/wages.csv"), "w,h\n10,40\n");
    // The eight entries are the seven listed after the good unpack plus bad.tgz, which is removed
    // only at the end of the round.
    EXPECT_EQ(tree(base).size(), 8u) << "nothing added beside the collection";
    EXPECT_EQ(tree(outside), std::vector<std::string>{});
    g_remove(bad.c_str());
    vemzo_error_clear();
  }
  EXPECT_EQ(unpack_files_collection((base + "/x.rar").c_str()), E_INVARG);
}
