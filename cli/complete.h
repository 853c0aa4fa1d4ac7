// Line input of vemzocli's interactive prompt: GNU readline with history and
// the completion of command words, series, variables, functions and file names.
#pragma once

struct Dataset;

// Sets readline up: program name "vemzo", the completion function, and the
// history kept in the user's dot directory. dset is the program's dataset
// (read for series names; it must outlive the session).
void initialize_readline(const Dataset *dset);

// Reads one line with readline at prompt, keeping it until the next call and
// adding it to the history when it is not empty. Returns the line (borrowed
// until the next call) or NULL at end of input.
char *rl_gets(const char *prompt);

// Remembers the name of a user function for completion.
void cli_note_function(const char *name);

// Writes the history back to the dot directory and frees the last line.
void finish_readline(void);

// The completion candidates for the word text. first_word says whether it
// is the first word of the line: then command words and function names;
// otherwise series, user variables and function names. index counts from 0;
// returns a new string (malloc'd, for readline to free) or NULL when no
// candidate is left.
char *cli_completion_candidate(const char *text, int index, int first_word);
