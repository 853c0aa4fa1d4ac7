// Plug-in functions: optional routines inside the library looked up by name.
#pragma once

// Registers fn under name (copied). Registering the same function again is
// fine; another function under a taken name, or a NULL name or function, is
// refused with E_INVARG (message set). Thread-safe.
int vemzo_register_plugin_function(const char *name, void *fn);

// The function registered under name, to be cast to its real type; NULL with
// the error message "plugin function NAME not found" when there is none.
void *get_plugin_function(const char *name);

// Forgets every registered function (used at cleanup).
void vemzo_plugins_clear(void);
