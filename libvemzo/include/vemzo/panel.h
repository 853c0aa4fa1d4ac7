// Panel structure from index series, the time dimension and unit names of
// a panel, and the panel and random forms of the sample.
#pragma once

#include "vemzo/dataset.h"

// Makes the data a panel from a unit index series uv and a time index series
// tv (whole numbers): the observations are ordered unit by unit and period by
// period, and a unit missing a period gets a row of missing values there
// (its two indices filled in), so the panel is balanced. Two observations of
// one unit and period are an error naming them. Needs the full sample.
// 0 or an error code with the message set; on error the data are unchanged.
int dataset_set_panel_from_index_series(Dataset *dset, int uv, int tv);

// Turns side-by-side time series into a panel: the data series 1..N (all of them, the
// constant apart) of a time series of T observations form nblocks blocks of u = N / nblocks
// series each; block j becomes one series whose unit i holds the T values of series
// j * u + i + 1, so the result is a stacked time-series panel of u units and T periods (u * T
// observations, first label "1:1"), holding the constant and the nblocks new series only.
// They are named vname with one block, else vname1, vname2, .... Needs the full sample, at
// least two units, no string-valued series and a valid vname that leaves room for the
// numbers. 0, or E_DATA / E_BADNAME / E_PDWRONG / E_ALLOC with the message set; on error the
// data are unchanged.
int panelize_side_by_side_series(Dataset *dset, int nblocks, const char *vname);

// Gives the time dimension of a panel a frequency pd and a first period
// stobs ("1990:1" for quarterly): panel_time_frequency and panel_time_start.
int dataset_set_panel_time(Dataset *dset, int pd, const char *stobs);

// Names the units of a panel by the string-valued series v, which must hold
// one value per unit.
int dataset_set_panel_groups(Dataset *dset, int v);

// The first string-valued series of a stacked panel that could name its units: one string
// per unit (constant within each unit), different strings for different units, none longer
// than maxlen bytes. Its ID, or 0 when there is none (or dset is no panel).
int usable_group_names_series_id(const Dataset *dset, int maxlen);

// Fills hdr (a private header holding no data) with the calendar of the
// panel's time dimension: a time series of the panel's periods per unit, of
// frequency panel_time_frequency from panel_time_start, full sample, labels
// set. 0, or E_DATA (hdr left empty) when dset is no panel with a time
// frequency.
int panel_time_header(const Dataset *dset, Dataset *hdr);

// Restricts a panel to units (by_unit) or periods first..last, numbered from
// 1 within the current data; opt may hold replace (P).
int sample_panel_range(Dataset *dset, int first, int last, int by_unit, OptionFlags opt);

// Restricts the sample to n observations drawn without replacement from the
// current sample by the seeded generator.
int sample_random_draw(Dataset *dset, int n, OptionFlags opt);

// Restricts the sample to observations where every series of list (every
// series when list is NULL) is present: with contiguous, to the longest
// unbroken run of them (the first such run on a tie); with balanced on a
// panel, to the units that are complete in every period, so the panel stays
// balanced.
int sample_complete_cases(Dataset *dset, const int *list, int contiguous, int balanced,
                          OptionFlags opt);

// Compacts a time series of frequency pd to the lower frequency target (pd a
// multiple of target: quarterly or monthly to annual, monthly to quarterly,
// any frequency to annual; dated daily data to weekly, monthly, quarterly or
// annual, dated weekly data to monthly, quarterly or annual). method is a
// CompactMethod: COMPACT_SUM, COMPACT_AVG, COMPACT_SOP or COMPACT_EOP for
// every series, COMPACT_SPREAD (one series per sub-period, not for daily or
// weekly data), or COMPACT_NONE for each series' own stored method (average
// when it has none). Weeks start on week_start (0 Sunday, 1 Monday);
// rep_day 0 (Sunday) to 6 takes the value of that weekday for daily data
// made weekly, -1 none. Periods the data cover only in part, at either end,
// are left out; a missing value makes its period's sum or average missing.
// Needs the full sample. 0 or an error code with the message set; on error
// the data are unchanged.
int compact_dataset(Dataset *dset, int target, int method, int week_start, int rep_day);

// Expands annual data to quarterly or monthly (target 4 or 12) or quarterly
// to monthly, each value repeated over the periods of its year or quarter.
int expand_dataset(Dataset *dset, int target);

// How join brings several matching rows of the outer data down to one
// value: JOIN_NONE refuses more than one match; JOIN_SEQ takes the seq-th
// match (from 1; negative counts from the last).
enum JoinAggr { JOIN_NONE, JOIN_COUNT, JOIN_AVG, JOIN_SUM, JOIN_MIN, JOIN_MAX, JOIN_SEQ };

// Adds to dset (or overwrites) the series target made from column data_v of
// outer: each observation of dset takes the rows of outer whose keys (ikeys
// in dset, okeys in outer, one or two each, matched as text when either side
// holds text) equal its own and that filter (outer.obs_count flags, or NULL)
// keeps, brought to one value by aggr. Without a match the value is missing
// (0 for JOIN_COUNT). A text column can only be taken by JOIN_NONE or
// JOIN_SEQ, and gives a string-valued series. 0 or an error code (message
// set); on error dset is unchanged.
int dataset_join(Dataset *dset, const Dataset *outer, const char *target, int data_v,
                 const int *ikeys, const int *okeys, int nkeys, const char *filter, int aggr,
                 int seq);
