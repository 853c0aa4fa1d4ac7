// The core library's umbrella header and its life cycle.
#pragma once

#include <vemzo/version.h>

#include <vemzo/errors.h>
#include <vemzo/libset.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

// Sets the library up for use: settings at their defaults, the dot directory
// made. Call once from the main thread before other calls; calling again does
// nothing. 0, or an error code (E_FOPEN when the dot directory cannot be
// made, message set; the library still works without it).
int libvemzo_init(void);

// Frees what the library holds; a later libvemzo_init starts afresh.
void libvemzo_cleanup(void);

// Whether the library serves the GUI program (it then leaves interaction to
// the program's callbacks).
void vemzo_set_gui_mode(int on);
int vemzo_in_gui_mode(void);

// Batch mode (scripts run without a user), tool mode (no banner or chatter)
// and no-plots mode (plot commands write no files) of the command-line programs.
void vemzo_set_batch_mode(int on);
int vemzo_in_batch_mode(void);
void vemzo_set_tool_mode(int on);
int vemzo_in_tool_mode(void);
void vemzo_set_no_plots(int on);
int vemzo_no_plots(void);
