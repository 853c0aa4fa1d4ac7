// The Check for updates action and the add-ons download prompt.
#include "core/update.h"

#include <cctype>
#include <cstring>

#include <glib.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/fnpkg.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/pkgmake.h>
#include <vemzo/remote.h>
#include <vemzo/version.h>

#include "core/dialogs.h"

namespace {

// Where the update messages send the user for a release.
constexpr const char *DOWNLOAD_SITE = "https://vemzo.org/download/";

// The part of answer after prefix and one blank, trailing white space
// removed; false when answer does not begin with prefix.
bool answer_rest(const char *answer, const char *prefix, std::string &rest) {
  // strncmp stops at the NUL of a short answer, so "serv" simply fails to match and the bytes
  // after it are not touched.
  const size_t n = strlen(prefix);
  if (strncmp(answer, prefix, n) != 0) {
    return false;
  }
  const char *p = answer + n;
  if (*p == ' ') {
    p++;
  }
  rest = p;
  // The cast matters: isspace is undefined for a negative char, which a UTF-8 byte of a translated
  // message can be.
  while (!rest.empty() && isspace(static_cast<unsigned char>(rest.back()))) {
    rest.pop_back();
  }
  return true;
}

// Version codes on one scale: old-style codes are mapped to year codes.
int comparable(int code) {
  // Old-style codes end at 19999 and year codes start at 20000, so this bound tells the two apart.
  // A 0 for an unreadable label passes through and stays invalid for the caller.
  return code > 0 && code < 20000 ? translate_program_version(code, 0) : code;
}

} // namespace

int vemzo_version_number(const char *label) {
  if (label == nullptr) {
    return 0;
  }
  int year = 0;
  char letter = 0;
  int used = 0;
  // The %n count must be 5 before label[5] is read, so a shorter label is never read past its end
  // and a longer one is refused.
  if (sscanf(label, "%4d%c%n", &year, &letter, &used) == 2 && used == 5 && label[5] == '\0' &&
      year >= 2000 && letter >= 'a' && letter <= 'j') {
    // "2026c" gives 20262. Stopping at j keeps the letter index within 0 to 9, so "2026j" (20269)
    // still sorts before "2027a" (20270).
    return year * 10 + (letter - 'a');
  }
  int major = 0;
  int minor = 0;
  int patch = 0;
  used = 0;
  if (sscanf(label, "%d.%d.%d%n", &major, &minor, &patch, &used) == 3 && label[used] == '\0' &&
      major >= 0 && major < 2 && minor >= 0 && minor < 100 && patch >= 0 && patch < 100) {
    // "1.9.12" gives 10912. The limits on the three parts keep the largest code, for "1.99.99", at
    // 19999, below every year code.
    return major * 10000 + minor * 100 + patch;
  }
  return 0;
}

std::string update_answer_text(const char *answer, const char *running) {
  const std::string none = _("No new files");
  std::string rest;
  if (answer == nullptr) {
    return none;
  }
  if (answer_rest(answer, "server-latest:", rest)) {
    const int latest = comparable(vemzo_version_number(rest.c_str()));
    const int mine = comparable(vemzo_version_number(running));
    // A label that cannot be read, or a null running version, ends up as 0 here, and no comparison
    // is shown for it.
    if (latest <= 0 || mine <= 0) {
      return none;
    }
    char buf[16];
    // The message is built from the server's own code; the mapped value serves only for the
    // comparison.
    vemzo_version_string(buf, vemzo_version_number(rest.c_str()));
    char *s = nullptr;
    if (mine < latest) {
      s = g_strdup_printf(_("You are running vemzo %s.\nVersion %s is available at\n%s"), running,
                          buf, DOWNLOAD_SITE);
    } else if (mine > latest) {
      s = g_strdup_printf(_("You are running vemzo %s.\nThis seems to be a pre-release: the "
                            "latest version at\n%s is %s."),
                          running, DOWNLOAD_SITE, buf);
    } else {
      s = g_strdup_printf(_("You are running vemzo %s.\nThis is the current version."), running);
    }
    std::string out = s;
    g_free(s);
    return out;
  }
  if (answer_rest(answer, "message:", rest)) {
    return rest.empty() ? none : rest;
  }
  return none;
}

int update_query(void) {
  char *text = nullptr;
  int err = get_update_info(&text);
  if (err != 0 || text == nullptr || *text == '\0') {
    if (err != 0) {
      errbox(vemzo_errmsg_get());
    }
    // g_free accepts NULL, so this also covers a fetch that failed before setting text.
    g_free(text);
    return 1;
  }
  std::string msg = update_answer_text(text, VEMZO_VERSION);
  g_free(text);
  infobox(msg.c_str());
  return 0;
}

int maybe_download_addons(GtkWidget *parent, const char *addon, char **path) {
  const char *question = _("You have selected an action that requires access to\n"
                           "the vemzo addons. But these packages are missing,\n"
                           "incomplete, or not up to date.\n\n"
                           "Do you want to download and install the current\n"
                           "addons now?");
  if (yes_no_dialog(_("vemzo"), question, parent) != ANSWER_YES) {
    return 2;
  }
  int err = 0;
  char *archive = get_download_path("addons.tar.gz", &err);
  if (archive == nullptr) {
    errbox(vemzo_errmsg_get());
    return 1;
  }
  // The download replaces the archive only once complete and seen to be
  // gzip data; unpacking goes through a hidden folder moved into place.
  err = retrieve_addons_package(archive);
  if (err == 0) {
    err = unpack_files_collection(archive);
  }
  // The archive is removed whether or not the steps above worked; err is looked at only
  // afterwards, so a failed run leaves no archive behind.
  g_unlink(archive);
  g_free(archive);
  if (err != 0) {
    errbox(vemzo_errmsg_get());
    return 1;
  }
  // Both arguments are needed for a lookup. If it fails the result is 1 although the add-ons
  // themselves are already installed.
  if (addon != nullptr && path != nullptr) {
    *path =
        g_str_has_suffix(addon, ".pdf") ? get_addon_pdf_path(addon) : vemzo_addon_get_path(addon);
    if (*path == nullptr) {
      errbox(vemzo_errmsg_get());
      return 1;
    }
  }
  return 0;
}
