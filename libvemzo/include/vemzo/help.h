// The command and function references: help texts kept in the installation's
// help/ folder as topics in the help mark-up, read by topic word.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// The references: the commands and the built-in functions.
enum HelpKind { HELP_COMMANDS = 0, HELP_FUNCTIONS = 1 };

// Path of a reference under the installation folder (vemzo_home()): a new
// g_malloc'd string, NULL for an unknown kind.
char *vemzo_helpfile_path(int kind);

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
