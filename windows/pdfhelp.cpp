// The PDF manuals: choosing a manual's file, finding or downloading it, and
// opening it in the PDF viewer.
#include "windows/pdfhelp.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/corepaths.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/pkgmake.h>
#include <vemzo/remote.h>

#include "core/dialogs.h"
#include "core/settings.h"
#include "core/update.h"
#include "core/vemzowin32.h"
#include "platform/platform.h"

namespace {

struct ManualNames {
  int code;
  const char *letter;
  const char *a4;
};

const ManualNames manual_names[] = {
    {MAN_GUIDE, "vemzo-guide.pdf", "vemzo-guide-a4.pdf"},
    {MAN_CMDREF, "vemzo-ref.pdf", "vemzo-ref-a4.pdf"},
    {MAN_GNUPLOT, "gnuplot.pdf", "gnuplot.pdf"},
    {MAN_X13, nullptr, nullptr},
    {MAN_KEYS, "vemzo-keys.pdf", "vemzo-keys-a4.pdf"},
    {MAN_PRIMER, "tolmo-primer.pdf", "tolmo-primer-a4.pdf"},
    {MAN_PKGBOOK, "pkgbook.pdf", "pkgbook-a4.pdf"},
    {MAN_MPI, "vemzo-mpi.pdf", "vemzo-mpi-a4.pdf"},
    {MAN_SVM, "vemzo-svm.pdf", "vemzo-svm-a4.pdf"},
    {MAN_DBNOMICS, "dbnomics.pdf", "dbnomics.pdf"},
    {MAN_GEOPLOT, "geoplot.pdf", "geoplot.pdf"},
    {MAN_LPSOLVE, "vemzo-lpsolve.pdf", "vemzo-lpsolve-a4.pdf"},
};

// A translated manual and the question that offers it, in its own language.
struct Translation {
  int code;
  const char *lang;
  const char *file;
  const char *question;
};

const Translation translations[] = {
    {MAN_CMDREF, "es", "vemzo-ref-es.pdf", "¿Mostrar traducción al español?"},
    {MAN_CMDREF, "gl", "vemzo-ref-gl.pdf", "Mostrar tradución ao galego?"},
    {MAN_CMDREF, "it", "vemzo-ref-it.pdf", "Mostra traduzione in italiano?"},
    {MAN_CMDREF, "pt", "vemzo-ref-pt.pdf", "Mostrar portugues tradução?"},
    {MAN_PRIMER, "ru", "tolmo-primer-ru.pdf", "Показать перевод на русский язык?"},
};

// Whether the user's doc folder can be written: -1 not tested yet this run.
int doc_writable = -1;

// The language the manuals are offered in: that of the messages category of
// the locale the program started in (setlocale gives "LC_CTYPE=...;
// LC_MESSAGES=..." when the categories differ), two letters.
std::string locale_language(void) {
  const char *loc = get_recorded_locale();
  if (loc == nullptr) {
    loc = setlocale(LC_MESSAGES, nullptr);
  }
  std::string name = loc != nullptr ? loc : "";
  const std::string key = "LC_MESSAGES=";
  size_t at = name.find(key);
  if (at != std::string::npos) {
    name = name.substr(at + key.size());
    name = name.substr(0, name.find(';'));
  } else if (name.find('=') != std::string::npos) {
    name.clear(); // a composite name without the messages category
  }
  std::string lang = platform_locale_language(name.c_str());
  return lang.substr(0, 2);
}

bool x12_is_x13(void) {
  const char *prog = vemzo_x12_arima();
  if (prog == nullptr || *prog == '\0') {
    return true; // X-13ARIMA-SEATS is what we look for by default
  }
  char *base = g_path_get_basename(prog);
  char *lower = g_ascii_strdown(base, -1);
  bool x13 = strstr(lower, "x13") != nullptr;
  g_free(lower);
  g_free(base);
  return x13;
}

bool user_doc_writable(void) {
  if (doc_writable < 0) {
    std::string dir = std::string(vemzo_dotdir()) + "doc";
    doc_writable = 0;
    if (vemzo_mkdir(dir.c_str()) == 0) {
      std::string probe = dir + "/wtest";
      FILE *fp = vemzo_fopen(probe.c_str(), "w");
      if (fp != nullptr) {
        fclose(fp);
        vemzo_remove(probe.c_str());
        doc_writable = 1;
      }
    }
  }
  return doc_writable == 1;
}

bool readable(const std::string &path) {
  return vemzo_test_fopen(path.c_str(), "r") == 0;
}

// The add-on documents: the installed add-on's file, else the add-ons are
// offered for download. Declining is no error to show; a failed download
// has been reported by the downloader.
int find_addon_pdf(const char *name, char **path) {
  char *p = get_addon_pdf_path(name);
  if (p == nullptr && maybe_download_addons(nullptr, name, &p) != 0) {
    g_free(p);
    return E_FOPEN;
  }
  if (p == nullptr) {
    return E_FOPEN;
  }
  *path = p;
  return 0;
}

int manual_code_for_action(GtkAction *action) {
  if (action == nullptr) {
    return MAN_GUIDE;
  }
  static const struct {
    const char *name;
    int code;
  } codes[] = {
      {"PDFCmdRef", MAN_CMDREF}, {"KbdRef", MAN_KEYS},        {"Primer", MAN_PRIMER},
      {"Pkgbook", MAN_PKGBOOK},  {"GeoplotDoc", MAN_GEOPLOT}, {"vemzoMPI", MAN_MPI},
      {"vemzoSVM", MAN_SVM},     {"vemzoDBN", MAN_DBNOMICS},  {"vemzoLpsolve", MAN_LPSOLVE}};
  const char *name = gtk_action_get_name(action);
  for (const auto &c : codes) {
    if (name != nullptr && strcmp(name, c.name) == 0) {
      return c.code;
    }
  }
  return MAN_GUIDE;
}

void show_manual(int code, int pref, const char *dest) {
  char *path = nullptr;
  if (find_or_download_pdf(code, pref, &path) == 0) {
    vemzo_show_pdf(path, dest);
  }
  g_free(path);
}

} // namespace

namespace {

const Translation *translation_for(int code, int pref, const char *lang) {
  if ((pref != 1 && pref != 2) || lang == nullptr) {
    return nullptr;
  }
  for (const auto &t : translations) {
    if (t.code == code && strcmp(lang, t.lang) == 0) {
      return &t;
    }
  }
  return nullptr;
}

} // namespace

const char *manual_translation_question(int code, int pref, const char *lang) {
  const Translation *t = translation_for(code, pref, lang);
  return t != nullptr ? t->question : nullptr;
}

char *manual_file_name_for(int code, int pref, const char *lang, bool translated) {
  if (code < MAN_GUIDE || code > MAN_LPSOLVE) {
    return nullptr;
  }
  if (code == MAN_X13) {
    return g_strdup(x12_is_x13() ? "docX13AS.pdf" : "x12adocV03.pdf");
  }
  const ManualNames &m = manual_names[code - 1];
  if (pref != 1 && pref != 2) {
    return g_strdup(m.letter);
  }
  const Translation *t = translated ? translation_for(code, pref, lang) : nullptr;
  return g_strdup(t != nullptr ? t->file : m.a4);
}

char *manual_file_name(int code, int pref) {
  std::string lang = locale_language();
  const char *q = manual_translation_question(code, pref, lang.c_str());
  bool translated = false;
  if (q != nullptr && code >= MAN_GUIDE && code <= MAN_LPSOLVE) {
    // asked in the language itself: whoever reads it can answer it
    translated = yes_no_dialog(nullptr, q, nullptr) == ANSWER_YES;
  }
  return manual_file_name_for(code, pref, lang.c_str(), translated);
}

int find_or_download_pdf(int code, int pref, char **path) {
  char *name = manual_file_name(code, pref);
  if (name == nullptr) {
    return 2;
  }
  if (code == MAN_DBNOMICS || code == MAN_GEOPLOT) {
    int err = find_addon_pdf(name, path);
    g_free(name);
    return err;
  }
  vemzo_errmsg_set("");
  fprintf(stderr, "pdf help: looking for '%s'\n", name);
  // The installed and the downloaded copies only: a file of that name in the
  // current folder (a data folder, an unpacked archive) is no manual of ours.
  std::vector<std::string> places;
  places.push_back(std::string(vemzo_home()) + "doc/" + name);
#ifdef VEMZO_GENERATED_DATADIR
  // the references the build typesets, for a program run from its build folder
  places.push_back(std::string(VEMZO_GENERATED_DATADIR) + "/doc/" + name);
#endif
  if (code == MAN_X13) {
    const char *prog = vemzo_x12_arima();
    if (prog != nullptr && strchr(prog, '/') != nullptr) {
      char *dir = g_path_get_dirname(prog);
      places.push_back(std::string(dir) + "/docs/" + name);
      g_free(dir);
    }
  }
  std::string user_copy = std::string(vemzo_dotdir()) + "doc/" + name;
  places.push_back(user_copy);
  for (const auto &p : places) {
    if (readable(p)) {
      *path = g_strdup(p.c_str());
      g_free(name);
      return 0;
    }
  }
  int err = 1;
  if (user_doc_writable()) {
    err = retrieve_manfile(name, user_copy.c_str());
    if (err == 0) {
      *path = g_strdup(user_copy.c_str());
      g_free(name);
      return 0;
    }
  }
  const char *msg = vemzo_errmsg_get();
  errbox(msg != nullptr && *msg != '\0' ? msg : _("Failed to download file"));
  g_free(name);
  return err;
}

void pdfhelp_reset_writability(void) {
  doc_writable = -1;
}

int vemzo_show_pdf(const char *path, const char *dest) {
  return dest != nullptr ? win32_open_pdf(path, dest) : win32_open_file(path);
}

void display_pdf_help(GtkAction *action) {
  show_manual(manual_code_for_action(action), get_manpref(), nullptr);
}

void display_guide_chapter(const char *dest) {
  show_manual(MAN_GUIDE, get_manpref(), dest);
}

void display_gnuplot_help(void) {
  show_manual(MAN_GNUPLOT, 0, nullptr);
}

void display_x12a_help(void) {
  show_manual(MAN_X13, 0, nullptr);
}

int get_pdf_path(const char *name, char **path) {
  static const struct {
    const char *name;
    int code;
  } docs[] = {
      {"vemzo-lpsolve.pdf", MAN_LPSOLVE}, {"vemzo-svm.pdf", MAN_SVM}, {"vemzo-mpi.pdf", MAN_MPI}};
  for (const auto &d : docs) {
    if (name != nullptr && strcmp(name, d.name) == 0) {
      return find_or_download_pdf(d.code, 0, path);
    }
  }
  return 1;
}
