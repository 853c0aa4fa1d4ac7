// Completion in script editors and the console: the program's own provider
// (snippets, built-in functions, series names) and the two word providers.
#pragma once

#include <gtk/gtk.h>

// Attaches completion to a source view according to the completion setting
// of its role (script editors or the console); removes it when turned off.
void set_sv_completion(GtkWidget *view, int role);

// Shows the completion proposals for the word before the cursor now.
void call_user_completion(GtkWidget *view);
