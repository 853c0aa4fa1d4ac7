// The check for a newer release and the prompt that downloads the official
// add-ons when an action needs them.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

// The text the update check shows for the server's answer, given the
// running version label (e.g. "2026a"): for "server-latest: V" whether the
// running version is older, a pre-release or current ("You are running vemzo
// %s.\nThis is the current version."); for "message: TEXT" exactly TEXT; for
// anything else, a bare prefix or a "message:" with no text, "No new files".
// Nothing past the answer's end is read.
std::string update_answer_text(const char *answer, const char *running);

// A version label as a number that orders releases: "2026a" (year codes,
// year * 10 + letter index) and old-style "1.9.12" (major * 10000 + minor *
// 100 + patch). 0 when it is neither.
int vemzo_version_number(const char *label);

// The Check for updates action: asks the update server and shows the answer
// in an information box. 0, or 1 when nothing could be fetched (nothing is
// shown; the network layer reported its error).
int update_query(void);

// Asks whether to download the add-ons; on Yes downloads the archive
// (complete and checked to be gzip data before it is kept), unpacks it into
// a temporary folder moved into place, and deletes the archive. When addon
// and path are given, *path gets (g_free) the add-on's PDF documentation for
// a name ending in ".pdf", else the add-on's package file. 0 when installed,
// 1 on failure (reported), 2 when the user declined.
int maybe_download_addons(GtkWidget *parent, const char *addon, char **path);
