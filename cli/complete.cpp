// vemzocli's readline glue: reading lines with history, and completing command
// words, series and variable names, user functions and (by default) file names.
#include "cli/complete.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <readline/history.h>
#include <readline/readline.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/uservar.h>

namespace {

const Dataset *cdset = nullptr;
char *line_read = nullptr;
std::set<std::string> function_names;
std::string history_path;
constexpr int HISTORY_LINES = 500;

// Candidates of the word being completed, collected when readline starts.
std::vector<std::string> candidates;

bool begins_with(const std::string &s, const char *text) {
  return s.compare(0, strlen(text), text) == 0;
}

void collect(const char *text, int first_word) {
  candidates.clear();
  std::set<std::string> seen;
  auto add = [&](const std::string &w) {
    if (begins_with(w, text) && seen.insert(w).second)
      candidates.push_back(w);
  };
  if (first_word) {
    for (int i = 0;; i++) {
      const char *w = vemzo_command_complete_next(text, i);
      if (w == nullptr)
        break;
      add(w);
    }
  } else {
    if (cdset != nullptr && cdset->series_names != nullptr) {
      for (int v = 1; v < cdset->series_count; v++) {
        if (cdset->series_names[v] != nullptr)
          add(cdset->series_names[v]);
      }
    }
    const int types[] = {TYPE_SCALAR, TYPE_MATRIX, TYPE_STRING, TYPE_LIST, TYPE_BUNDLE, TYPE_ARRAY};
    for (int t : types) {
      char **names = user_var_names_for_type(t, nullptr);
      for (char **p = names; p != nullptr && *p != nullptr; p++)
        add(*p);
      g_strfreev(names);
    }
  }
  for (const auto &f : function_names)
    add(f);
}

char *command_generator(const char *text, int state) {
  static int list_index = 0;
  if (state == 0)
    list_index = 0;
  return cli_completion_candidate(text, list_index++, 1);
}

char *name_generator(const char *text, int state) {
  static int list_index = 0;
  if (state == 0)
    list_index = 0;
  return cli_completion_candidate(text, list_index++, 0);
}

// Commands whose argument is a file name: readline's own completion serves them.
bool takes_filename(const std::string &word) {
  static const char *const words[] = {"open",    "append", "run",  "include", "store",
                                      "outfile", "cd",     "join", nullptr};
  for (int i = 0; words[i] != nullptr; i++) {
    if (word == words[i])
      return true;
  }
  return false;
}

char **vemzo_completion(const char *text, int start, int end) {
  (void)end;
  std::string before(rl_line_buffer, static_cast<size_t>(start));
  size_t first = before.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return rl_completion_matches(text, command_generator);
  }
  // inside a quoted text, or after a command that reads a file: file names
  if (std::count(before.begin(), before.end(), '"') % 2 == 1)
    return nullptr;
  size_t wend = before.find_first_of(" \t", first);
  std::string word =
      before.substr(first, wend == std::string::npos ? std::string::npos : wend - first);
  if (takes_filename(word))
    return nullptr;
  char **matches = rl_completion_matches(text, name_generator);
  // a name inside a formula is usually followed by an operator or a bracket
  if (matches != nullptr)
    rl_completion_append_character = '\0';
  // no name matched: readline goes on with file names
  return matches;
}

} // namespace

char *cli_completion_candidate(const char *text, int index, int first_word) {
  if (index == 0)
    collect(text, first_word);
  if (index < 0 || static_cast<size_t>(index) >= candidates.size())
    return nullptr;
  const std::string &w = candidates[static_cast<size_t>(index)];
  char *copy = static_cast<char *>(malloc(w.size() + 1));
  if (copy != nullptr)
    memcpy(copy, w.c_str(), w.size() + 1);
  return copy;
}

void initialize_readline(const Dataset *dset) {
  cdset = dset;
  rl_readline_name = "vemzo";
  rl_attempted_completion_function = vemzo_completion;
  using_history();
  stifle_history(HISTORY_LINES);
  char *path = vemzo_make_dotpath("cli_history");
  history_path = path;
  g_free(path);
  // only a regular file: a FIFO planted there would block the start
  if (g_file_test(history_path.c_str(), G_FILE_TEST_IS_REGULAR))
    read_history(history_path.c_str());
}

char *rl_gets(const char *prompt) {
  if (line_read != nullptr) {
    free(line_read);
    line_read = nullptr;
  }
  line_read = readline(prompt);
  if (line_read != nullptr && *line_read != '\0') {
    // a line repeated straight away is kept once, as shells do
    HIST_ENTRY *last =
        history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last == nullptr || strcmp(last->line, line_read) != 0)
      add_history(line_read);
  }
  return line_read;
}

void cli_note_function(const char *name) {
  if (name != nullptr && *name != '\0')
    function_names.insert(name);
}

void finish_readline(void) {
  if (line_read != nullptr) {
    free(line_read);
    line_read = nullptr;
  }
  if (history_path.empty())
    return;
  // The lines in readline's file format, written through a fresh private
  // temporary file renamed over the history: a name planted in the dot
  // directory cannot redirect the write, and a failed write keeps the old file.
  std::string text;
  HIST_ENTRY **entries = history_list();
  for (int i = 0; entries != nullptr && entries[i] != nullptr; i++) {
    text += entries[i]->line;
    text += '\n';
  }
  if (vemzo_write_file_private(history_path.c_str(), text.data(), text.size(), nullptr) != 0) {
    fprintf(stderr, "%s\n", vemzo_errmsg_get());
    vemzo_error_clear();
  }
}
