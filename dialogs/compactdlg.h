// Compacting the dataset to a lower frequency and expanding annual or quarterly data: the
// Data menu's two actions, their dialogs, and the "dataset" lines they run and log.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

struct Dataset;

// Data > Compact data: asks for the target frequency and the method (after the full range
// is restored when the data are sub-sampled), runs the "dataset compact" line through the
// command layer and logs it. Cancelling the dialog, or closing it from its window frame,
// compacts nothing.
void do_compact_dataset(void);

// Data > Expand data: annual data to quarterly or monthly, quarterly data to monthly; runs
// and logs "dataset expand N". Nothing opens for other frequencies.
void do_expand_dataset(void);

// The blocking dialog "vemzo: compact data". With *target 0 it asks how the dataset in use
// (of frequency spd) is compacted and writes the target frequency into *target; with
// *target non-zero (a series of frequency spd added to data of frequency *target) it asks
// only for the method. *method holds the preset (0: none) and receives the chosen
// CompactMethod, or 0 when the dialog is cancelled or closed from its frame.
// week_start (may be NULL) is set to 1 at once and receives 1 (Monday) or 7 (Sunday);
// rep_day (may be NULL) holds the preset representative day (1 Monday .. 7 Sunday) and
// receives the chosen one.
void data_compact_dialog(int spd, int *target, int *week_start, int *method, int *rep_day,
                         GtkWidget *parent);

// The blocking dialog "vemzo: expand data" for annual or quarterly data (nothing opens
// otherwise): *target holds the default and receives 4 or 12, or -1 when cancelled.
void data_expand_dialog(int *target, GtkWidget *parent);

// ---- Pieces of the compaction dialog, exposed for their callers and tests ----------------

// What the compaction dialog offers for data of frequency spd (dset gives the calendar: dated
// daily or weekly): the explanation line (untranslated), the first target and the target
// radios as (frequency, untranslated label) pairs, empty when the target is fixed.
struct CompactTargets {
  const char *line = nullptr;
  int target = 0;
  std::vector<std::pair<int, const char *>> radios;
};
CompactTargets compact_targets(const Dataset *dset, int spd);

// How the series' stored compaction methods shape the method part of the dialog:
// 0 no series has a method, 1 some but not all have one ("Default method:" label),
// 2 all have one but not the same (no method radios: each series keeps its own),
// 3 a single data series, 4 no data series or all series share one method.
// *preset receives the stored method that becomes the preset (cases 3 and 4), else 0.
int compact_method_case(const Dataset *dset, int *preset);

// The "dataset compact" line for target and method (CompactMethod; 0 or COMPACT_NONE: each
// series' own method), week_start 0 none, 1 Monday, 7 Sunday, rep_day 0 none, 1 Monday ..
// 7 Sunday. Averaging is written without a word unless some series of dset (may be NULL)
// stores another method, so that the line replays to the same data.
std::string compact_command_line(const Dataset *dset, int target, int method, int week_start,
                                 int rep_day);
