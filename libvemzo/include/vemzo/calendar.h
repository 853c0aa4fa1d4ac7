// Calendars of the dataset: observation labels and numbers for every
// frequency and structure, and proleptic Gregorian day numbers.
#pragma once

#include "vemzo/dataset.h"

struct PrintBuffer;

// Day numbers: day 1 is 0001-01-01 of the proleptic Gregorian calendar (the
// numbering of GLib's GDate "Julian" days). 1900-01-01 is day 693596; every
// dated daily or weekly start_number is a day number (above 100000).

// The day number of y-m-d, or 0 when the date is invalid.
long epoch_day_from_ymd(int y, int m, int d);

// Splits a day number (>= 1) into y, m, d. Returns 0, or E_INVARG for a bad day.
int ymd_from_epoch_day(long ed, int *y, int *m, int *d);

// Day of the week of a day number: 1 Monday .. 7 Sunday (0 for a bad day).
int weekday_from_epoch_day(long ed);

// Parses an ISO date "YYYY-MM-DD" (also "YYYY/MM/DD"); whole string, no
// blanks. Returns the day number, or 0 when the text is not a valid date.
long epoch_day_from_string(const char *s);

// Writes the ISO date of a day number into buf (at least OBSLEN bytes).
// Returns buf ("" for a bad day).
char *epoch_day_to_string(char *buf, long ed);

// Number of days of a week-length calendar (5: Monday-Friday, 6:
// Monday-Saturday, 7 every day) from day ed1 to day ed2, both included;
// days off the calendar are not counted. 0 when ed2 < ed1. err may be NULL;
// *err becomes E_INVARG for a bad week length.
int day_span(long ed1, long ed2, int wkdays, int *err);

// The day number of observation t of a daily calendar of wkdays days a week
// that starts at day ed0 (which must itself be a calendar day).
long daily_obs_to_epoch_day(long ed0, int wkdays, int t);

// The observation index of day ed in that calendar, or -1 when ed lies
// before ed0 or falls on a day off (a weekend day of 5-day data, a Sunday
// of 6-day data).
int daily_epoch_day_to_obs(long ed0, int wkdays, long ed);

// Non-zero for dated daily data: a time series of frequency 5, 6 or 7
// whose start_number is a day number.
int dataset_is_daily(const Dataset *dset);
// Non-zero for dated weekly data (frequency 52, day-number start).
int dataset_is_weekly(const Dataset *dset);
// Non-zero for a time series (structure 1 or 6) of any frequency.
int dataset_is_time_series(const Dataset *dset);
// Non-zero for a stacked time-series panel.
int dataset_is_panel(const Dataset *dset);
// Non-zero for a time series that has a calendar (annual, quarterly,
// monthly, dated daily/weekly, hourly, decennial).
int dataset_is_calendar(const Dataset *dset);

// The numeric form of a first-observation label for a frequency: annual and
// decennial "1990" -> 1990; quarterly "1990:1" -> 1990.1; monthly
// "1990:01" -> 1990.01; panel/other "1:01" -> 1.01; a date "2020-03-17"
// -> its day number; a plain integer -> that integer. Returns -1 for text
// that does not parse.
double get_date_x(int pd, const char *obs);

// Replaces a '.' that separates major and minor period by ':' in obs
// ("1990.1" -> "1990:1"), in place.
void colonize_obs(char *obs);

// Writes the label of observation t into buf (at least OBSLEN bytes) and
// returns buf. Labels: annual "1990"; decennial "1990" in steps of 10;
// quarterly "1990:1"; monthly "2019:12"; dated daily and weekly "2020-03-17";
// hourly "day:hour" with the hour zero-padded ("1:01"); undated weekly and
// cross-section "1", "2"...; panels and special time series "unit:period"
// with the period zero-padded to the width of the periodicity ("1:01" when
// it has two digits). Daily data with date markers take the marker. A t
// outside the calendar's reach gives "" (and nothing is written past buf).
char *ntolabel(char *buf, int t, const Dataset *dset);

// The observation number of a label in dset: a marker when the dataset has
// markers, else the calendar label of the frequency, else a plain 1-based
// number for undated data. Returns the 0-based index, or -1 (with the
// pending message set) when the label names no observation of the dataset.
int dateton(const char *s, const Dataset *dset);

// Like dateton but the label may name a calendar position after the last
// observation (a range entered for new data, or data to be merged): returns
// that 0-based position, or -1 when the label does not parse for the
// dataset's calendar or lies before the first observation.
int merge_dateton(const char *s, const Dataset *dset);

// Gives dset a structure and calendar. opt: T time series, N special time
// series, S stacked time series (pd = periods per unit; obs_count must be a
// multiple), C stacked cross sections (pd = units), X cross-section (pd 1).
// stobs is the first label ("1990:1", "2020-01-06", "1:1"...); for T it must
// suit pd (dates for 5, 6, 7 and dated 52; a date of a 5-day calendar may
// not fall on a weekend). On success start_number, start_label and
// end_label are set and markers that were calendar dates are kept only for
// structure changes that need them. Returns 0 or E_DATA / E_PDWRONG with a
// message.
int simple_set_obs(Dataset *dset, int pd, const char *stobs, OptionFlags opt);

// Recomputes end_label from the header (after obs_count changed).
void dataset_update_end_label(Dataset *dset);

// Number of observations per unit (pd) and of units of a stacked panel;
// 0 when dset is not a panel.
int panel_periods(const Dataset *dset);
int panel_units(const Dataset *dset);

// Short name of a frequency ("annual", "quarterly", "monthly", "daily (5
// days)", "hourly", "weekly", "decennial", "undated"...). Static text.
const char *frequency_name(int pd, int structure);

// Examines imported dated daily data for rows that hold no values. Writes a
// description into prn (may be NULL) and returns: 0 nothing to offer; 1 the
// empty rows are exactly the weekends of 7-day data (or the Saturdays of
// 6-day data); 2 weekends and other empty rows; 3 empty rows that are not
// weekends.
int analyse_daily_import(const Dataset *dset, PrintBuffer *prn);
