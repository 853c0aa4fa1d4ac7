// The monospaced font of text windows, the font of menus and labels (GtkCssProvider and
// "gtk-font-name"), their choosers and the font-scale dialog, and the GTK theme.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkAction GtkAction;
typedef struct _PangoFontDescription PangoFontDescription;

// The description made from the Fixed_font setting (NULL before the first set_fixed_font);
// owned here, valid until the next change. Text views copy it.
extern PangoFontDescription *fixed_font;

// The name of the monospaced font text views use now (fixed_font, else Fixed_font, else the
// built-in default); static, valid until the next call.
const char *fixed_font_name_in_use(void);

// The size of a font name: the number after its last blank, 10 when there is none or it is
// not a positive number.
int font_name_size(const char *name);
// The name with its size replaced by size (" size" appended when the name has no size).
std::string font_name_with_size(const char *name, int size);

// With name NULL, makes fixed_font from Fixed_font (start-up). Otherwise, unless name equals
// Fixed_font and no scale was chosen this run (or the name's size equals that scale), makes
// fixed_font from name, stores name in Fixed_font when remember is set, and says the change
// applies to newly opened windows. A name longer than the setting holds is refused in an
// error box naming the setting. Returns 0, or E_TOOLONG.
int set_fixed_font(const char *name, int remember);

// With name NULL, applies the App_font setting (the desktop's font when it is empty) to every
// widget. Otherwise applies name when it loads and, with remember set, stores it in App_font;
// a font that does not load is ignored. An empty name does nothing. A name longer than the
// setting holds is refused in an error box naming it. Returns 0, E_TOOLONG or E_DATA (the
// font did not load).
int set_app_font(const char *name, int remember);

// The desktop's interface font recorded at the first set_app_font ("" before).
const char *get_system_app_font(void);

// The size last chosen in the font-scale dialog this run (0: none).
int get_font_scale(void);

// Callback of the actions "FixedFont" and "MenuFont": the font chooser (one at a time). OK
// applies the font with remember set and writes the configuration file, "Reset to default"
// applies the built-in font the same way, Cancel changes nothing.
void font_selector(GtkAction *action);

// Callback of the action "FontScale": a blocking dialog with "Remember this setting" and a
// size from 8 to 24 applied to both fonts; "Reset to default" restores both fonts and writes
// the configuration file.
void font_scale_selector(void);

// The themes installed for GTK 3 (folders with a gtk-3.0 part under the user's and the
// system's theme folders, and GTK's own built-in ones), sorted, each once.
std::vector<std::string> installed_gtk_themes(void);

// Applies the themepref setting ("gtk-theme-name") before the main window is built; a theme
// that is not installed leaves the desktop's theme (said on standard error).
void set_up_windows_look(void);
