// The command and function references: help texts kept in the installation's
// help/ folder as topics in the help mark-up, read by topic word.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// The help texts: the command reference, the function reference and the
// GUI help (one topic per dialog or window kind).
enum HelpKind { HELP_COMMANDS = 0, HELP_FUNCTIONS = 1, HELP_GUI = 2 };

// Path of the English reference under the help folder: a new g_malloc'd
// string, NULL for an unknown kind (the command-line program's form).
char *vemzo_helpfile_path(int kind);

// Path of a help file (a new g_malloc'd string; NULL for an unknown kind).
// The English files are help/cmdref.txt, help/funcref.txt and
// help/guihelp.txt of the help folder; a translation lives beside them in a
// folder named by the language's locale code (help/pt_BR/cmdref.txt, then
// help/pt/cmdref.txt). Without english the translation for the language in
// use is given when it exists, else the English file. console asks for the
// file the command-line program reads: it has no GUI help (NULL for kind 2).
char *helpfile_path(int kind, int console, int english);

// Whether helpfile_path (kind, 0, 0) names a translation.
bool using_translated_helpfile(int kind);

// The help folder: help/ of the installation folder unless tests (or a
// caller with help files of its own) name another, ending or not in '/';
// NULL goes back to the installation's.
void vemzo_set_helpdir(const char *dir);

// The index of word's topic in the command reference: its command number
// (so that command help and GUI help by code agree), 0 for a word that is no
// command.
int vemzo_help_index(const char *word);

// The topic of word in a reference as plain text: the word, its syntax or
// arguments, its text, options and example, the mark-up taken out (an
// inline element shows its value, indented and code blocks are indented by
// two blanks). A new g_malloc'd string; NULL with *err set: E_FOPEN when the
// reference cannot be read, E_NOTFOUND (message naming the word) when it has
// no such topic. err may be NULL.
char *vemzo_help_text(int kind, const char *word, int *err);

// The code blocks of a topic (its examples), each a new string of lines,
// in a NULL-terminated array (free with g_strfreev); *n gets their count.
// NULL when the topic is missing.
char **vemzo_help_examples(int kind, const char *word, int *n);

// The "help" command: with no topic the list of command words, eight to a
// line; else the topic's text from the command reference, or with option F
// (--func), or for a word that is no command, from the function reference.
// Written into prn. 0, or the error code with the message set.
int vemzo_command_help(const char *topic, OptionFlags opt, PrintBuffer *prn);
