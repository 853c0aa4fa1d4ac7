// The dataset record: life cycle, series and their attributes, string
// tables, observations, markers and the markers and labels files.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <glib.h>
#include <sys/mman.h>

#include "libvemzo/dataset/dataset_internal.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/strings.h"

// Builds, changes and tears down an in-memory table of numeric series held in parallel arrays:
// values, series_names and series_info share one series number, and the replace, drop and renumber
// calls refuse series 0, the constant. Series are added through append_series_arrays and removed
// through drop_series_at, which keep those arrays, the full-sample stash and the name index in
// step. Name lookup goes through a cached index hung on the record, tested for freshness and
// rebuilt when stale. Changes in the number of observations prepare the new arrays before swapping
// them in. Teardown runs free_Z before clear_datainfo, because the latter resets the whole record
// only once values is null.
char vemzo_resampled_mask_marker = 0;

namespace {

// Marks a missing observation. NaN compares unequal to itself, so the code tests for it with
// std::isnan and not with ==.
constexpr double NADBL = std::numeric_limits<double>::quiet_NaN();

// Largest sizes the record accepts; beyond them sizes in int arithmetic
// could overflow.
constexpr int MAX_SERIES = 1 << 24;
constexpr long long MAX_CELLS = 1LL << 40;

// The common gate for series numbers: besides the range it requires series_info, so a caller that
// passes may index that array at once. It does not look at values, which callers that read data
// test themselves where they need to.
bool valid_v(const Dataset *dset, int v) {
  return dset != nullptr && v >= 0 && v < dset->series_count && dset->series_info != nullptr;
}

SeriesInfo *info_of(const Dataset *dset, int v) {
  return valid_v(dset, v) ? &dset->series_info[v] : nullptr;
}

// Stores a private copy, and turns both null and "" into a null pointer, so an unset attribute has
// one representation. Passing nullptr is how clear_datainfo releases a string and resets its
// field.
void set_string(char **dst, const char *s) {
  g_free(*dst);
  *dst = (s != nullptr && *s != '\0') ? g_strdup(s) : nullptr;
}

} // namespace

// ---- small helpers shared by the sources ------------------------------

int SeriesTable::add(const std::string &s) {
  auto it = codes.find(s);
  if (it != codes.end()) {
    return it->second;
  }
  // The capacity is noted before the push. If it differs afterwards, the vector has reallocated
  // and the pointers kept in ptrs may no longer be valid.
  const size_t cap = strs.capacity();
  strs.push_back(s);
  int code = static_cast<int>(strs.size());
  codes.emplace(s, code);
  // After the push ptrs should be exactly one entry short. Any other difference means it was out
  // of step before the call, so it is rebuilt in full as well.
  if (strs.capacity() != cap || ptrs.size() + 1 != strs.size()) {
    // The strings moved (a short string's text lives inside it): point anew.
    ptrs.clear();
    for (const auto &x : strs) {
      ptrs.push_back(x.c_str());
    }
  } else {
    // Only the new one: adding one string at a time stays linear.
    ptrs.push_back(strs.back().c_str());
  }
  return code;
}

// Returns 0 for an unknown string, which cannot be mistaken for a code since codes begin at 1.
int SeriesTable::code_of(const std::string &s) const {
  auto it = codes.find(s);
  return it == codes.end() ? 0 : it->second;
}

SeriesTable *series_table_copy(const SeriesTable *st) {
  if (st == nullptr) {
    return nullptr;
  }
  auto *c = new SeriesTable;
  // Adding the strings in their stored order gives them the same codes as in the source, so copied
  // observations keep their meaning.
  for (const auto &s : st->strs) {
    c->add(s);
  }
  return c;
}

void series_table_free(SeriesTable *st) {
  delete st;
}

// The start is rounded up and the end down to 2 MiB borders, so the advice covers whole huge pages
// inside the block. A block of 5 MiB starting at address 1 MiB gives the range 2 to 6 MiB. A small
// block can round to an empty or inverted range, and then b > a fails and nothing is requested.
// The result of madvise is ignored because it is a hint.
void advise_huge_pages(void *p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t huge = 2u << 20;
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (b > a) {
    (void)madvise(reinterpret_cast<void *>(a), b - a, MADV_HUGEPAGE);
  }
#else
  (void)p;
  (void)bytes;
#endif
}

// Returns null both for n below 1 and when memory runs out; dataset_allocate and
// dataset_add_series rule out the first case beforehand, so there null means an allocation
// failure.
double *alloc_series(int n, double fill) {
  if (n < 1) {
    return nullptr;
  }
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  auto *x = static_cast<double *>(g_try_malloc(bytes));
  if (x != nullptr) {
    // The advice comes before the fill, since the fill makes the first writes to the block and
    // those bring its pages into use.
    advise_huge_pages(x, bytes);
    std::fill(x, x + n, fill);
  }
  return x;
}

// Each marker is a zeroed buffer of the full OBSLEN bytes, not just of its text length, so markers
// can be rewritten in place and dataset_copy can copy OBSLEN bytes whatever the text.
char **alloc_markers(int n) {
  if (n < 1) {
    return nullptr;
  }
  auto **S = static_cast<char **>(g_try_malloc0(sizeof(char *) * static_cast<size_t>(n)));
  if (S == nullptr) {
    return nullptr;
  }
  for (int t = 0; t < n; t++) {
    S[t] = static_cast<char *>(g_try_malloc0(OBSLEN));
    if (S[t] == nullptr) {
      // Entry t failed, so exactly t strings exist. free_markers takes that count and releases the
      // pointer array too.
      free_markers(S, t);
      return nullptr;
    }
  }
  return S;
}

void free_markers(char **S, int n) {
  if (S == nullptr) {
    return;
  }
  for (int t = 0; t < n; t++) {
    g_free(S[t]);
  }
  g_free(S);
}

// Copies at most size - 1 bytes, leaving room for the terminator. The cut position comes from a
// UTF-8 helper rather than plain truncation, so that a multibyte character need not be split. A
// null source gives "", and a zero size writes nothing.
void copy_cut(char *dst, const char *s, size_t size) {
  if (size == 0) {
    return;
  }
  if (s == nullptr) {
    dst[0] = '\0';
    return;
  }
  size_t len = strlen(s);
  size_t k = vemzo_utf8_cut_length(s, len, size - 1);
  memcpy(dst, s, k);
  dst[k] = '\0';
}

// The buffer has VNAMELEN bytes even for a short or empty name, because renaming overwrites it in
// place without a new allocation. A buffer sized to the text would overflow on a longer name.
char *alloc_name(const char *s) {
  auto *p = static_cast<char *>(g_try_malloc0(VNAMELEN));
  if (p != nullptr) {
    copy_cut(p, s, VNAMELEN);
  }
  return p;
}

// Counts decimal digits by repeated division: 345 becomes 34, then 3, giving 3. Zero and negative
// values give 1, as the loop does not run.
int n_digits(int k) {
  int d = 1;
  while (k >= 10) {
    k /= 10;
    d++;
  }
  return d;
}

// Releases what the entry owns and zeroes it, leaving it like a newly added one. Unlike a free of
// the entry itself, this keeps the slot in the series_info array usable.
void series_info_clear(SeriesInfo *info) {
  g_free(info->label);
  g_free(info->display_name);
  series_table_free(info->string_table);
  memset(info, 0, sizeof *info);
}

// The struct assignment brings over the plain fields together with the source's pointers; the next
// three lines replace those pointers by copies, so clearing one entry cannot free memory of the
// other. The old contents of dst are not released, so dst must own nothing on entry.
void series_info_copy(SeriesInfo *dst, const SeriesInfo *src) {
  *dst = *src;
  dst->label = g_strdup(src->label);
  dst->display_name = g_strdup(src->display_name);
  dst->string_table = series_table_copy(src->string_table);
}

// The message is formatted on its own first and then passed as an argument with the file name in
// front, so a percent sign in the file name or in the finished message is not read as a format.
void set_file_error(const char *fname, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *msg = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  vemzo_errmsg_sprintf("%s: %s", fname != nullptr ? fname : "", msg);
  g_free(msg);
}

void stash_free(FullSampleStash *st) {
  if (st == nullptr) {
    return;
  }
  // An entry can be null: append_series_arrays pushes a null for a series created while the stash
  // exists, as it has no full-sample values.
  for (double *x : st->values) {
    series_values_free(x);
  }
  free_markers(st->obs_markers, st->obs_count);
  delete st;
}

// ---- the name index --------------------------------------------------------

namespace {

long long name_compares = 0;

// Creates the index on first use. With no memory for it the result is null, which
// current_series_index answers with a linear scan, so lookups still work.
SeriesNameIndex *name_index_of(const Dataset *dset) {
  if (dset->name_index == nullptr) {
    // The record is the caller's; the index is a cache hung on it.
    const_cast<Dataset *>(dset)->name_index = new (std::nothrow) SeriesNameIndex;
  }
  return dset->name_index;
}

// Besides the stale flag this compares the address of the name array and the series count recorded
// at the last update. Code that swaps the array or changes the count without a notice is thus
// detected; a name overwritten inside its buffer is not.
bool index_fresh(const Dataset *dset, const SeriesNameIndex *ix) {
  return !ix->stale && ix->names_seen == dset->series_names && ix->count_seen == dset->series_count;
}

void index_rebuild(const Dataset *dset, SeriesNameIndex *ix) {
  ix->ids.clear();
  // key_of remembers the name under which each series was indexed. The update needs it because, by
  // the time it runs, the buffer in series_names already holds the new name.
  ix->key_of.assign(static_cast<size_t>(std::max(0, dset->series_count)), std::string());
  ix->has_dups = false;
  for (int v = 0; v < dset->series_count; v++) {
    const char *nm = dset->series_names[v];
    if (nm == nullptr || *nm == '\0') {
      continue;
    }
    ix->key_of[v] = nm;
    // emplace keeps the entry already present, so with duplicate names the lowest series number
    // wins, the same answer scan_for_name gives.
    if (!ix->ids.emplace(ix->key_of[v], v).second) {
      ix->has_dups = true;
    }
  }
  ix->names_seen = dset->series_names;
  ix->count_seen = dset->series_count;
  ix->stale = false;
}

void index_mark_stale(Dataset *dset) {
  if (dset->name_index != nullptr) {
    dset->name_index->stale = true;
  }
}

// Series v now holds the name in series_names[v]; the rest of the index is
// as it was.
void real_index_update_one(Dataset *dset, int v) {
  SeriesNameIndex *ix = dset->name_index;
  if (ix == nullptr || !index_fresh(dset, ix) || v < 0 || v >= dset->series_count) {
    index_mark_stale(dset);
    return;
  }
  std::string &old = ix->key_of[v];
  if (!old.empty()) {
    auto it = ix->ids.find(old);
    if (it != ix->ids.end() && it->second == v) {
      ix->ids.erase(it);
      if (ix->has_dups) {
        // Another series may hold the old name too: find it afresh.
        ix->stale = true;
        return;
      }
    }
  }
  const char *nm = dset->series_names[v];
  old = nm != nullptr ? nm : "";
  if (!old.empty()) {
    auto [it, added] = ix->ids.emplace(old, v);
    if (!added) {
      ix->has_dups = true;
      // Keeps the rule that the lowest number wins. If series 5 is renamed to a name that series 3
      // holds, the entry stays 3; if series 2 takes that name, the entry becomes 2.
      it->second = std::min(it->second, v);
    }
  }
}

// An allocation failure may leave the index half updated. Marking it stale forces a rebuild at the
// next lookup, so the rename itself need not fail.
void index_update_one(Dataset *dset, int v) {
  try {
    real_index_update_one(dset, v);
  } catch (const std::bad_alloc &) {
    index_mark_stale(dset);
  }
}

int scan_for_name(const Dataset *dset, const char *name) {
  for (int v = 0; v < dset->series_count; v++) {
    name_compares++;
    if (dset->series_names[v] != nullptr && strcmp(dset->series_names[v], name) == 0) {
      return v;
    }
  }
  return -1;
}

} // namespace

void series_name_index_free(Dataset *dset) {
  delete dset->name_index;
  dset->name_index = nullptr;
}

long long series_name_compare_count() {
  return name_compares;
}

// To be called after a name buffer is written directly, as open_nulldata does. A negative v means
// that the change is not tied to one series and makes the whole index stale.
void dataset_series_name_changed(Dataset *dset, int v) {
  if (dset == nullptr) {
    return;
  }
  if (v < 0) {
    index_mark_stale(dset);
  } else {
    index_update_one(dset, v);
  }
}

// ---- life cycle ----------------------------------------------------------

void datainfo_init(Dataset *dset) {
  memset(dset, 0, sizeof *dset);
  dset->frequency = 1;
  dset->structure = DS_CROSS_SECTION;
  dset->start_number = 1;
  strcpy(dset->start_label, "1");
  dset->sample_last = -1;
}

Dataset *datainfo_new(void) {
  auto *dset = static_cast<Dataset *>(g_try_malloc0(sizeof(Dataset)));
  if (dset != nullptr) {
    datainfo_init(dset);
  }
  return dset;
}

void dataset_obs_info_default(Dataset *dset) {
  dset->frequency = 1;
  dset->structure = DS_CROSS_SECTION;
  dset->start_number = 1;
  strcpy(dset->start_label, "1");
  dset->sample_first = 0;
  // With no observations this gives -1, the same empty range that datainfo_init sets.
  dset->sample_last = dset->obs_count - 1;
  dataset_destroy_obs_markers(dset);
  dataset_update_end_label(dset);
}

// Fills a record that has no values yet; one with data is refused, since its arrays would be lost.
// Everything is built in local variables and attached at the end, so on failure the record is as
// it was. With nvar 3 the series are named const, v1 and v2, the first filled with 1 and the
// others with NaN.
int dataset_allocate(Dataset *dset, int nvar, int nobs, int markers) {
  // The product is formed in long long because it can exceed int: 100000 series of 100000
  // observations make 10^10 cells, which is still under the limit of 2^40.
  if (dset == nullptr || dset->values != nullptr || nvar < 1 || nobs < 1 || nvar > MAX_SERIES ||
      static_cast<long long>(nvar) * nobs > MAX_CELLS) {
    return E_DATA;
  }
  auto **Z = static_cast<double **>(g_try_malloc0(sizeof(double *) * nvar));
  auto **names = static_cast<char **>(g_try_malloc0(sizeof(char *) * nvar));
  auto *info = static_cast<SeriesInfo *>(g_try_malloc0(sizeof(SeriesInfo) * nvar));
  char **S = nullptr;
  bool ok = Z != nullptr && names != nullptr && info != nullptr;
  for (int v = 0; ok && v < nvar; v++) {
    Z[v] = alloc_series(nobs, v == 0 ? 1.0 : NADBL);
    if (v == 0) {
      names[v] = alloc_name("const");
    } else {
      char tmp[VNAMELEN];
      g_snprintf(tmp, sizeof tmp, "v%d", v);
      names[v] = alloc_name(tmp);
    }
    ok = Z[v] != nullptr && names[v] != nullptr;
  }
  if (ok && markers) {
    S = alloc_markers(nobs);
    ok = S != nullptr;
  }
  if (!ok) {
    for (int v = 0; v < nvar; v++) {
      // The pointer arrays were zeroed when allocated, so the entries the loop did not reach are
      // null and g_free accepts them.
      if (Z != nullptr) {
        g_free(Z[v]);
      }
      if (names != nullptr) {
        g_free(names[v]);
      }
    }
    g_free(Z);
    g_free(names);
    g_free(info);
    return E_ALLOC;
  }
  // An index left on the record would describe other names, so it goes before the new arrays are
  // attached.
  series_name_index_free(dset);
  dset->values = Z;
  dset->series_names = names;
  dset->series_info = info;
  dset->series_count = nvar;
  dset->obs_count = nobs;
  if (S != nullptr) {
    free_markers(dset->obs_markers, 0);
    dset->obs_markers = S;
    dset->marker_kind = MARKERS_PRESENT;
  }
  dset->sample_first = 0;
  dset->sample_last = nobs - 1;
  dataset_update_end_label(dset);
  return 0;
}

Dataset *create_new_dataset(int nvar, int nobs, int markers) {
  vemzo::DatasetPtr dset(datainfo_new());
  if (dset == nullptr) {
    return nullptr;
  }
  if (dataset_allocate(dset.get(), nvar, nobs, markers) != 0) {
    return nullptr;
  }
  // Until this point the smart pointer owns the record, which covers the failed allocation above.
  // release() passes it to the caller, who must destroy it.
  return dset.release();
}

// Replaces whatever the record held with the constant and one series counting 1 to n. The old data
// are given up before the new arrays are allocated, since dataset_allocate refuses a record that
// still has values; if that allocation fails, the former contents are gone.
int open_nulldata(Dataset *dset, int /*data_status*/, int n, OptionFlags /*opt*/,
                  PrintBuffer *prn) {
  if (dset == nullptr || n < 1) {
    vemzo_errmsg_set("The number of observations must be at least 1");
    return E_DATA;
  }
  if (dset->values != nullptr) {
    free_Z(dset);
  }
  clear_datainfo(dset, 0);
  int err = dataset_allocate(dset, 2, n, 0);
  if (err) {
    return err;
  }
  strcpy(dset->series_names[1], "index");
  // The name was written straight into its buffer, so the index must be told, or a lookup could
  // miss it.
  dataset_series_name_changed(dset, 1);
  for (int t = 0; t < n; t++) {
    dset->values[1][t] = t + 1;
  }
  series_set_label(dset, 1, "index variable");
  if (prn != nullptr) {
    pprintf(prn, "periodicity: 1, maxobs: %d\nobservations range: 1 to %d\n", n, n);
  }
  return 0;
}

// Releases the series side of the record and sets the count to 0, so a second call finds nothing
// to free. obs_count and the markers are left alone: clear_datainfo needs that count to free the
// marker strings.
void free_Z(Dataset *dset) {
  if (dset == nullptr) {
    return;
  }
  maybe_free_full_dataset(dset);
  for (int v = 0; v < dset->series_count; v++) {
    if (dset->values != nullptr) {
      series_values_free(dset->values[v]);
    }
    if (dset->series_names != nullptr) {
      g_free(dset->series_names[v]);
    }
    if (dset->series_info != nullptr) {
      series_info_clear(&dset->series_info[v]);
    }
  }
  g_free(dset->values);
  g_free(dset->series_names);
  g_free(dset->series_info);
  series_name_index_free(dset);
  dset->values = nullptr;
  dset->series_names = nullptr;
  dset->series_info = nullptr;
  dset->series_count = 0;
}

// Mode 1 stops after the stash, markers, description, sample restriction, map file and mask. Mode
// 0 goes on to the panel names and resets the calendar: fully by datainfo_init when there are no
// values, otherwise through the defaults, which keep the series and obs_count.
void clear_datainfo(Dataset *dset, int mode) {
  if (dset == nullptr) {
    return;
  }
  maybe_free_full_dataset(dset);
  dataset_destroy_obs_markers(dset);
  set_string(&dset->description, nullptr);
  set_string(&dset->sample_restriction, nullptr);
  set_string(&dset->map_file, nullptr);
  // RESAMPLED_MASK is a special pointer value, recognised by comparison, and not a mask to be
  // freed. It is therefore dropped without g_free.
  if (dset->subsample_mask != RESAMPLED_MASK) {
    g_free(dset->subsample_mask);
  }
  dset->subsample_mask = nullptr;
  if (mode == 1) {
    return;
  }
  set_string(&dset->panel_groups_name, nullptr);
  if (dset->values == nullptr) {
    // This zeroes the whole struct, so the strings, markers and mask had to be released above,
    // while their pointers were still known.
    datainfo_init(dset);
  } else {
    dset->panel_time_frequency = 0;
    dset->panel_time_start = 0;
    dataset_obs_info_default(dset);
  }
}

void destroy_dataset(Dataset *dset) {
  if (dset == nullptr) {
    return;
  }
  free_Z(dset);
  // With values null after free_Z, this takes the branch that resets the complete record.
  clear_datainfo(dset, 0);
  // Called while the address still belongs to this record; after g_free the same address could be
  // given to another one.
  sample_forget_dataset(dset);
  g_free(dset);
}

// Makes a deep copy of the series, attributes and markers. Nothing assigned in this body carries
// over the stash, the mask or the sample restriction. A failure anywhere destroys the partial copy
// and returns null.
Dataset *dataset_copy(const Dataset *src) {
  if (src == nullptr) {
    return nullptr;
  }
  Dataset *d = datainfo_new();
  if (d == nullptr) {
    return nullptr;
  }
  copy_calendar_fields(*d, *src);
  d->sample_first = src->sample_first;
  d->sample_last = src->sample_last;
  d->description = g_strdup(src->description);
  d->map_file = g_strdup(src->map_file);
  d->panel_groups_name = g_strdup(src->panel_groups_name);
  bool ok = true;
  if (src->values != nullptr && src->series_count > 0) {
    int nv = src->series_count;
    int n = src->obs_count;
    d->values = static_cast<double **>(g_try_malloc0(sizeof(double *) * nv));
    d->series_names = static_cast<char **>(g_try_malloc0(sizeof(char *) * nv));
    d->series_info = static_cast<SeriesInfo *>(g_try_malloc0(sizeof(SeriesInfo) * nv));
    ok = d->values != nullptr && d->series_names != nullptr && d->series_info != nullptr;
    if (ok) {
      // The count is set before the series are filled, so that destroy_dataset frees the ones
      // already made if a later allocation fails. Slots not reached are zeroed and hold nothing.
      d->series_count = nv;
      for (int v = 0; v < nv && ok; v++) {
        d->values[v] = n > 0 ? static_cast<double *>(g_try_malloc(sizeof(double) * n)) : nullptr;
        d->series_names[v] = alloc_name(src->series_names[v]);
        ok = (n == 0 || d->values[v] != nullptr) && d->series_names[v] != nullptr;
        if (ok) {
          if (n > 0) {
            memcpy(d->values[v], src->values[v], sizeof(double) * n);
          }
          series_info_copy(&d->series_info[v], &src->series_info[v]);
        }
      }
    }
  }
  if (ok && src->obs_markers != nullptr && src->marker_kind != MARKERS_NONE) {
    d->obs_markers = alloc_markers(src->obs_count);
    ok = d->obs_markers != nullptr;
    if (ok) {
      for (int t = 0; t < src->obs_count; t++) {
        memcpy(d->obs_markers[t], src->obs_markers[t], OBSLEN);
      }
      d->marker_kind = src->marker_kind;
    }
  }
  if (!ok) {
    destroy_dataset(d);
    return nullptr;
  }
  return d;
}

// Moves the contents instead of copying them. The struct assignment hands over the pointers,
// including the name index, which stays valid because the name array keeps its address. The source
// is then reset without freeing, or both records would own the same memory; its struct still
// belongs to the caller.
void dataset_take_over(Dataset *dst, Dataset *src) {
  if (dst == src) {
    return;
  }
  free_Z(dst);
  clear_datainfo(dst, 0);
  *dst = *src;
  datainfo_init(src);
}

int dataset_has_data(const Dataset *dset) {
  return dset != nullptr && dset->values != nullptr && dset->series_count > 0;
}

// ---- series --------------------------------------------------------------

namespace {

// Makes room for n more series (entries zeroed); series_count unchanged.
int grow_series_arrays(Dataset *dset, int n) {
  int nv = dset->series_count + n;
  if (nv > MAX_SERIES || static_cast<long long>(nv) * dset->obs_count > MAX_CELLS) {
    vemzo_errmsg_set("Too many series");
    return E_DATA;
  }
  // Series added one at a time (as importers do) must not copy the arrays
  // each time: they grow by half their length, and the index remembers it.
  SeriesNameIndex *ix = name_index_of(dset);
  // The slot count in the index applies only to the array it was recorded for. If values has since
  // been replaced, or there is no index, the arrays are taken to be exactly series_count long.
  bool known = ix != nullptr && ix->values_seen == dset->values && dset->values != nullptr;
  int slots = known ? ix->slots : dset->series_count;
  if (nv > slots) {
    // With 10 series and one more wanted, this asks for max(11, 15) = 15 slots, so the next four
    // single additions need no reallocation. The multiplication is done in long long and the
    // result is capped at MAX_SERIES.
    long long want = std::max<long long>(nv, static_cast<long long>(dset->series_count) * 3 / 2);
    int cap = static_cast<int>(std::min<long long>(want, MAX_SERIES));
    // Must be read before the reallocation: freshness compares the array address, which is about
    // to change.
    bool was_fresh = ix != nullptr && index_fresh(dset, ix);
    auto **Z = static_cast<double **>(g_try_realloc(dset->values, sizeof(double *) * cap));
    if (Z == nullptr) {
      return E_ALLOC;
    }
    // Stored at once, because a successful realloc has made the old pointer invalid even if one of
    // the next two calls fails.
    dset->values = Z;
    if (ix != nullptr) {
      // Until all three arrays have grown, the recorded slot count is not to be relied on. After a
      // failure part way the next call sees a mismatch and reallocates from series_count.
      ix->values_seen = nullptr;
    }
    auto **names = static_cast<char **>(g_try_realloc(dset->series_names, sizeof(char *) * cap));
    if (names == nullptr) {
      return E_ALLOC;
    }
    dset->series_names = names;
    if (was_fresh) {
      ix->names_seen = names; // the same names, moved by us
    }
    auto *info =
        static_cast<SeriesInfo *>(g_try_realloc(dset->series_info, sizeof(SeriesInfo) * cap));
    if (info == nullptr) {
      return E_ALLOC;
    }
    dset->series_info = info;
    if (ix != nullptr) {
      ix->values_seen = Z;
      ix->slots = cap;
    }
  }
  auto **Z = dset->values;
  auto **names = dset->series_names;
  auto *info = dset->series_info;
  // Slots past the count may hold leftovers of realloc or of dropped series, so they are cleared
  // before use.
  for (int v = dset->series_count; v < nv; v++) {
    Z[v] = nullptr;
    names[v] = nullptr;
    memset(&info[v], 0, sizeof(SeriesInfo));
  }
  return 0;
}

// Appends series whose arrays are given (taken over); names "".
int append_series_arrays(Dataset *dset, double **arrays, int n) {
  int err = grow_series_arrays(dset, n);
  if (err) {
    return err;
  }
  int v0 = dset->series_count;
  for (int i = 0; i < n; i++) {
    char *name = alloc_name("");
    if (name == nullptr) {
      for (int j = 0; j < i; j++) {
        g_free(dset->series_names[v0 + j]);
        dset->series_names[v0 + j] = nullptr;
      }
      return E_ALLOC;
    }
    dset->series_names[v0 + i] = name;
  }
  for (int i = 0; i < n; i++) {
    dset->values[v0 + i] = arrays[i];
    if (dset->full_stash != nullptr) {
      // Keeps the stash numbered like the record. The null says that this series has no values for
      // the full sample.
      dset->full_stash->values.push_back(nullptr);
    }
  }
  SeriesNameIndex *ix = dset->name_index;
  bool was_fresh = ix != nullptr && index_fresh(dset, ix);
  dset->series_count += n;
  if (was_fresh) {
    // The new series have empty names, which are not indexed.
    try {
      // The index stays usable without a rebuild: it needs only an empty key for each new series
      // and the new count. This saves a rebuild per series when many are added one by one.
      ix->key_of.resize(static_cast<size_t>(dset->series_count));
      ix->count_seen = dset->series_count;
    } catch (const std::bad_alloc &) {
      ix->stale = true;
    }
  }
  return 0;
}

// Removes one series and closes the gap in the arrays, which keep their length, so the freed slot
// can be reused by a later addition. The caller checks v and must not pass 0. Numbers above v fall
// by one, so callers that drop several work from the top down.
void drop_series_at(Dataset *dset, int v) {
  index_mark_stale(dset); // the numbers above v move down
  series_values_free(dset->values[v]);
  g_free(dset->series_names[v]);
  series_info_clear(&dset->series_info[v]);
  int tail = dset->series_count - v - 1;
  memmove(dset->values + v, dset->values + v + 1, sizeof(double *) * tail);
  memmove(dset->series_names + v, dset->series_names + v + 1, sizeof(char *) * tail);
  memmove(dset->series_info + v, dset->series_info + v + 1, sizeof(SeriesInfo) * tail);
  dset->series_count--;
  if (dset->full_stash != nullptr && v < static_cast<int>(dset->full_stash->values.size())) {
    series_values_free(dset->full_stash->values[v]);
    dset->full_stash->values.erase(dset->full_stash->values.begin() + v);
  }
  for (int i = 0; i < dset->series_count; i++) {
    SeriesInfo &info = dset->series_info[i];
    // A child of the dropped series loses its parent and its lag, as the lag has no meaning
    // without one. Parents numbered above v follow their series down: after dropping 3, parent 5
    // becomes 4.
    if (info.parent_id == v) {
      info.parent_id = 0;
      info.lag = 0;
    } else if (info.parent_id > v) {
      info.parent_id--;
    }
  }
}

} // namespace

int dataset_add_series(Dataset *dset, int n) {
  if (!dataset_has_data(dset) || dset->obs_count < 1) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  if (n < 1) {
    return E_DATA;
  }
  // The arrays are allocated before the record is touched, so running out of memory adds none of
  // the n series. The untouched entries are null and can be passed to g_free.
  std::vector<double *> arrays(n, nullptr);
  for (int i = 0; i < n; i++) {
    arrays[i] = alloc_series(dset->obs_count, NADBL);
    if (arrays[i] == nullptr) {
      for (double *x : arrays) {
        g_free(x);
      }
      return E_ALLOC;
    }
  }
  int err = append_series_arrays(dset, arrays.data(), n);
  if (err) {
    for (double *x : arrays) {
      g_free(x);
    }
  }
  return err;
}

// x changes hands whatever the outcome: it is attached on success and freed on failure, so the
// caller must not free or use it after an error.
int dataset_add_allocated_series(Dataset *dset, double *x) {
  if (!dataset_has_data(dset) || x == nullptr) {
    series_values_free(x);
    return E_DATA;
  }
  int err = append_series_arrays(dset, &x, 1);
  if (err) {
    series_values_free(x);
  }
  return err;
}

// Checks the name and its uniqueness before adding anything. x is copied and must hold obs_count
// values; with null the new series stays missing throughout.
int dataset_add_named_series(Dataset *dset, const char *name, const double *x) {
  if (!vemzo_is_valid_series_name(name)) {
    vemzo_errmsg_sprintf("'%s': invalid series name", name != nullptr ? name : "");
    return E_BADNAME;
  }
  if (current_series_index(dset, name) >= 0) {
    vemzo_errmsg_sprintf("A series named %s already exists", name);
    return E_EXISTS;
  }
  int err = dataset_add_series(dset, 1);
  if (err) {
    return err;
  }
  int v = dset->series_count - 1;
  copy_cut(dset->series_names[v], name, VNAMELEN);
  index_update_one(dset, v);
  if (x != nullptr) {
    memcpy(dset->values[v], x, sizeof(double) * dset->obs_count);
  }
  return 0;
}

// In mode 1 the function takes x over, even when the arguments are refused, and frees it in that
// case. In other modes x is copied and stays with the caller. A null descrip keeps the present
// label, while "" clears it.
int dataset_replace_series(Dataset *dset, int v, double *x, const char *descrip, int mode) {
  if (!valid_v(dset, v) || v == 0 || x == nullptr) {
    if (mode == 1) {
      series_values_free(x);
    }
    return E_DATA;
  }
  if (mode == 1) {
    series_values_free(dset->values[v]);
    dset->values[v] = x;
  } else {
    memcpy(dset->values[v], x, sizeof(double) * dset->obs_count);
  }
  if (descrip != nullptr) {
    series_set_label(dset, v, descrip);
  }
  return 0;
}

int dataset_replace_series_data(Dataset *dset, int v, const double *x, int t1, int t2,
                                const char *descrip) {
  if (!valid_v(dset, v) || v == 0 || x == nullptr || t1 < 0 || t2 >= dset->obs_count || t1 > t2) {
    return E_DATA;
  }
  for (int t = 0; t < dset->obs_count; t++) {
    // x is indexed by the observation number of the dataset, not from t1, so it must reach at
    // least to t2. With t1 = 2 and t2 = 4, x[2] to x[4] are used and the other observations become
    // missing.
    dset->values[v][t] = (t >= t1 && t <= t2) ? x[t] : NADBL;
  }
  if (descrip != nullptr) {
    series_set_label(dset, v, descrip);
  }
  return 0;
}

int dataset_drop_variable(Dataset *dset, int v) {
  if (!valid_v(dset, v) || v == 0) {
    return E_DATA;
  }
  drop_series_at(dset, v);
  return 0;
}

// The list holds its length in list[0]. The whole list is checked before the first removal, so a
// bad number leaves the dataset intact. Zeros are skipped, which protects the constant, and
// repeated numbers count once.
int dataset_drop_listed_variables(int *list, Dataset *dset, int *renumbered, PrintBuffer *prn) {
  if (renumbered != nullptr) {
    *renumbered = 0;
  }
  if (list == nullptr || dset == nullptr) {
    return E_DATA;
  }
  std::vector<int> drop;
  for (int i = 1; i <= list[0]; i++) {
    int v = list[i];
    if (v == 0) {
      continue;
    }
    if (!valid_v(dset, v)) {
      vemzo_errmsg_sprintf("Series number %d is out of range", v);
      return E_DATA;
    }
    drop.push_back(v);
  }
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  if (drop.empty()) {
    return 0;
  }
  int last_kept_above = 0;
  // Looks for a kept series above the lowest dropped one, whose number will change. With series 0
  // to 5 and 3 and 5 dropped, series 4 is kept and becomes 3, so the flag is 1; dropping 4 and 5
  // gives 0.
  for (int v = drop.front() + 1; v < dset->series_count; v++) {
    if (!std::binary_search(drop.begin(), drop.end(), v)) {
      last_kept_above = 1;
      break;
    }
  }
  // Working from the highest number down keeps the remaining entries of drop valid, since a
  // removal shifts only the series above it.
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
    drop_series_at(dset, *it);
  }
  if (renumbered != nullptr) {
    *renumbered = last_kept_above;
  }
  if (prn != nullptr) {
    pprintf(prn, "Deleted %d series\n", static_cast<int>(drop.size()));
  }
  return 0;
}

int dataset_drop_last_variables(Dataset *dset, int n) {
  // n must stay below the series count, so the constant survives even the largest permitted drop.
  if (dset == nullptr || n < 0 || n >= dset->series_count) {
    return E_DATA;
  }
  for (int i = 0; i < n; i++) {
    drop_series_at(dset, dset->series_count - 1);
  }
  return 0;
}

int dataset_destroy_hidden_variables(Dataset *dset, int vmin) {
  if (!dataset_has_data(dset)) {
    return 0;
  }
  int lo = std::max(1, vmin);
  // Going downwards, a removal shifts only series that were already looked at. The lower bound is
  // at least 1, so the constant is not considered.
  for (int v = dset->series_count - 1; v >= lo; v--) {
    if (dset->series_info[v].flags & SERIES_HIDDEN) {
      drop_series_at(dset, v);
    }
  }
  return 0;
}

// Accepts an ASCII letter followed by ASCII letters, digits or underscores, whatever the locale.
// The length must be below VNAMELEN, so a valid name fits its buffer with the terminator and
// copy_cut does not shorten it.
int vemzo_is_valid_series_name(const char *name) {
  if (name == nullptr || !g_ascii_isalpha(name[0])) {
    return 0;
  }
  size_t len = strlen(name);
  if (len >= static_cast<size_t>(VNAMELEN)) {
    return 0;
  }
  for (size_t i = 1; i < len; i++) {
    if (!g_ascii_isalnum(name[i]) && name[i] != '_') {
      return 0;
    }
  }
  return 1;
}

int dataset_rename_series(Dataset *dset, int v, const char *name) {
  if (!valid_v(dset, v) || v == 0) {
    return E_DATA;
  }
  if (!vemzo_is_valid_series_name(name)) {
    vemzo_errmsg_sprintf("'%s': invalid series name", name != nullptr ? name : "");
    return E_BADNAME;
  }
  int k = current_series_index(dset, name);
  // Finding the series itself is not a conflict, so giving a series its present name succeeds.
  if (k >= 0 && k != v) {
    vemzo_errmsg_sprintf("A series named %s already exists", name);
    return E_EXISTS;
  }
  copy_cut(dset->series_names[v], name, VNAMELEN);
  index_update_one(dset, v);
  return 0;
}

// Moves series v to position newv and shifts those in between by one place towards the gap. Moving
// 2 to 4 puts the old 3 at 2 and the old 4 at 3. The stash is moved the same way, and parent
// numbers are translated afterwards.
int dataset_renumber_variable(int v, int newv, Dataset *dset) {
  if (!valid_v(dset, v) || !valid_v(dset, newv) || v == 0 || newv == 0) {
    return E_DATA;
  }
  if (v == newv) {
    return 0;
  }
  auto move = [&](auto *arr) {
    auto tmp = arr[v];
    if (v < newv) {
      for (int i = v; i < newv; i++) {
        arr[i] = arr[i + 1];
      }
    } else {
      for (int i = v; i > newv; i--) {
        arr[i] = arr[i - 1];
      }
    }
    arr[newv] = tmp;
  };
  index_mark_stale(dset);
  move(dset->values);
  move(dset->series_names);
  move(dset->series_info);
  if (dset->full_stash != nullptr) {
    move(dset->full_stash->values.data());
  }
  // Old number -> new number, for the parent references.
  auto renum = [&](int k) {
    if (k == v) {
      return newv;
    }
    if (v < newv && k > v && k <= newv) {
      return k - 1;
    }
    if (v > newv && k >= newv && k < v) {
      return k + 1;
    }
    return k;
  };
  for (int i = 0; i < dset->series_count; i++) {
    if (dset->series_info[i].parent_id > 0) {
      dset->series_info[i].parent_id = renum(dset->series_info[i].parent_id);
    }
  }
  return 0;
}

// Returns the lowest series number with this name, or -1. A miss in an index that counts as fresh
// is final, so code that writes a name in place has to report it through
// dataset_series_name_changed. The empty name is not indexed and is searched for by a scan.
int current_series_index(const Dataset *dset, const char *name) {
  if (dset == nullptr || name == nullptr || dset->series_names == nullptr) {
    return -1;
  }
  SeriesNameIndex *ix = *name == '\0' ? nullptr : name_index_of(dset);
  if (ix == nullptr) {
    return scan_for_name(dset, name);
  }
  // The first pass trusts a fresh index and checks the hit against the actual name. If they
  // differ, the second pass rebuilds the index and tries once more.
  for (int pass = 0; pass < 2; pass++) {
    if (pass > 0 || !index_fresh(dset, ix)) {
      try {
        index_rebuild(dset, ix);
      } catch (const std::bad_alloc &) {
        ix->stale = true;
        return scan_for_name(dset, name);
      }
    }
    auto it = ix->ids.find(name);
    if (it == ix->ids.end()) {
      return -1;
    }
    int v = it->second;
    name_compares++;
    if (v < dset->series_count && strcmp(dset->series_names[v], name) == 0) {
      return v;
    }
    // A name was changed in place without notice: look again from scratch.
  }
  return scan_for_name(dset, name);
}

// Reports "not found" as series_count, one past the last valid number, or as 0 for a null dataset.
// Callers must compare with the count rather than test for a negative result.
int series_index(const Dataset *dset, const char *name) {
  int v = current_series_index(dset, name);
  return v >= 0 ? v : (dset != nullptr ? dset->series_count : 0);
}

// ---- attributes ----------------------------------------------------------

const char *series_get_label(const Dataset *dset, int v) {
  // info_of yields null for a bad number, so unknown series and missing labels both come back as
  // "" and the result can be printed without a test.
  const SeriesInfo *info = info_of(dset, v);
  return (info != nullptr && info->label != nullptr) ? info->label : "";
}

void series_set_label(Dataset *dset, int v, const char *label) {
  if (SeriesInfo *info = info_of(dset, v)) {
    set_string(&info->label, label);
  }
}

void series_record_label(Dataset *dset, int v, const char *label) {
  series_set_label(dset, v, label);
}

const char *series_get_display_name(const Dataset *dset, int v) {
  const SeriesInfo *info = info_of(dset, v);
  return (info != nullptr && info->display_name != nullptr) ? info->display_name : "";
}

void series_set_display_name(Dataset *dset, int v, const char *name) {
  if (SeriesInfo *info = info_of(dset, v)) {
    set_string(&info->display_name, name);
  }
}

void series_record_display_name(Dataset *dset, int v, const char *name) {
  series_set_display_name(dset, v, name);
}

const char *series_get_name(const Dataset *dset, int v) {
  return valid_v(dset, v) ? dset->series_names[v] : "";
}

// Defines a getter and setter pair for one integer field. A bad series number reads as 0, the same
// as a field not set, and a write to it is silently ignored.
#define INT_ATTR(getter, setter, field)                                                            \
  int getter(const Dataset *dset, int v) {                                                         \
    const SeriesInfo *info = info_of(dset, v);                                                     \
    return info != nullptr ? info->field : 0;                                                      \
  }                                                                                                \
  void setter(Dataset *dset, int v, int value) {                                                   \
    if (SeriesInfo *info = info_of(dset, v)) {                                                     \
      info->field = value;                                                                         \
    }                                                                                              \
  }

INT_ATTR(series_get_parent_id, series_set_parent_id, parent_id)
INT_ATTR(series_get_lag, series_set_lag, lag)
INT_ATTR(series_get_transform, series_set_transform, transform)
INT_ATTR(series_get_compact_method, series_set_compact_method, compact_method)
INT_ATTR(series_get_orig_pd, series_set_orig_pd, orig_pd)
INT_ATTR(series_get_midas_period, series_set_midas_period, midas_period)
INT_ATTR(series_get_midas_freq, series_set_midas_freq, midas_freq)

#undef INT_ATTR

int series_get_flags(const Dataset *dset, int v) {
  const SeriesInfo *info = info_of(dset, v);
  return info != nullptr ? info->flags : 0;
}

void series_set_flag(Dataset *dset, int v, int flag) {
  if (SeriesInfo *info = info_of(dset, v)) {
    info->flags |= flag;
  }
}

void series_unset_flag(Dataset *dset, int v, int flag) {
  if (SeriesInfo *info = info_of(dset, v)) {
    info->flags &= ~flag;
  }
}

int series_is_hidden(const Dataset *dset, int v) {
  return (series_get_flags(dset, v) & SERIES_HIDDEN) != 0;
}
int series_is_discrete(const Dataset *dset, int v) {
  return (series_get_flags(dset, v) & SERIES_DISCRETE) != 0;
}
void series_set_discrete(Dataset *dset, int v, int discrete) {
  if (discrete) {
    series_set_flag(dset, v, SERIES_DISCRETE);
  } else {
    series_unset_flag(dset, v, SERIES_DISCRETE);
  }
}
int series_is_coded(const Dataset *dset, int v) {
  return (series_get_flags(dset, v) & SERIES_CODED) != 0;
}
int series_is_generated(const Dataset *dset, int v) {
  return (series_get_flags(dset, v) & SERIES_GENERATED) != 0;
}
int series_is_midas_anchor(const Dataset *dset, int v) {
  return (series_get_flags(dset, v) & SERIES_MIDAS_ANCHOR) != 0;
}
void series_set_midas_anchor(Dataset *dset, int v, int anchor) {
  if (anchor) {
    series_set_flag(dset, v, SERIES_MIDAS_ANCHOR);
  } else {
    series_unset_flag(dset, v, SERIES_MIDAS_ANCHOR);
  }
}

// Tests the shape of the list, not the data: at least two series, the first flagged as anchor, and
// the periods counting down to 1. For four members, the second to fourth must have periods 3, 2
// and 1. The period of the first is not examined.
int dataset_is_midas_list(const int *list, const Dataset *dset) {
  if (list == nullptr || dset == nullptr || list[0] < 2) {
    return 0;
  }
  const int m = list[0];
  for (int i = 1; i <= m; i++) {
    if (list[i] < 1 || list[i] >= dset->series_count) {
      return 0;
    }
  }
  if (!series_is_midas_anchor(dset, list[1])) {
    return 0;
  }
  for (int i = 2; i <= m; i++) {
    if (series_get_midas_period(dset, list[i]) != m - i + 1) {
      return 0;
    }
  }
  return 1;
}

int series_is_parent(const Dataset *dset, int v) {
  if (!valid_v(dset, v)) {
    return 0;
  }
  for (int i = 0; i < dset->series_count; i++) {
    if (i != v && dset->series_info[i].parent_id == v) {
      return 1;
    }
  }
  return 0;
}

// Looks at the current sample range only, so the answer can change with the sample. Missing values
// are skipped, and a range with nothing but missing values gives 0.
int series_is_integer_valued(const Dataset *dset, int v) {
  if (!valid_v(dset, v) || dset->values == nullptr) {
    return 0;
  }
  const double *x = dset->values[v];
  int seen = 0;
  for (int t = dset->sample_first; t <= dset->sample_last; t++) {
    if (std::isnan(x[t])) {
      continue;
    }
    // Infinity equals its own floor, so it needs the separate test to be rejected.
    if (x[t] != std::floor(x[t]) || std::isinf(x[t])) {
      return 0;
    }
    seen = 1;
  }
  return seen;
}

int dataset_has_var_labels(const Dataset *dset) {
  if (dset == nullptr || dset->series_info == nullptr) {
    return 0;
  }
  for (int v = 1; v < dset->series_count; v++) {
    if (dset->series_info[v].label != nullptr && *dset->series_info[v].label != '\0') {
      return 1;
    }
  }
  return 0;
}

// ---- string-valued series ---------------------------------------------

int is_string_valued(const Dataset *dset, int v) {
  const SeriesInfo *info = info_of(dset, v);
  return info != nullptr && info->string_table != nullptr;
}

// Overwrites the series with codes given in order of first appearance: "b", "a", "b" become 1, 2,
// 1. Null and empty strings become missing and get no code. obs_strings must have obs_count
// entries.
int series_set_string_vals_from_obs(Dataset *dset, int v, const char *const *obs_strings) {
  if (!valid_v(dset, v) || v == 0 || obs_strings == nullptr || dset->values == nullptr) {
    return E_DATA;
  }
  auto *st = new SeriesTable;
  double *x = dset->values[v];
  for (int t = 0; t < dset->obs_count; t++) {
    const char *s = obs_strings[t];
    if (s == nullptr || *s == '\0') {
      x[t] = NADBL;
    } else {
      x[t] = st->add(s);
    }
  }
  // The old table is released after the strings have been copied into the new one, so obs_strings
  // may point into it.
  series_table_free(dset->series_info[v].string_table);
  dset->series_info[v].string_table = st;
  return 0;
}

// Attaches a table to a series that already holds codes, leaving the values as they are. Values
// and strings are checked before the old table is replaced, so an error keeps it in place.
int series_set_string_table(Dataset *dset, int v, const char *const *strs, int n) {
  if (!valid_v(dset, v) || v == 0 || n < 0 || (n > 0 && strs == nullptr) ||
      dset->values == nullptr) {
    return E_DATA;
  }
  const double *x = dset->values[v];
  for (int t = 0; t < dset->obs_count; t++) {
    if (std::isnan(x[t])) {
      continue;
    }
    // A value must be a whole number from 1 to n. For n = 3 the value 3 passes, while 0, 2.5 and 4
    // are refused.
    if (x[t] != std::floor(x[t]) || x[t] < 1 || x[t] > n) {
      vemzo_errmsg_sprintf("Series %s: value %g at observation %d is not a string code",
                           dset->series_names[v], x[t], t + 1);
      return E_DATA;
    }
  }
  auto *st = new SeriesTable;
  for (int i = 0; i < n; i++) {
    std::string s = strs[i] != nullptr ? strs[i] : "";
    // Two equal strings would make the mapping from string to code ambiguous. A null entry counts
    // as "", so two nulls, or a null and an "", are refused as duplicates.
    if (st->code_of(s) != 0) {
      vemzo_errmsg_sprintf("Series %s: the string \"%s\" appears twice in its table",
                           dset->series_names[v], s.c_str());
      delete st;
      return E_DATA;
    }
    st->add(s);
  }
  series_table_free(dset->series_info[v].string_table);
  dset->series_info[v].string_table = st;
  return 0;
}

void series_destroy_string_table(Dataset *dset, int v) {
  if (SeriesInfo *info = info_of(dset, v)) {
    series_table_free(info->string_table);
    info->string_table = nullptr;
  }
}

// The array and its strings belong to the table and may become invalid when a string is added or
// the table is replaced. A table without strings also gives null, so null alone does not tell that
// the series has no table.
const char **series_get_string_vals(const Dataset *dset, int v, int *n, int /*subsample*/) {
  const SeriesInfo *info = info_of(dset, v);
  if (info == nullptr || info->string_table == nullptr) {
    if (n != nullptr) {
      *n = 0;
    }
    return nullptr;
  }
  SeriesTable *st = info->string_table;
  if (n != nullptr) {
    *n = static_cast<int>(st->strs.size());
  }
  if (st->ptrs.size() != st->strs.size()) {
    st->ptrs.clear();
    for (const auto &s : st->strs) {
      st->ptrs.push_back(s.c_str());
    }
  }
  return st->ptrs.empty() ? nullptr : st->ptrs.data();
}

const char *series_get_string_for_obs(const Dataset *dset, int v, int t) {
  const SeriesInfo *info = info_of(dset, v);
  if (info == nullptr || info->string_table == nullptr || t < 0 || t >= dset->obs_count) {
    return nullptr;
  }
  double x = dset->values[v][t];
  if (std::isnan(x)) {
    return nullptr;
  }
  auto k = static_cast<long long>(x);
  const auto &strs = info->string_table->strs;
  // Converting the truncated code back and comparing rejects fractions: 2.5 becomes 2, which is
  // not 2.5, so there is no string for it.
  if (k < 1 || k > static_cast<long long>(strs.size()) || static_cast<double>(k) != x) {
    return nullptr;
  }
  return strs[k - 1].c_str();
}

int series_get_string_code(const Dataset *dset, int v, const char *str) {
  const SeriesInfo *info = info_of(dset, v);
  if (info == nullptr || info->string_table == nullptr || str == nullptr) {
    return 0;
  }
  return info->string_table->code_of(str);
}

// Extends the table without touching the observations, and returns the existing code if the string
// is already there. Failure is -1 here, while series_get_string_code uses 0 for not found.
int series_add_string_value(Dataset *dset, int v, const char *str) {
  SeriesInfo *info = info_of(dset, v);
  if (info == nullptr || info->string_table == nullptr || str == nullptr) {
    return -1;
  }
  return info->string_table->add(str);
}

int series_table_print(const Dataset *dset, int v, PrintBuffer *prn) {
  int n = 0;
  const char **S = series_get_string_vals(dset, v, &n, 0);
  // An empty table also yields a null array. The second test lets it through, and its header is
  // printed with no entries.
  if (S == nullptr && !is_string_valued(dset, v)) {
    return E_DATA;
  }
  pprintf(prn, "String code table for variable %d (%s):\n", v, dset->series_names[v]);
  for (int i = 0; i < n; i++) {
    pprintf(prn, "%6d = '%s'\n", i + 1, S[i]);
  }
  pputc(prn, '\n');
  return 0;
}

// ---- observations --------------------------------------------------------

namespace {

// Resizes every series to n observations; new cells are NaN (constant 1).
// All or nothing: on failure nothing changes.
int resize_all_series(Dataset *dset, int n) {
  if (static_cast<long long>(n) * dset->series_count > MAX_CELLS) {
    return E_DATA;
  }
  int n0 = dset->obs_count;
  // All new arrays are obtained first; the second loop then only copies and swaps, so it cannot
  // stop half way with series of different lengths. obs_count is left to the callers, which still
  // need the old value for the markers.
  std::vector<double *> fresh(dset->series_count, nullptr);
  for (int v = 0; v < dset->series_count; v++) {
    fresh[v] = static_cast<double *>(g_try_malloc(sizeof(double) * n));
    if (fresh[v] == nullptr) {
      for (double *x : fresh) {
        g_free(x);
      }
      return E_ALLOC;
    }
  }
  for (int v = 0; v < dset->series_count; v++) {
    int keep = std::min(n, n0);
    memcpy(fresh[v], dset->values[v], sizeof(double) * keep);
    // Growing from 5 to 7 keeps 5 cells and fills cells 5 and 6. When shrinking, keep equals n and
    // the range to fill is empty.
    std::fill(fresh[v] + keep, fresh[v] + n, v == 0 ? 1.0 : NADBL);
    series_values_free(dset->values[v]);
    dset->values[v] = fresh[v];
  }
  return 0;
}

} // namespace

// A panel either gains n periods in every unit, with option T, or whole units at the end; other
// data gain n observations at the end. Refused while a full-sample stash exists, since the stash
// holds arrays of another length.
int dataset_add_observations(Dataset *dset, int n, OptionFlags opt) {
  if (!dataset_has_data(dset)) {
    return E_NODATA;
  }
  if (n < 1) {
    vemzo_errmsg_set("The number of observations to add must be positive");
    return E_DATA;
  }
  if (dset->full_stash != nullptr) {
    vemzo_errmsg_set("Observations cannot be added while the dataset is sub-sampled");
    return E_DATA;
  }
  int n0 = dset->obs_count;
  if (static_cast<long long>(n0) + n > std::numeric_limits<int>::max() / 2) {
    return E_DATA;
  }
  // Remembered before the count changes: a sample that reached the last observation is extended
  // over the new ones, while a sample that ended earlier keeps its end.
  bool at_end = dset->sample_last == n0 - 1;
  if (dataset_is_panel(dset) && (opt & vemzo_opt('T'))) {
    // n more periods in every unit.
    int T = dset->frequency;
    int N = n0 / T;
    int T2 = T + n;
    int n2 = N * T2;
    std::vector<double *> fresh(dset->series_count, nullptr);
    for (int v = 0; v < dset->series_count; v++) {
      fresh[v] = alloc_series(n2, v == 0 ? 1.0 : NADBL);
      if (fresh[v] == nullptr) {
        for (double *x : fresh) {
          g_free(x);
        }
        return E_ALLOC;
      }
    }
    char **S = nullptr;
    if (dset->obs_markers != nullptr) {
      S = alloc_markers(n2);
      if (S == nullptr) {
        for (double *x : fresh) {
          g_free(x);
        }
        return E_ALLOC;
      }
    }
    for (int v = 0; v < dset->series_count; v++) {
      for (int u = 0; u < N; u++) {
        // Units lie one after another, so each block moves to a wider spacing. With T = 4 and n =
        // 2, unit 1 moves from cells 4 to 7 to cells 6 to 9, and cells 10 and 11 keep the fill
        // value.
        memcpy(fresh[v] + u * T2, dset->values[v] + u * T, sizeof(double) * T);
      }
      series_values_free(dset->values[v]);
      dset->values[v] = fresh[v];
    }
    if (S != nullptr) {
      for (int u = 0; u < N; u++) {
        for (int p = 0; p < T2; p++) {
          if (p < T) {
            memcpy(S[u * T2 + p], dset->obs_markers[u * T + p], OBSLEN);
          } else {
            // New periods are labelled unit:period, counted from 1, so the fifth period of the
            // second unit gets "2:5".
            g_snprintf(S[u * T2 + p], OBSLEN, "%d:%d", u + 1, p + 1);
          }
        }
      }
      free_markers(dset->obs_markers, n0);
      dset->obs_markers = S;
    }
    dset->frequency = T2;
    dset->obs_count = n2;
    // The old sample bounds no longer point to the same observations after the respacing, so the
    // sample is reset to the full range.
    dset->sample_first = 0;
    dset->sample_last = n2 - 1;
    dataset_update_end_label(dset);
    return 0;
  }
  if (dataset_is_panel(dset) && n % dset->frequency != 0) {
    vemzo_errmsg_sprintf("A panel takes whole units: add a multiple of %d observations, "
                         "or add time periods",
                         dset->frequency);
    return E_PDWRONG;
  }
  char **S = nullptr;
  if (dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE) {
    S = static_cast<char **>(g_try_realloc(dset->obs_markers, sizeof(char *) * (n0 + n)));
    if (S == nullptr) {
      return E_ALLOC;
    }
    // Stored at once, as the realloc may have moved the array. The extra slots do no harm if a
    // later step fails, because obs_count still has the old value and bounds their use.
    dset->obs_markers = S;
    for (int t = n0; t < n0 + n; t++) {
      S[t] = static_cast<char *>(g_try_malloc0(OBSLEN));
      if (S[t] == nullptr) {
        for (int s = n0; s < t; s++) {
          g_free(S[s]);
        }
        return E_ALLOC;
      }
    }
  }
  // The series are resized after the new marker strings exist, so a failure here needs only those
  // strings released and leaves the data unchanged.
  int err = resize_all_series(dset, n0 + n);
  if (err) {
    if (S != nullptr) {
      for (int t = n0; t < n0 + n; t++) {
        g_free(S[t]);
      }
    }
    return err;
  }
  if (S != nullptr) {
    if (dset->marker_kind == MARKERS_DAILY_DATES && n0 > 0) {
      long ed = epoch_day_from_string(S[n0 - 1]);
      // For a frequency from 5 to 7 this is the number of days in the data's week; other
      // frequencies use 7. The loop below steps at least one day and passes over days with a
      // weekday number above wk, so with wk = 5 days 6 and 7 get no observation.
      int wk = dset->frequency >= 5 && dset->frequency <= 7 ? dset->frequency : 7;
      for (int t = n0; t < n0 + n; t++) {
        do {
          ed++;
        } while (weekday_from_epoch_day(ed) > wk);
        epoch_day_to_string(S[t], ed);
      }
    } else {
      for (int t = n0; t < n0 + n; t++) {
        // Markers of other kinds continue with the observation number: after 10 observations the
        // first new one is "11".
        g_snprintf(S[t], OBSLEN, "%d", t + 1);
      }
    }
  }
  dset->obs_count = n0 + n;
  if (at_end) {
    dset->sample_last = dset->obs_count - 1;
  }
  dataset_update_end_label(dset);
  return 0;
}

// Removes observations from the end and leaves at least one. As with adding, a stash blocks the
// change and a panel loses whole units.
int dataset_drop_observations(Dataset *dset, int n) {
  if (!dataset_has_data(dset) || n < 1 || n >= dset->obs_count) {
    vemzo_errmsg_set("Invalid number of observations to drop");
    return E_DATA;
  }
  if (dset->full_stash != nullptr) {
    vemzo_errmsg_set("Observations cannot be dropped while the dataset is sub-sampled");
    return E_DATA;
  }
  if (dataset_is_panel(dset) && n % dset->frequency != 0) {
    vemzo_errmsg_sprintf("A panel loses whole units: drop a multiple of %d observations",
                         dset->frequency);
    return E_PDWRONG;
  }
  int n2 = dset->obs_count - n;
  int err = resize_all_series(dset, n2);
  if (err) {
    return err;
  }
  if (dset->obs_markers != nullptr) {
    // Runs while obs_count still has the old value, which tells where the strings to free end. The
    // pointer array itself keeps its length.
    for (int t = n2; t < dset->obs_count; t++) {
      g_free(dset->obs_markers[t]);
    }
  }
  dset->obs_count = n2;
  // The end is clipped first, then the start against the new end. With 10 observations, a sample
  // of 6 to 9 and 5 dropped, the result is 4 to 4, so the start does not pass the end.
  dset->sample_last = std::min(dset->sample_last, n2 - 1);
  dset->sample_first = std::min(dset->sample_first, dset->sample_last);
  dataset_update_end_label(dset);
  return 0;
}

// Existing markers are kept, and a record whose markers were switched off gets them switched on
// again. New ones start as empty strings.
int dataset_allocate_obs_markers(Dataset *dset) {
  if (dset == nullptr || dset->obs_count < 1) {
    return E_DATA;
  }
  if (dset->obs_markers != nullptr) {
    if (dset->marker_kind == MARKERS_NONE) {
      dset->marker_kind = MARKERS_PRESENT;
    }
    return 0;
  }
  dset->obs_markers = alloc_markers(dset->obs_count);
  if (dset->obs_markers == nullptr) {
    return E_ALLOC;
  }
  dset->marker_kind = MARKERS_PRESENT;
  return 0;
}

void dataset_destroy_obs_markers(Dataset *dset) {
  if (dset == nullptr) {
    return;
  }
  free_markers(dset->obs_markers, dset->obs_count);
  dset->obs_markers = nullptr;
  dset->marker_kind = MARKERS_NONE;
}

// The first marker set on a dataset creates the whole array, so the other observations then have
// empty markers in place of computed labels. Text too long for the buffer is shortened.
int dataset_set_obs_marker(Dataset *dset, int t, const char *s) {
  if (dset == nullptr || t < 0 || t >= dset->obs_count) {
    return E_DATA;
  }
  int err = dataset_allocate_obs_markers(dset);
  if (!err) {
    copy_cut(dset->obs_markers[t], s, OBSLEN);
  }
  return err;
}

namespace {

// Reads a text file into lines: UTF-8 (Latin-1 converted), BOM skipped,
// LF or CR LF ends, blanks trimmed, trailing empty lines dropped.
int read_text_lines(const char *fname, std::vector<std::string> &lines) {
  // Only a regular file: a FIFO would block and a device never end.
  if (vemzo_file_exists(fname)) {
    int err = vemzo_check_input_file(fname);
    if (err) {
      return err;
    }
  }
  char *buf = nullptr;
  gsize len = 0;
  GError *gerr = nullptr;
  if (!g_file_get_contents(fname, &buf, &len, &gerr)) {
    set_file_error(fname, "%s", gerr != nullptr ? gerr->message : "cannot be read");
    g_clear_error(&gerr);
    return E_FOPEN;
  }
  std::string text(buf, len);
  g_free(buf);
  // Tested before the split, because c_str() and g_strdup below would end a line at the first zero
  // byte and drop the rest without a message.
  if (memchr(text.data(), '\0', text.size()) != nullptr) {
    set_file_error(fname, "this is not a text file");
    return E_DATA;
  }
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gsize wr = 0;
    char *conv = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1",
                           nullptr, &wr, nullptr);
    if (conv == nullptr) {
      set_file_error(fname, "the text is not in a known encoding");
      return E_ENCODING;
    }
    text.assign(conv, wr);
    g_free(conv);
  }
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }
  size_t pos = 0;
  // The <= lets a text ending in a newline produce one last empty line, which the loop below
  // removes. "a\n\nb\n" gives a, an empty line and b.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // g_strstrip works in place and returns the start of the same buffer, so s is the pointer to
    // free. It also removes the CR of a CR LF ending.
    char *s = g_strstrip(g_strdup(line.c_str()));
    lines.emplace_back(s);
    g_free(s);
    if (nl == std::string::npos) {
      break;
    }
    pos = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  return 0;
}

} // namespace

// Requires one non-empty line per observation. The checks and the allocation come before the
// present markers are destroyed, so an error leaves them in place.
int add_obs_markers_from_file(Dataset *dset, const char *fname) {
  if (dset == nullptr || dset->obs_count < 1) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  std::vector<std::string> lines;
  int err = read_text_lines(fname, lines);
  if (err) {
    return err;
  }
  if (static_cast<int>(lines.size()) != dset->obs_count) {
    set_file_error(fname, "found %d markers but the dataset has %d observations",
                   static_cast<int>(lines.size()), dset->obs_count);
    return E_DATA;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].empty()) {
      set_file_error(fname, "line %d: empty marker", static_cast<int>(i) + 1);
      return E_DATA;
    }
  }
  char **S = alloc_markers(dset->obs_count);
  if (S == nullptr) {
    return E_ALLOC;
  }
  int cut = 0;
  for (int t = 0; t < dset->obs_count; t++) {
    copy_cut(S[t], lines[t].c_str(), OBSLEN);
    // Counts the lines that do not fit with their terminator, measured in bytes as in copy_cut,
    // for the warning at the end.
    if (lines[t].size() >= static_cast<size_t>(OBSLEN)) {
      cut++;
    }
  }
  // Has to precede the assignments: it frees the old markers and sets the kind to MARKERS_NONE,
  // which would undo them.
  dataset_destroy_obs_markers(dset);
  dset->obs_markers = S;
  dset->marker_kind = MARKERS_PRESENT;
  if (cut > 0) {
    vemzo_warnmsg_sprintf("%d markers were longer than %d bytes and were shortened", cut,
                          OBSLEN - 1);
  }
  return 0;
}

// Writes one marker per line in observation order, the layout add_obs_markers_from_file reads. The
// text is assembled in memory and handed over in a single call.
int save_obs_markers_to_file(const Dataset *dset, const char *fname) {
  if (dset == nullptr || dset->obs_markers == nullptr || dset->marker_kind == MARKERS_NONE) {
    vemzo_errmsg_set("The dataset has no observation markers");
    return E_DATA;
  }
  std::string out;
  for (int t = 0; t < dset->obs_count; t++) {
    out += dset->obs_markers[t];
    out += '\n';
  }
  return vemzo_write_file_atomic(fname, out.data(), out.size(), nullptr);
}

int add_var_labels_from_file(Dataset *dset, const char *fname) {
  if (!dataset_has_data(dset) || dset->series_count < 2) {
    vemzo_errmsg_set("The dataset has no series to label");
    return E_NODATA;
  }
  std::vector<std::string> lines;
  int err = read_text_lines(fname, lines);
  if (err) {
    return err;
  }
  if (lines.empty()) {
    set_file_error(fname, "no labels found");
    return E_DATA;
  }
  int nlab = dset->series_count - 1;
  if (static_cast<int>(lines.size()) > nlab) {
    set_file_error(fname, "found %d labels but the dataset has %d series",
                   static_cast<int>(lines.size()), nlab);
    return E_DATA;
  }
  for (int i = 0; i < nlab; i++) {
    series_set_label(dset, i + 1, i < static_cast<int>(lines.size()) ? lines[i].c_str() : "");
  }
  return 0;
}

int save_var_labels_to_file(const Dataset *dset, const char *fname) {
  if (!dataset_has_var_labels(dset)) {
    vemzo_errmsg_set("The dataset has no series labels");
    return E_DATA;
  }
  std::string out;
  for (int v = 1; v < dset->series_count; v++) {
    std::string lab = series_get_label(dset, v);
    // Line breaks inside a label become spaces, so each series takes exactly one line and the
    // positions hold when the file is read back. Series without a label give an empty line for the
    // same reason.
    std::replace(lab.begin(), lab.end(), '\n', ' ');
    std::replace(lab.begin(), lab.end(), '\r', ' ');
    out += lab;
    out += '\n';
  }
  return vemzo_write_file_atomic(fname, out.data(), out.size(), nullptr);
}

// Measures in characters, not bytes, so an accented letter stored in two bytes counts once. The
// sample range is clipped to the existing observations first.
int max_obs_marker_length(const Dataset *dset) {
  if (dset == nullptr || dset->obs_count < 1) {
    return 0;
  }
  int maxlen = 0;
  char obs[OBSLEN];
  int t1 = std::max(0, dset->sample_first);
  int t2 = std::min(dset->obs_count - 1, dset->sample_last);
  for (int t = t1; t <= t2; t++) {
    get_obs_string(obs, t, dset);
    maxlen = std::max(maxlen, static_cast<int>(g_utf8_strlen(obs, -1)));
  }
  return maxlen;
}

// obs must have room for OBSLEN bytes. Stored markers take precedence; without them, or for t
// outside the data, the label is computed by ntolabel.
char *get_obs_string(char *obs, int t, const Dataset *dset) {
  if (dset != nullptr && dset->obs_markers != nullptr && dset->marker_kind != MARKERS_NONE &&
      t >= 0 && t < dset->obs_count) {
    copy_cut(obs, dset->obs_markers[t], OBSLEN);
    return obs;
  }
  return ntolabel(obs, t, dset);
}

void dataset_set_description(Dataset *dset, const char *text) {
  if (dset != nullptr) {
    g_free(dset->description);
    // Unlike set_string, this keeps an empty text as "" and uses null only when null is passed.
    dset->description = text != nullptr ? g_strdup(text) : nullptr;
  }
}

const char *dataset_set_mapfile(Dataset *dset, const char *fname) {
  if (dset == nullptr) {
    return nullptr;
  }
  set_string(&dset->map_file, fname);
  // Returns the record's own copy, which stays valid until the map file is set again or cleared.
  // An empty fname clears it and the result is null.
  return dset->map_file;
}

const char *dataset_get_mapfile(const Dataset *dset) {
  return dset != nullptr ? dset->map_file : nullptr;
}

void set_panel_groups_name(Dataset *dset, const char *vname) {
  if (dset != nullptr) {
    set_string(&dset->panel_groups_name, vname);
  }
}
