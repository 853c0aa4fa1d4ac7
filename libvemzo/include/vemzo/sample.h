// Samples of the dataset: plain ranges, sub-samples by condition (a mask),
// resampling, and restoring the full range.
#pragma once

#include "vemzo/dataset.h"

struct PrintBuffer;

// Sets the plain sample range from two observation labels (dateton); NULL,
// "" or ";" leaves that end as it is. A label may also be "+n"/"-n" to move
// that end by n observations. Works inside a complex sub-sample too (the
// range then counts the sub-sample's observations). opt unused. Returns 0 or
// E_DATA (unknown label, empty or reversed range) with a message.
int set_sample(const char *start, const char *stop, Dataset *dset, OptionFlags opt);

// Sets the plain sample range by index (0-based, inclusive). Returns 0 or E_DATA.
int set_sample_range(Dataset *dset, int t1, int t2);

// Evaluates a restriction text into a mask over the dataset's current
// observations (mask[t] 1 = keep). Installed by the expression evaluator;
// returns 0 or an error code with the pending message set.
typedef int (*SampleConditionFunc)(const char *cond, const Dataset *dset, char *mask);
void set_sample_condition_evaluator(SampleConditionFunc func);

// Restricts the sample to the observations that meet a condition.
//   cond: restriction text (evaluated by the installed evaluator) or NULL;
//   list: count-first list of series for M and A (NULL = all series);
//   state: unused (the executing state of a script);
//   opt: M drop rows with any missing value among the series; A drop rows
//     where every series is missing (series named "index" and "time" do not
//     count); W drop the weekend rows of dated daily data; P replace an
//     existing restriction instead of combining with it; T make the result
//     permanent (the dropped rows are deleted; dated daily data losing
//     weekends become 5-day data, other gaps become date markers);
//   prn: may be NULL; *n_dropped (may be NULL) gets the number of rows dropped.
// The selected observations become the dataset (a complex sub-sample) and the
// full data are kept for restore_full_sample; with T nothing is kept.
// Returns 0, E_DATA (no observation left, no condition), E_NOTIMP (a
// restriction text with no evaluator installed) or E_ALLOC.
int restrict_sample(const char *cond, const int *list, Dataset *dset, void *state, OptionFlags opt,
                    PrintBuffer *prn, int *n_dropped);

// Restricts the sample to the observations whose mask byte is non-zero. The
// mask covers the full dataset (obs_count of the full data). opt: P replace
// an existing restriction (otherwise combined), T permanent. Returns 0,
// E_DATA or E_ALLOC.
int restrict_sample_from_mask(const char *mask, Dataset *dset, OptionFlags opt);

// Makes the current sub-sample permanent (the full data are dropped). With
// a plain range and no condition it shrinks to the range. *n_dropped gets the
// number of observations removed. Returns 0 or E_DATA (not sub-sampled).
// Here and in restrict_sample with T: when the program holds models (its
// model-list hook, <vemzo/hooks.h>) the change is refused with E_CANCEL
// unless opt has F, which makes the program let go of them first.
int perma_sample(Dataset *dset, OptionFlags opt, PrintBuffer *prn, int *n_dropped);

// Puts the full data back (values changed or series added in the sub-sample
// are written to their observations; new series are NaN elsewhere) and sets
// the sample to the full range. state unused. Returns 0 or E_ALLOC.
int restore_full_sample(Dataset *dset, void *state);

// Drops the stashed full data, so the sub-sample becomes the dataset.
void maybe_free_full_dataset(Dataset *dset);

// A deep copy of the full dataset behind a complex sub-sample (or of dset
// when none). Caller owns it. NULL on lack of memory.
Dataset *dataset_full_copy(const Dataset *dset);

// Non-zero when dset is sub-sampled by condition (mask) rather than a range.
int dataset_is_complex_subsampled(const Dataset *dset);

// Names the dataset in use for complex_subsampled and get_full_length_n
// (the programs call it once with their global dataset). NULL forgets it.
void vemzo_set_current_dataset(Dataset *dset);

// Non-zero when the dataset in use is sub-sampled by condition.
int complex_subsampled(void);

// Observation count of the full data of the dataset in use (its own count
// when not complex-subsampled; 0 with no dataset).
int get_full_length_n(void);

// Non-zero when the sample is not the full range or a condition is in force.
int dataset_is_subsampled(const Dataset *dset);

// Non-zero when the dataset is a resample of the full data.
int dataset_is_resampled(const Dataset *dset);

// Replaces the current data by n observations drawn with replacement
// (seeded, reproducible) from the sample; the full data are kept as for a
// complex sub-sample and come back with restore_full_sample. Returns 0,
// E_DATA or E_ALLOC.
int dataset_resample(Dataset *dset, int n, unsigned int seed);

// A copy of the full-length mask of a complex sub-sample (caller frees with
// g_free), or NULL when there is none or the dataset is resampled.
char *copy_dataset_submask(const Dataset *dset, int *err);

// Deletes every observation at which all series but the constant are missing
// (permanently; the calendar as for restrict_sample with A and T).
// Returns 0 or E_DATA (nothing would be left).
int dataset_purge_missing_rows(Dataset *dset);

// Shrinks *t1..*t2 past missing values at both ends of x. Returns 0, or
// E_MISSDATA when every value is missing.
int series_adjust_sample(const double *x, int *t1, int *t2);

// Non-zero when some non-hidden series 1.. has a missing value in the sample.
int any_missing_user_values(const Dataset *dset);

// Counts missing values of series 1.. over the sample and prints a report:
// opt V adds one line per observation with missing values. Returns the total
// count of observations with a missing value; *err gets 0 or an error.
int count_missing_values(const Dataset *dset, OptionFlags opt, PrintBuffer *prn, int *err);

// Fraction of missing values among the series 1.. over all observations.
double missing_obs_fraction(const Dataset *dset);

// Prints the sample status (full range, current range, restriction) to prn.
void print_sample_status(const Dataset *dset, PrintBuffer *prn);
