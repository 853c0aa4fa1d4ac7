// Where a dataset's series values live: g_malloc'd blocks, or the pages of a
// native binary data file mapped privately (copy on write), so that a large
// file's stored columns become series without being copied.
//
// Every series array of a dataset or of its full-sample stash is freed with
// series_values_free, whatever it came from; code that only reads or writes
// the values need not know the difference. A mapped file is held under a
// read lease: when another program opens it for writing or truncates it, the
// mapping is first replaced by a private copy at the same addresses, so the
// series stay whole. The other program waits for that copy (about a tenth
// of a second for 80 MB); a write made into the series by another thread
// while the copy is made may be lost.
#pragma once

#include <cstddef>
#include <cstdint>

// Frees a series array: its share of a mapped file (the mapping goes with
// its last series) or a g_malloc'd block. NULL is allowed.
void series_values_free(double *x);

// True when x points into a mapped file (for tests and the benchmark).
bool series_values_mapped(const double *x);

// A span of an open data file mapped for the series of one read. The reader
// builds it, checks the bytes, hands out pointers with series_at and calls
// commit; a mapping never committed is unmapped by the destructor.
class MappedSeriesFile {
public:
  // Maps len bytes from file offset off (any offset) of the regular file
  // open read-only as fd (the mapping keeps a duplicate of it) and takes the
  // read lease. ok() is false
  // (and nothing is held) when the file cannot be mapped or leased here:
  // not the user's own file, a file system without leases, a network or
  // removable disk (pages dropped from memory are read from the file again),
  // too many files mapped already. The caller then reads the bytes another
  // way.
  MappedSeriesFile(int fd, uint64_t off, uint64_t len);
  ~MappedSeriesFile();
  MappedSeriesFile(const MappedSeriesFile &) = delete;
  MappedSeriesFile &operator=(const MappedSeriesFile &) = delete;

  bool ok() const { return slot_ >= 0; }
  // The bytes at file offset at (off <= at, within the span).
  const unsigned char *bytes_at(uint64_t at) const;
  // The series whose values begin at file offset at, which must be a
  // multiple of alignof(double) inside the span. Only after commit may the
  // pointer be given to a dataset; it is then freed by series_values_free.
  double *series_at(uint64_t at);
  // Counts the series handed out as the mapping's owners: the mapping stays
  // until the last of them is freed. With none, it is unmapped now.
  void commit();

private:
  int slot_ = -1;
  uint64_t start_ = 0; // file offset of the mapping's first byte
  unsigned char *base_ = nullptr;
  size_t handed_ = 0;
};
