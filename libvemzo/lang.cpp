// Interface languages by code and the numeric locale of displayed numbers.
#include "vemzo/lang.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <string>

#include <glib.h>

namespace {

// A row ties a stable id to the English name and locale code that vemzo_lang_id_from_name matches
// against. The code is null for "Automatic", so every user of it has to allow for that.
struct Lang {
  int id;
  const char *name;
  const char *code;
};

// Codes are stable: they are what the settings and the options refer to.
const Lang langs[] = {
    {0, "Automatic", nullptr},
    {1, "English", "en"},
    {2, "Albanian", "sq"},
    {3, "Basque", "eu"},
    {4, "Bulgarian", "bg"},
    {5, "Catalan", "ca"},
    {6, "Chinese", "zh_CN"},
    {7, "Czech", "cs"},
    {8, "French", "fr"},
    {9, "Galician", "gl"},
    {10, "German", "de"},
    {11, "Greek", "el"},
    {12, "Italian", "it"},
    {13, "Japanese", "ja"},
    {14, "Polish", "pl"},
    {15, "Portuguese", "pt"},
    {16, "Brazilian Portuguese", "pt_BR"},
    {17, "Romanian", "ro"},
    {18, "Russian", "ru"},
    {19, "Spanish", "es"},
    {20, "Turkish", "tr"},
    {21, "Ukrainian", "uk"},
    {22, "Vietnamese", "vi"},
};

// Id set by force_language. 0 means nothing is forced and the environment decides.
std::atomic<int> forced{0};

const Lang *lang_by_id(int id) {
  for (const Lang &l : langs) {
    if (l.id == id) {
      return &l;
    }
  }
  return nullptr;
}

// The code of the environment's message locale ("de_DE.UTF-8" -> 10).
int env_lang_id(void) {
  // The first variable that is set and not empty decides, even when its value names no known
  // language and the result is 0.
  const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char *n : names) {
    const char *v = g_getenv(n);
    if (v != nullptr && *v != '\0') {
      // LANGUAGE may hold a priority list. Of "de:fr" only "de" is looked up.
      std::string first(v, strcspn(v, ":"));
      return vemzo_lang_id_from_name(first.c_str());
    }
  }
  return 0;
}

} // namespace

const char *vemzo_lang_string_from_id(int id) {
  const Lang *l = lang_by_id(id);
  return l != nullptr ? l->name : nullptr;
}

const char *vemzo_lang_code_from_id(int id) {
  const Lang *l = lang_by_id(id);
  return l != nullptr ? l->code : nullptr;
}

// NULL asks for the language in force: the forced one, else that of the environment. A name is
// tried as a full language name, then as a locale name; 0 means no match.
int vemzo_lang_id_from_name(const char *name) {
  if (name == nullptr) {
    int f = forced;
    return f != 0 ? f : env_lang_id();
  }
  if (*name == '\0') {
    return 0;
  }
  for (const Lang &l : langs) {
    if (g_ascii_strcasecmp(name, l.name) == 0) {
      return l.id;
    }
  }
  if (g_ascii_strcasecmp(name, "C") == 0 || g_ascii_strcasecmp(name, "POSIX") == 0) {
    return VEMZO_LANG_ENGLISH;
  }
  // A locale name: the language with its territory first ("pt_BR"), then
  // the language alone ("de" of "de_DE.UTF-8").
  std::string loc(name, strcspn(name, ".@"));
  // "pt_BR.UTF-8" gives loc "pt_BR" and lang "pt", so it finds 16 before 15 can match. "pt_PT"
  // fails as a whole and falls back to "pt", 15.
  std::string lang(loc, 0, strcspn(loc.c_str(), "_-"));
  for (const std::string &want : {loc, lang}) {
    for (const Lang &l : langs) {
      if (l.code == nullptr) {
        continue;
      }
      std::string code = l.code;
      std::string w = want;
      // Lets "pt-BR" match the table's "pt_BR".
      for (char &c : w) {
        if (c == '-') {
          c = '_';
        }
      }
      if (g_ascii_strcasecmp(w.c_str(), code.c_str()) == 0) {
        return l.id;
      }
    }
  }
  return 0;
}

void force_language(int id) {
  if (id < 0 || id > VEMZO_LANG_MAX) {
    return;
  }
  forced = id;
  const char *code = vemzo_lang_code_from_id(id);
  // Id 0 has no code, so LANGUAGE is then left as it stands.
  if (code != nullptr) {
    g_setenv("LANGUAGE", code, TRUE);
  }
}

int vemzo_forced_language(void) {
  return forced;
}

void set_lcnumeric(int langid, int lcnumeric) {
  // English is displayed with the "C" decimal point even when local number formatting is asked
  // for.
  if (lcnumeric && langid != VEMZO_LANG_ENGLISH) {
    // The user's locale, as far as the system has it.
    if (setlocale(LC_NUMERIC, "") == nullptr) {
      setlocale(LC_NUMERIC, "C");
    }
  } else {
    setlocale(LC_NUMERIC, "C");
  }
}
