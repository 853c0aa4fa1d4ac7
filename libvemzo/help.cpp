// The command and function references: finding a topic in a help file and
// turning its mark-up into plain text for the command-line program.
#include "vemzo/help.h"

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/fncall.h"
#include "vemzo/lang.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Indexed by the help kind, so the order must follow the HELP_ constants; callers check the range
// first.
const char *const help_files[] = {"cmdref.txt", "funcref.txt", "guihelp.txt"};

// Holds the folder set by vemzo_set_helpdir; empty means the default under the program's home.
std::string &helpdir_override() {
  static std::string dir;
  return dir;
}

std::string help_folder() {
  std::string dir = helpdir_override();
  // No separator is put before "help", so vemzo_home() has to end in one itself.
  if (dir.empty())
    dir = std::string(vemzo_home()) + "help";
  // One trailing slash is dropped because callers add their own before the file name.
  if (dir.back() == '/')
    dir.pop_back();
  return dir;
}

// The translation of file for the language in use, or "" when there is none
// (or the language is English).
std::string translated_path(const std::string &folder, const char *file) {
  int id = vemzo_lang_id_from_name(nullptr);
  const char *code = id == VEMZO_LANG_ENGLISH ? nullptr : vemzo_lang_code_from_id(id);
  if (code == nullptr || *code == '\0')
    return "";
  std::string full(code);
  std::vector<std::string> tries{full};
  // The full code is tried first, then the part before any territory, encoding or variant:
  // "pt_BR.UTF-8" gives "pt_BR.UTF-8", then "pt".
  size_t cut = full.find_first_of("_.@");
  if (cut != std::string::npos && cut > 0)
    tries.push_back(full.substr(0, cut));
  for (const std::string &c : tries) {
    // English needs no translation, so "en_GB" without a folder of its own stops here at "en" and
    // the caller falls back to the main file.
    if (c == "en")
      return "";
    std::string p = folder + "/" + c + "/" + file;
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR))
      return p;
  }
  return "";
}

// Loads the English reference, as vemzo_helpfile_path asks for no translation. A kind with no path
// fails without a message; an unreadable file sets one.
bool read_reference(int kind, std::string &text) {
  char *path = vemzo_helpfile_path(kind);
  if (path == nullptr)
    return false;
  gchar *buf = nullptr;
  gsize len = 0;
  bool ok = g_file_get_contents(path, &buf, &len, nullptr);
  if (ok)
    text.assign(buf, len);
  else
    vemzo_errmsg_sprintf("Couldn't read %s", path);
  // buf is still NULL after a failed read, which g_free accepts.
  g_free(buf);
  g_free(path);
  return ok;
}

// The lines of word's topic after its topic line, up to the next topic.
bool topic_lines(const std::string &text, const char *word, std::vector<std::string> &lines) {
  // The leading newline ties the match to the start of a line, so "# " inside running text is not
  // taken for a topic.
  std::string head = std::string("\n# ") + word;
  size_t pos = 0;
  for (;;) {
    pos = text.find(head, pos);
    if (pos == std::string::npos)
      return false;
    char after = pos + head.size() < text.size() ? text[pos + head.size()] : '\0';
    // The word must end here, otherwise a search for "ar" would stop at the topic "arima"; on such
    // a partial match the search goes on behind it.
    if (after == ' ' || after == '\t' || after == '\n')
      break;
    pos += head.size();
  }
  size_t start = text.find('\n', pos + 1);
  size_t end = start == std::string::npos ? std::string::npos : text.find("\n#", start);
  if (start == std::string::npos)
    return true;
  std::string body = text.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  gchar **parts = g_strsplit(body.c_str(), "\n", -1);
  for (gchar **p = parts; *p; p++)
    lines.emplace_back(*p);
  g_strfreev(parts);
  // Blank lines before the next topic are dropped so the printed text does not end in a gap.
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return true;
}

// A line with its inline elements <@xyz="value"> shown as their values.
std::string inline_text(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // The name is exactly three characters, which puts '=' at offset 5, the quote at 6 and the
    // value at 7. For <@lit="abc"> the closing mark is found at 10, the value is 3 long and
    // scanning resumes at 12.
    if (s.compare(i, 2, "<@") == 0 && i + 7 <= s.size() && s[i + 5] == '=' && s[i + 6] == '"') {
      size_t close = s.find("\">", i + 7);
      if (close != std::string::npos) {
        std::string value = s.substr(i + 7, close - i - 7);
        // an option's "~~~" placeholder after its dashes is for the help windows only
        if (s.compare(i + 2, 3, "opt") == 0 && value.size() >= 5 && value.compare(2, 3, "~~~") == 0)
          value.erase(2, 3);
        out += value;
        i = close + 2;
        continue;
      }
    }
    // Ordinary text, and also an element with no closing mark, is copied through character by
    // character.
    out += s[i++];
  }
  return out;
}

} // namespace

// Console and English are both set, so the GUI kind gives NULL here.
char *vemzo_helpfile_path(int kind) {
  return helpfile_path(kind, 1, 1);
}

// Returns a new string the caller frees with g_free, or NULL for a kind out of range or the GUI
// help asked for by the console. The path is not checked for existence unless it is a translation.
char *helpfile_path(int kind, int console, int english) {
  if (kind < HELP_COMMANDS || kind > HELP_GUI || (console && kind == HELP_GUI))
    return nullptr;
  std::string folder = help_folder();
  if (!english) {
    std::string t = translated_path(folder, help_files[kind]);
    if (!t.empty())
      return g_strdup(t.c_str());
  }
  return g_strdup((folder + "/" + help_files[kind]).c_str());
}

bool using_translated_helpfile(int kind) {
  if (kind < HELP_COMMANDS || kind > HELP_GUI)
    return false;
  return !translated_path(help_folder(), help_files[kind]).empty();
}

// NULL or "" brings back the default folder.
void vemzo_set_helpdir(const char *dir) {
  helpdir_override() = dir != nullptr ? dir : "";
}

// Gives 0 for an empty or unknown word, so a result above 0 is always a command code.
int vemzo_help_index(const char *word) {
  if (word == nullptr || *word == '\0')
    return 0;
  int ci = vemzo_command_number(word);
  return ci > 0 ? ci : 0;
}

// Returns a new string to be freed with g_free, or NULL with *err set to E_FOPEN when the
// reference could not be read and E_NOTFOUND when the topic is absent. vemzo_command_help relies
// on that difference.
char *vemzo_help_text(int kind, const char *word, int *err) {
  if (err)
    *err = 0;
  std::string text;
  if (!read_reference(kind, text)) {
    if (err)
      *err = E_FOPEN;
    return nullptr;
  }
  std::vector<std::string> lines;
  if (word == nullptr || *word == '\0' || !topic_lines(text, word, lines)) {
    vemzo_errmsg_sprintf("%s: no help text for this %s", word ? word : "",
                         kind == HELP_COMMANDS ? "command" : "function");
    if (err)
      *err = E_NOTFOUND;
    return nullptr;
  }
  std::string out = std::string(word) + "\n\n";
  bool indented = false;
  for (const std::string &l : lines) {
    // Block tags count only when they fill the whole line; they switch the two-blank indent and
    // are not printed themselves.
    if (l == "<indent>" || l == "<code>" || l == "<mono>") {
      indented = true;
      continue;
    }
    if (l == "</indent>" || l == "</code>" || l == "</mono>") {
      indented = false;
      continue;
    }
    if (indented && !l.empty())
      out += "  ";
    out += inline_text(l);
    out += '\n';
  }
  return g_strdup(out.c_str());
}

// Collects each <code> block of a topic as one string. A topic without blocks gives an empty
// array, while NULL means the topic or file was not found. The caller frees the result with
// g_strfreev.
char **vemzo_help_examples(int kind, const char *word, int *n) {
  if (n)
    *n = 0;
  std::string text;
  std::vector<std::string> lines;
  if (word == nullptr || !read_reference(kind, text) || !topic_lines(text, word, lines))
    return nullptr;
  std::vector<std::string> blocks;
  bool in_code = false;
  for (const std::string &l : lines) {
    if (l == "<code>") {
      in_code = true;
      blocks.emplace_back();
    } else if (l == "</code>") {
      in_code = false;
    } else if (in_code) {
      blocks.back() += l + "\n";
    }
  }
  // The extra zeroed slot is the NULL that ends the array.
  char **out = g_new0(char *, blocks.size() + 1);
  for (size_t i = 0; i < blocks.size(); i++)
    out[i] = g_strdup(blocks[i].c_str());
  if (n)
    *n = (int)blocks.size();
  return out;
}

int vemzo_command_help(const char *topic, OptionFlags opt, PrintBuffer *prn) {
  if (topic == nullptr || *topic == '\0') {
    // the list of command words, eight to a line
    pputs(prn, "\nValid commands:\n");
    int col = 0;
    for (int i = 0;; i++) {
      // The empty prefix matches every command word, so i walks the whole table until NULL.
      const char *w = vemzo_command_complete_next("", i);
      if (w == nullptr)
        break;
      pprintf(prn, "%-9s", w);
      if (++col == 8) {
        pputc(prn, '\n');
        col = 0;
      }
    }
    // Ends a partly filled row: ten words leave col at 2, whereas sixteen leave it at 0 and need
    // no newline.
    if (col)
      pputc(prn, '\n');
    pputs(prn, "\n");
    return 0;
  }
  // a command's text, or with --func (or for a word that is no command) a
  // function's
  bool func = (opt & vemzo_opt('F')) != 0 || vemzo_command_number(topic) <= 0;
  int err = 0;
  char *text = vemzo_help_text(func ? HELP_FUNCTIONS : HELP_COMMANDS, topic, &err);
  // a user function (one of a package, say) has help of its own
  if (text == nullptr && err == E_NOTFOUND && func && get_user_function_by_name(topic))
    return user_function_help(topic, 0, prn);
  // Without --func the word was only assumed to be a function, so the message is replaced by one
  // that covers both meanings.
  if (text == nullptr && err == E_NOTFOUND && func && vemzo_command_number(topic) <= 0 &&
      !(opt & vemzo_opt('F'))) {
    vemzo_errmsg_sprintf("\"%s\" is neither a command nor a function", topic);
    return E_UNSPEC;
  }
  if (text == nullptr)
    return err;
  pputs(prn, text);
  g_free(text);
  return 0;
}
