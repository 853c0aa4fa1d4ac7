// The session record: name, file, saved objects and change flags.
#include "models/session.h"

#include <string>

#include "core/vemzo.h"

namespace {

enum SessionStatus { SESSION_CHANGED = 1 << 0, SESSION_SAVED = 1 << 1, SESSION_OPEN = 1 << 2 };

struct Session {
  std::string name;     // the session's name, empty when it has none
  std::string filename; // the session file, empty when none is open
  std::string dirname;  // its working folder in the dot directory, empty when none
  int status = 0;       // SessionStatus bits
  int n_objects = 0;    // models, graphs and texts saved as icons
  bool commands_recorded = false;
};

Session session;

} // namespace

void session_init(void) {
  session = Session();
}

void free_session(int on_exit) {
  // Saved objects and the session folder exist only once saving icons and
  // session files are part of the program; until then there is nothing to drop.
  session.n_objects = 0;
  if (on_exit) {
    session.dirname.clear();
  }
}

int session_file_is_open(void) {
  return session.filename.empty() ? 0 : 1;
}

int session_is_modified(void) {
  return (session.status & SESSION_CHANGED) ? 1 : 0;
}

int session_is_open(void) {
  return (session.status & SESSION_OPEN) ? 1 : 0;
}

int have_session_objects(void) {
  if (data_status > 0) {
    return 1;
  }
  return session.n_objects > 0 ? 1 : 0;
}

int get_commands_recorded(void) {
  return session.commands_recorded ? 1 : 0;
}

void set_commands_recorded(void) {
  session.commands_recorded = true;
}

void mark_session_changed(void) {
  session.status |= SESSION_CHANGED;
  session.status &= ~SESSION_SAVED;
}
