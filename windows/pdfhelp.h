// The PDF manuals: a manual's file name by paper size and language, finding
// it on this computer or downloading it, and opening it in the PDF viewer.
#pragma once

#include <gtk/gtk.h>

// Which manual.
enum ManualCode {
  MAN_GUIDE = 1,
  MAN_CMDREF,
  MAN_GNUPLOT,
  MAN_X13,
  MAN_KEYS,
  MAN_PRIMER,
  MAN_PKGBOOK,
  MAN_MPI,
  MAN_SVM,
  MAN_DBNOMICS,
  MAN_GEOPLOT,
  MAN_LPSOLVE
};

// Help-menu handler: the action's name picks the manual ("PDFCmdRef",
// "KbdRef", "Primer", "Pkgbook", "GeoplotDoc", "vemzoMPI", "vemzoSVM",
// "vemzoDBN", "vemzoLpsolve"; anything else or NULL the user's guide), in the
// paper size of the manpref setting, and opens it.
void display_pdf_help(GtkAction *action);
// The user's guide at the named destination (e.g. "chap:intro"), or at its
// start for NULL.
void display_guide_chapter(const char *dest);
// The gnuplot and X-13 manuals.
void display_gnuplot_help(void);
void display_x12a_help(void);

// For the documents of help links: "vemzo-lpsolve.pdf", "vemzo-svm.pdf" and
// "vemzo-mpi.pdf" are looked up (Letter size) and *path set to a new g_malloc'd
// path (0, or the lookup's error code). Any other name gives 1, *path untouched.
int get_pdf_path(const char *name, char **path);

// Opens path in the PDF viewer, at dest when given. 0 or 1.
int vemzo_show_pdf(const char *path, const char *dest);

// Finds the manual (code, paper preference pref: 0 Letter, 1 or 2 A4), or
// downloads it into the user's doc folder; *path gets a new g_malloc'd path
// and 0 is returned, else an error code (2 for an unknown code) after the
// error has been shown.
int find_or_download_pdf(int code, int pref, char **path);

// The manual's file name for code and pref, asking about a translation where
// one exists for the locale's language (A4 only); NULL for an unknown code.
// A new g_malloc'd string.
char *manual_file_name(int code, int pref);

// The same without asking: lang is the two-letter language ("it"), translated
// whether the translation (where one exists for code, A4 paper and lang) was
// chosen. NULL for an unknown code. A new g_malloc'd string.
char *manual_file_name_for(int code, int pref, const char *lang, bool translated);
// The question that offers the translation of manual code in lang (in that
// language, untranslated), or NULL when none is offered: Letter paper, a
// manual without translations, or a language without one.
const char *manual_translation_question(int code, int pref, const char *lang);

// Forgets the answer about the user's doc folder being writable (tests).
void pdfhelp_reset_writability(void);
