// The console: prompts, history, completion and its nested main loop.
#include "commands/console.h"

#include <glib/gi18n.h>

#include "core/treeutils.h"

namespace {

struct SampleSnapshot {
  int frequency = 0;
  double start_number = 0;
  int first = 0;
  int last = 0;
  int structure = 0;
};

SampleSnapshot snapshot;

} // namespace

ViewerWindow *vemzo_console(void) {
  not_available_yet(_("The console"));
  return nullptr;
}

bool console_is_busy(void) {
  return false;
}

void console_record_sample(const Dataset *dset) {
  snapshot.frequency = dset->frequency;
  snapshot.start_number = dset->start_number;
  snapshot.first = dset->sample_first;
  snapshot.last = dset->sample_last;
  snapshot.structure = dset->structure;
}

bool console_sample_changed(const Dataset *dset) {
  if (dset->series_count == 0) {
    return false;
  }
  return dset->frequency != snapshot.frequency || dset->start_number != snapshot.start_number ||
         dset->sample_first != snapshot.first || dset->sample_last != snapshot.last ||
         dset->structure != snapshot.structure;
}

void clear_console(ViewerWindow *) {}

ViewerWindow *console_viewer(void) {
  return nullptr;
}
