// Native data files of hostile or unusual size: what one element may hold,
// declarations, compressed files that inflate past their caps, vmdb headers
// and columns that declare more than they hold, and many series.
#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "libvemzo/dataset/dataset_internal.h"
#include "tests/libvemzo/child_run.h"
#include "tests/support/repeated.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/vmdfile.h"

namespace {

// A null message becomes an empty string, because building a std::string from a null pointer is
// undefined; callers can then search or print the result directly.
std::string pending_message() {
  const char *m = vemzo_errmsg_get();
  return m != nullptr ? m : "";
}

// The counts declared here match what vmd_doc writes: one variable and one observation.
// write_gz_bomb reuses the tag but writes neither, so its document has to be refused before those
// counts matter.
const char *ROOT = "<vemzo-data version=\"1\" format=\"vmd\" n=\"1\" series=\"1\" frequency=\"1\" "
                   "structure=\"cross-section\" start=\"1\" markers=\"none\">";

// A one-series document; `var` is the variable element, `before` comes
// before the root element, `desc` is the description's content.
std::string vmd_doc(const std::string &var, const std::string &desc = "",
                    const std::string &before = "") {
  // The pieces are joined without escaping, so a case can pass raw markup such as an entity
  // reference or unclosed tags. `before` follows the XML declaration, since XML allows nothing
  // ahead of that.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + before + ROOT;
  if (!desc.empty()) {
    s += "<description>" + desc + "</description>";
  }
  s += "<variables count=\"1\">" + var + "</variables>";
  s += "<observations count=\"1\" labels=\"false\"><obs>1.5</obs></observations></vemzo-data>\n";
  return s;
}

// Each attribute gets its own name, because a repeated one would make the element malformed and
// could hide the limit under test. With k = 2 the tag holds three attributes: name, a0 and a1.
std::string many_attributes(size_t k) {
  std::string s = "<variable name=\"x\"";
  for (size_t i = 0; i < k; i++) {
    s += " a" + std::to_string(i) + "=\"1\"";
  }
  return s + "/>";
}

struct HostileDoc {
  const char *what;
  std::string text;
  const char *message;
};

TEST(NativeBounds, EachElementIsCappedAndDeclarationsAreRefused) {
  // Sizes are picked so that one limit answers each case. 2u << 20 is 2 MiB, twice the 1 MiB cap.
  // The hyphen comment holds exactly 1 MiB, so its content does not exceed the length cap and the
  // "--" rule has to refuse it. The 100000 <d> tags are never closed, so the depth check must act
  // before the mismatched </description> is reached.
  const HostileDoc docs[] = {
      {"a 2 MiB label",
       vmd_doc("<variable name=\"x\" label=\"" + std::string(2u << 20, 'L') + "\"/>"),
       "refused: a tag is longer than 1 MiB"},
      {"200,000 attributes on one element", vmd_doc(many_attributes(200000)),
       "refused: an element has more than 64 attributes"},
      {"deep nesting inside the description",
       vmd_doc("<variable name=\"x\"/>", repeated("<d>", 100000)),
       "refused: elements are nested more than 16 deep"},
      {"an internal entity",
       vmd_doc("<variable name=\"x\" label=\"&e;\"/>", "",
               "<!DOCTYPE vemzo-data [<!ENTITY e \"expanded\">]>\n"),
       "refused: document type declarations and entity declarations are not allowed"},
      {"a long comment",
       vmd_doc("<variable name=\"x\"/>", "<!--" + std::string(2u << 20, 'c') + "-->"),
       "refused: a comment is longer than 1 MiB"},
      {"a comment of double hyphens",
       vmd_doc("<variable name=\"x\"/>", "<!--" + std::string(1u << 20, '-') + "-->"),
       "refused: a comment holds \"--\""},
  };
  std::string dir = make_test_dir("vmdhostile");
  for (const auto &h : docs) {
    std::string path = dir + "/hostile.vmd";
    ASSERT_TRUE(write_text_file(path, h.text));
    int err = 0;
    Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    EXPECT_EQ(d, nullptr) << h.what;
    // EXPECT_EQ does not stop the test, so a dataset returned against expectation is still freed
    // here.
    destroy_dataset(d);
    EXPECT_EQ(err, E_DATA) << h.what;
    std::string m = pending_message();
    // Joining the file name and the reason in one search also checks that the reason directly
    // follows the name.
    EXPECT_NE(m.find("hostile.vmd: " + std::string(h.message)), std::string::npos)
        << h.what << ": " << m;
  }
  // Just under the caps is an ordinary file.
  std::string path = dir + "/fine.vmd";
  // 1,000,000 letters leave 48,576 bytes of the 1 MiB tag cap for the rest of the tag. Ten <d>
  // elements inside the root and the description make 12 levels, below the limit of 16.
  ASSERT_TRUE(write_text_file(
      path, vmd_doc("<variable name=\"x\" label=\"" + std::string(1000000, 'L') + "\"/>",
                    repeated("<d>", 10) + "text" + repeated("</d>", 10))));
  int err = 0;
  Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
  ASSERT_NE(d, nullptr) << pending_message();
  // The full length must come back, which shows that a long label is not cut on reading.
  EXPECT_EQ(std::string(series_get_label(d, 1)).size(), 1000000u);
  EXPECT_EQ(d->values[1][0], 1.5);
  destroy_dataset(d);
}

// gzip of a document whose description is `mb` MiB of text.
std::string write_gz_bomb(const std::string &path, int mb) {
  // Level 9 on a run of one letter shrinks the text about a thousandfold, so 200 MiB takes only
  // some 200 KB on disk.
  gzFile gz = gzopen(path.c_str(), "wb9");
  EXPECT_NE(gz, nullptr);
  std::string head = std::string("<?xml version=\"1.0\"?>\n") + ROOT + "<description>";
  gzwrite(gz, head.data(), static_cast<unsigned>(head.size()));
  // One 1 MiB buffer is written `mb` times, so the test never holds the whole text itself.
  std::string chunk(1 << 20, 'z');
  for (int i = 0; i < mb; i++) {
    gzwrite(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
  }
  gzputs(gz, "</description></vemzo-data>\n");
  gzclose(gz);
  return path;
}

TEST(NativeBounds, ACompressedFileStopsInflatingAtTheCap) {
  std::string path = write_gz_bomb(make_test_dir("vmdbomb") + "/bomb.vmd", 200);
  // True only for the expected refusal, so the same check can serve in this process and as the
  // exit status of a child.
  auto read = [&]() {
    int err = 0;
    Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    destroy_dataset(d);
    std::string m = pending_message();
    return d == nullptr && err == E_DATA &&
           m.find("bomb.vmd: refused: an element holds more than 64 MiB of text") !=
               std::string::npos;
  };
  EXPECT_TRUE(read()) << pending_message();
  if (!memory_checks_possible) {
    GTEST_SKIP() << "peak memory is not measured under the sanitizers";
  }
  // A child that does nothing gives the baseline peak; subtracting it leaves the memory that the
  // read itself added.
  ChildResult base = run_in_child([] { return 0; });
  ChildResult r = run_in_child([&] { return read() ? 0 : 1; });
  // Without this check, a child that failed early would use little memory and pass the limit
  // below.
  ASSERT_EQ(r.status, 0);
  // The refused text is held once by the XML parser, never inflated whole.
  EXPECT_LT((r.peak_kb - base.peak_kb) / 1024, 200);
}

TEST(NativeBounds, ManySeriesReadWithoutScanningTheNames) {
  const int k = 30000;
  // Index 0 is not filled by the loop, so k series need k + 1 places.
  Dataset *src = create_new_dataset(k + 1, 3, 0);
  ASSERT_NE(src, nullptr);
  for (int v = 1; v <= k; v++) {
    snprintf(src->series_names[v], VNAMELEN, "s%d", v);
    for (int t = 0; t < 3; t++) {
      // Quarters are exact in binary, so the value read back can be compared with ==: for v =
      // 30000 and t = 2 it is 30000.5.
      src->values[v][t] = v + 0.25 * t;
    }
  }
  // The names were written in place, so the change must be announced before lookups rely on them.
  // One call with -1 covers the whole batch.
  dataset_series_name_changed(src, -1);
  std::string dir = make_test_dir("vmdwide");
  for (const char *file : {"/wide.vmd", "/wide.vmdb"}) {
    std::string path = dir + file;
    int werr = std::string(file).ends_with(".vmdb")
                   ? vemzo_write_vmdb(path.c_str(), nullptr, src, 0, 1)
                   : vemzo_write_vmd(path.c_str(), nullptr, src, 0, 0);
    ASSERT_EQ(werr, 0) << pending_message();
    // Taken after writing, so only comparisons made by the read count. The limit is 120,000, where
    // a scan per new name would need about 450 million.
    long long before = series_name_compare_count();
    int err = 0;
    Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << pending_message();
    EXPECT_LT(series_name_compare_count() - before, 4LL * k) << file;
    EXPECT_EQ(d->series_count, k + 1);
    EXPECT_EQ(current_series_index(d, "s12345"), 12345);
    EXPECT_EQ(d->values[k][2], k + 0.5);
    destroy_dataset(d);
  }
  destroy_dataset(src);
}

// ---- vmdb ---------------------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string vmdb_header(long long n, int series, const std::string &desc = "",
                        const std::string &before = "") {
  std::string s = "<?xml version=\"1.0\"?>\n" + before +
                  "<vemzo-data version=\"1\" format=\"vmdb\" n=\"" + std::to_string(n) +
                  "\" series=\"" + std::to_string(series) +
                  "\" frequency=\"1\" structure=\"cross-section\" start=\"1\" markers=\"none\">";
  if (!desc.empty()) {
    s += "<description>" + desc + "</description>";
  }
  s += "<variables count=\"" + std::to_string(series) + "\">";
  for (int i = 1; i <= series; i++) {
    s += "<variable name=\"v" + std::to_string(i) + "\"/>";
  }
  return s + "</variables></vemzo-data>\n";
}

TEST(NativeBounds, VmdbHeadersAndDeclaredSizesAreCheckedFirst) {
  std::string dir = make_test_dir("vmdbhostile");
  // Eight bytes are one double: a full column for n = 1, but far short of the 8000 bytes that n =
  // 1000 needs.
  std::string col(8, '\0');
  struct Case {
    const char *what;
    Entries entries;
    const char *message;
  } cases[] = {
      {"a declaration in the header",
       {{"header.xml", vmdb_header(1, 1, "", "<!DOCTYPE vemzo-data [<!ENTITY a \"b\">]>")},
        {"series/1.bin", col}},
       "header.xml: refused: document type declarations"},
      {"a header of 70 MiB text",
       {{"header.xml", vmdb_header(1, 1, std::string(70u << 20, 't'))}, {"series/1.bin", col}},
       "header.xml: refused: an element holds more than 64 MiB of text"},
      {"a column shorter than the header says",
       {{"header.xml", vmdb_header(1000, 1)}, {"series/1.bin", col}},
       "series/1.bin"},
  };
  for (const auto &c : cases) {
    std::string path = dir + "/hostile.vmdb";
    ASSERT_TRUE(make_zip(path, c.entries)) << c.what;
    int err = 0;
    Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
    EXPECT_EQ(d, nullptr) << c.what;
    destroy_dataset(d);
    EXPECT_NE(err, 0) << c.what;
    std::string m = pending_message();
    // File name and reason are searched separately, so the wording between them is left open.
    EXPECT_NE(m.find("hostile.vmdb"), std::string::npos) << c.what << ": " << m;
    EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
  }
}

TEST(NativeBounds, VmdbDeclaringMoreThanTheMemoryIsRefusedBeforeReading) {
  // 10^9 observations of 64 series: 512 GB, checked before any column.
  const long long n = 1000000000;
  const int series = 64;
  // Widening before the multiplication keeps the product from overflowing where long has 32 bits.
  long long mem = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (mem >= n * 8 * series) {
    GTEST_SKIP() << "this computer has more memory than the file declares";
  }
  std::string path = make_test_dir("vmdbhuge") + "/huge.vmdb";
  // The archive has no column entries, so E_ALLOC below shows that the size check ran before any
  // column was looked for.
  ASSERT_TRUE(make_zip(path, {{"header.xml", vmdb_header(n, series)}}));
  int err = 0;
  Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
  EXPECT_EQ(d, nullptr);
  destroy_dataset(d);
  EXPECT_EQ(err, E_ALLOC);
  // 10^9 * 8 * 64 bytes is 512,000,000,000; divided by 2^30 that gives 476.8.
  EXPECT_NE(pending_message().find("huge.vmdb: the header declares 476.8 GiB of data, more than "
                                   "this computer's memory"),
            std::string::npos)
      << pending_message();
}

} // namespace
