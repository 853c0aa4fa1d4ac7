// .vmdb files read into mapped pages: the files written here align their
// stored columns and still read with plain libzip, older unaligned files are
// copied, the series stay whole when the file changes under them, and every
// way of replacing or freeing series storage lets the mapping go.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "libvemzo/dataset/series_store.h"
#include "tests/support/test_support.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/sample.h"
#include "vemzo/vmdfile.h"

namespace {

constexpr int NOBS = 10000; // 80 kB a column: enough to be mapped
constexpr int NSERIES = 4;

double value_at(int v, int t) {
  return (t % 101 == 0) ? NAN : std::sin(v * 1000.0 + t) * 1e3 + v;
}

Dataset *sample_dataset() {
  Dataset *d = create_new_dataset(NSERIES + 1, NOBS, 0);
  for (int v = 1; v <= NSERIES; v++) {
    snprintf(d->series_names[v], VNAMELEN, "s%d", v);
    dataset_series_name_changed(d, v);
    for (int t = 0; t < NOBS; t++) {
      d->values[v][t] = value_at(v, t);
    }
  }
  return d;
}

bool same_bits(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : memcmp(&a, &b, sizeof a) == 0;
}

// Series and observations that differ between a and b, bit for bit.
int differences(const Dataset *a, const Dataset *b) {
  if (a->series_count != b->series_count || a->obs_count != b->obs_count) {
    return -1;
  }
  int diffs = 0;
  for (int v = 0; v < a->series_count; v++) {
    diffs += strcmp(a->series_names[v], b->series_names[v]) != 0;
    for (int t = 0; t < a->obs_count; t++) {
      diffs += !same_bits(a->values[v][t], b->values[v][t]);
    }
  }
  return diffs;
}

uint32_t le(const std::string &b, size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; i--) {
    x = (x << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  }
  return x;
}

// Where each entry's bytes begin, walking the local headers from the start.
std::map<std::string, size_t> data_offsets(const std::string &bytes) {
  std::map<std::string, size_t> out;
  size_t pos = 0;
  while (pos + 30 <= bytes.size() && le(bytes, pos, 4) == 0x04034b50) {
    size_t nlen = le(bytes, pos + 26, 2), xlen = le(bytes, pos + 28, 2);
    size_t data = pos + 30 + nlen + xlen;
    out[bytes.substr(pos + 30, nlen)] = data;
    pos = data + le(bytes, pos + 18, 4);
  }
  return out;
}

// Whether the process has pages of path mapped.
bool file_is_mapped(const std::string &path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0) {
      return true;
    }
  }
  return false;
}

std::string written_file(const std::string &stem, const Dataset *d) {
  std::string path = make_test_dir(stem) + "/data.vmdb";
  EXPECT_EQ(vemzo_write_vmdb(path.c_str(), nullptr, d, 0, 0), 0) << vemzo_errmsg_get();
  return path;
}

Dataset *read_back(const std::string &path) {
  int err = 0;
  Dataset *d = vemzo_read_native(path.c_str(), 0, nullptr, &err);
  EXPECT_NE(d, nullptr) << vemzo_errmsg_get();
  return d;
}

TEST(VmdbMapped, WrittenColumnsAreAlignedAndReadByPlainLibzip) {
  vemzo::DatasetPtr d(sample_dataset());
  std::string path = written_file("vmdbalign", d.get());
  std::string bytes;
  ASSERT_TRUE(read_text_file(path, bytes));
  std::map<std::string, size_t> offs = data_offsets(bytes);
  ASSERT_EQ(offs.count("header.xml"), 1u);
  int zerr = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  ASSERT_NE(za, nullptr) << zerr;
  for (int v = 1; v <= NSERIES; v++) {
    std::string entry = "series/" + std::to_string(v) + ".bin";
    SCOPED_TRACE(entry);
    ASSERT_EQ(offs.count(entry), 1u);
    EXPECT_EQ(offs[entry] % 64, 0u);
    std::vector<double> x(NOBS);
    zip_file_t *zf = zip_fopen(za, entry.c_str(), 0);
    ASSERT_NE(zf, nullptr);
    EXPECT_EQ(zip_fread(zf, x.data(), sizeof(double) * NOBS),
              static_cast<zip_int64_t>(sizeof(double) * NOBS));
    zip_fclose(zf);
    int diffs = 0;
    for (int t = 0; t < NOBS; t++) {
      diffs += !same_bits(x[t], value_at(v, t));
    }
    EXPECT_EQ(diffs, 0);
  }
  zip_discard(za);

  vemzo::DatasetPtr back(read_back(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(differences(back.get(), d.get()), 0);
  for (int v = 1; v <= NSERIES; v++) {
    EXPECT_TRUE(series_values_mapped(back->values[v])) << v;
  }
  // Writing into a series copies its page: the file keeps its bytes.
  back->values[2][17] = 12345;
  vemzo::DatasetPtr again(read_back(path));
  ASSERT_TRUE(again);
  EXPECT_EQ(differences(again.get(), d.get()), 0);
}

// A file laid out as before the columns were aligned (no padding fields):
// its columns are copied, with the same values.
TEST(VmdbMapped, FilesWithUnalignedColumnsAreCopied) {
  vemzo::DatasetPtr d(sample_dataset());
  std::string aligned = written_file("vmdbold", d.get());
  int zerr = 0;
  zip_t *in = zip_open(aligned.c_str(), ZIP_RDONLY, &zerr);
  ASSERT_NE(in, nullptr);
  std::string path = aligned.substr(0, aligned.size() - 5) + "-old.vmdb";
  zip_t *out = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  ASSERT_NE(out, nullptr);
  std::vector<std::vector<char>> keep;
  for (zip_int64_t i = 0; i < zip_get_num_entries(in, 0); i++) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st), 0);
    keep.emplace_back(st.size);
    zip_file_t *zf = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
    ASSERT_EQ(zip_fread(zf, keep.back().data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(zf);
    zip_source_t *src = zip_source_buffer(out, keep.back().data(), st.size, 0);
    zip_int64_t idx = zip_file_add(out, st.name, src, 0);
    ASSERT_GE(idx, 0);
    zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(out), 0);
  zip_discard(in);
  std::string bytes;
  ASSERT_TRUE(read_text_file(path, bytes));
  bool unaligned = false;
  for (const auto &[name, off] : data_offsets(bytes)) {
    unaligned = unaligned || (name.starts_with("series/") && off % 8 != 0);
  }
  ASSERT_TRUE(unaligned);
  vemzo::DatasetPtr back(read_back(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(differences(back.get(), d.get()), 0);
  EXPECT_FALSE(series_values_mapped(back->values[1]));
  EXPECT_FALSE(file_is_mapped(path));
}

// A thread that blocks the lease-break signal could not answer a break in
// time: its reads copy the columns.
TEST(VmdbMapped, AReadWhereTheLeaseSignalIsBlockedCopies) {
  vemzo::DatasetPtr d(sample_dataset());
  std::string path = written_file("vmdbsigio", d.get());
  sigset_t io, old;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &io, &old), 0);
  vemzo::DatasetPtr back(read_back(path));
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
  ASSERT_TRUE(back);
  EXPECT_FALSE(series_values_mapped(back->values[1]));
  EXPECT_EQ(differences(back.get(), d.get()), 0);
  vemzo::DatasetPtr mapped(read_back(path));
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(series_values_mapped(mapped->values[1]));
}

// Truncated or rewritten by another program or by this one: the series keep
// the values read (and a value changed since) instead of the program
// dying of SIGBUS or seeing the new bytes.
TEST(VmdbMapped, SeriesStayWholeWhenTheFileChangesUnderThem) {
  ASSERT_TRUE(have_program("truncate") && have_program("dd") && have_program("cp"));
  vemzo::DatasetPtr d(sample_dataset());
  struct Case {
    const char *what;
    std::function<bool(const std::string &, const Dataset *)> change;
    long size_after;
  };
  auto run = [](std::vector<std::string> argv) {
    ProgramRun r;
    return run_program(argv, r) && r.status == 0;
  };
  const Case cases[] = {
      {"truncated by another program",
       [&](const std::string &p, const Dataset *) {
         return run({"cp", "/dev/null", p});
       },
       0},
      // truncate opens without waiting (O_NONBLOCK): refused while the lease
      // is given up, it succeeds when tried again.
      {"truncated by a program that does not wait",
       [&](const std::string &p, const Dataset *) {
         return run({"truncate", "-s", "0", p}) || run({"truncate", "-s", "0", p});
       },
       0},
      {"overwritten in place by another program",
       [&](const std::string &p, const Dataset *) {
         return run({"dd", "if=/dev/zero", "of=" + p, "bs=4096", "count=100", "conv=notrunc",
                     "status=none"});
       },
       -1},
      {"truncated by this program",
       [](const std::string &p, const Dataset *) {
         int fd = open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         bool ok = fd >= 0 && write(fd, "x", 1) == 1;
         return close(fd) == 0 && ok;
       },
       1},
      // Saving renames a new file over the old one, whose pages stay mapped.
      {"saved over by this program",
       [](const std::string &p, const Dataset *x) {
         if (vemzo_write_vmdb(p.c_str(), nullptr, x, 0, 0) != 0) {
           return false;
         }
         vemzo::DatasetPtr saved(read_back(p));
         return saved != nullptr && differences(saved.get(), x) == 0;
       },
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = written_file("vmdbchange", d.get());
    vemzo::DatasetPtr back(read_back(path));
    ASSERT_TRUE(back);
    ASSERT_TRUE(series_values_mapped(back->values[3]));
    ASSERT_TRUE(file_is_mapped(path));
    back->values[3][NOBS - 1] = -1;
    vemzo::DatasetPtr want(dataset_copy(back.get()));
    ASSERT_TRUE(c.change(path, back.get()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (c.size_after >= 0) {
      EXPECT_EQ(st.st_size, c.size_after);
    }
    EXPECT_FALSE(file_is_mapped(path));
    EXPECT_EQ(differences(back.get(), want.get()), 0);
    back->values[1][0] = 3; // still writable
    EXPECT_EQ(back->values[1][0], 3);
  }
}

// Each operation that reallocates, moves or frees series gives on the mapped
// dataset what it gives on a plain copy, and the file is let go with the
// last series.
TEST(VmdbMapped, EveryWayOfReplacingSeriesLetsTheMappingGo) {
  vemzo::DatasetPtr d(sample_dataset());
  std::string path = written_file("vmdbops", d.get());
  struct Case {
    const char *what;
    std::function<int(vemzo::DatasetPtr &)> op;
  };
  static char mask[NOBS];
  for (int t = 0; t < NOBS; t++) {
    mask[t] = t % 3 != 0;
  }
  const Case cases[] = {
      {"drop a series", [](vemzo::DatasetPtr &x) { return dataset_drop_variable(x.get(), 2); }},
      {"sort",
       [](vemzo::DatasetPtr &x) {
         int list[] = {1, 3};
         return dataset_sort_by(x.get(), list, 0);
       }},
      {"add observations",
       [](vemzo::DatasetPtr &x) { return dataset_add_observations(x.get(), 5, 0); }},
      {"shrink to the sample",
       [](vemzo::DatasetPtr &x) {
         x->sample_first = 100;
         x->sample_last = 5000;
         return dataset_shrink_obs_range(x.get());
       }},
      {"sub-sample, change, restore",
       [](vemzo::DatasetPtr &x) {
         int err = restrict_sample_from_mask(mask, x.get(), 0);
         if (!err) {
           x->values[1][0] = 7;
           err = restore_full_sample(x.get(), nullptr);
         }
         return err;
       }},
      {"sub-sample made permanent",
       [](vemzo::DatasetPtr &x) {
         int dropped = 0;
         int err = restrict_sample_from_mask(mask, x.get(), 0);
         return err ? err : perma_sample(x.get(), 0, nullptr, &dropped);
       }},
      {"resample and restore",
       [](vemzo::DatasetPtr &x) {
         int err = dataset_resample(x.get(), 500, 11);
         return err ? err : restore_full_sample(x.get(), nullptr);
       }},
      {"replace a series",
       [](vemzo::DatasetPtr &x) {
         auto *fresh = static_cast<double *>(g_malloc(sizeof(double) * NOBS));
         std::fill(fresh, fresh + NOBS, 2.5);
         return dataset_replace_series(x.get(), 4, fresh, nullptr, 1);
       }},
      {"taken over by another record",
       [](vemzo::DatasetPtr &x) {
         vemzo::DatasetPtr y(datainfo_new());
         dataset_take_over(y.get(), x.get());
         x = std::move(y);
         return 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vemzo::DatasetPtr mapped(read_back(path));
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(series_values_mapped(mapped->values[1]));
    vemzo::DatasetPtr plain(dataset_copy(mapped.get()));
    ASSERT_FALSE(series_values_mapped(plain->values[1]));
    ASSERT_EQ(c.op(mapped), 0) << vemzo_errmsg_get();
    ASSERT_EQ(c.op(plain), 0) << vemzo_errmsg_get();
    EXPECT_EQ(differences(mapped.get(), plain.get()), 0);
    mapped.reset();
    EXPECT_FALSE(file_is_mapped(path));
  }
  // Series freed one by one: the file stays mapped until the last goes.
  vemzo::DatasetPtr mapped(read_back(path));
  ASSERT_TRUE(mapped);
  for (int k = NSERIES; k >= 1; k--) {
    EXPECT_TRUE(file_is_mapped(path)) << k;
    ASSERT_EQ(dataset_drop_variable(mapped.get(), k), 0);
  }
  EXPECT_FALSE(file_is_mapped(path));
}

// Mapped files are held in a table of 64: reads beyond it copy, and the
// table's places come back when the datasets go, however many reads come.
TEST(VmdbMapped, ReadsBeyondTheMappedFilesAtOnceCopy) {
  vemzo::DatasetPtr d(sample_dataset());
  std::string path = written_file("vmdbmany", d.get());
  std::vector<vemzo::DatasetPtr> open;
  int mapped = 0;
  for (int i = 0; i < 70; i++) {
    open.emplace_back(read_back(path));
    ASSERT_TRUE(open.back());
    mapped += series_values_mapped(open.back()->values[1]);
  }
  EXPECT_EQ(mapped, 64);
  EXPECT_EQ(differences(open.back().get(), d.get()), 0);
  EXPECT_EQ(differences(open.front().get(), d.get()), 0);
  open.clear();
  EXPECT_FALSE(file_is_mapped(path));
  for (int i = 0; i < 200; i++) {
    vemzo::DatasetPtr back(read_back(path));
    ASSERT_TRUE(back && series_values_mapped(back->values[1])) << "read " << i;
  }
}

} // namespace
