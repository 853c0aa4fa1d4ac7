// Colour buttons and their colour dialog, the colour tool, and the one graph font chooser
// shared by the plot editor, the export dialog, the plot menu and the preferences.
#include "plots/colors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/corepaths.h>
#include <vemzo/plot.h>
#include <vemzo/plotcolor.h>

#include "core/base_utils.h"
#include "core/settings.h"
#include "core/vemzowin32.h"
#include "plots/graphsaver.h"
#include "plots/ploteditor.h"
#include "plots/plotmenu.h"
#include "plots/plotwin.h"

namespace {

// Library colours carry transparency while GdkRGBA wants opacity, so the alpha part is inverted on
// the way. The helpers work on a 0 to 65535 scale, which the division brings to 0 to 1.
GdkRGBA rgba_of(unsigned color) {
  ArgbParts p = decompose_argb(color);
  GdkRGBA c;
  c.red = color_byte_to_channel(p.r) / 65535.0;
  c.green = color_byte_to_channel(p.g) / 65535.0;
  c.blue = color_byte_to_channel(p.b) / 65535.0;
  c.alpha = transparency_to_opacity(p.a) / 65535.0;
  return c;
}

unsigned color_of(const GdkRGBA &c) {
  // Rounding matters: a channel divided by 65535 and multiplied back can land just below its whole
  // number, and plain truncation would then lose one step.
  auto ch = [](double v) { return static_cast<unsigned>(std::lround(v * 65535.0)); };
  return compose_argb(opacity_to_transparency(ch(c.alpha)), color_channel_to_byte(ch(c.red)),
                      color_channel_to_byte(ch(c.green)), color_channel_to_byte(ch(c.blue)));
}

// The colour a dialog starts from, read from a colour text: a name or "#rrggbb" is
// opaque; any other text is a hexadecimal 32-bit colour (with transparency).
unsigned color_from_text(const char *s) {
  size_t n = std::strlen(s);
  // The length tells the two '#' forms apart: "#ff0000" has 7 characters and is parsed as an
  // opaque colour, "#40ff0000" has 9 and is read below as 0x40ff0000.
  if (g_ascii_isalpha(s[0]) || (s[0] == '#' && n == 7)) {
    GdkRGBA c;
    if (gdk_rgba_parse(&c, s)) {
      c.alpha = 1;
      return color_of(c);
    }
    return 0;
  }
  unsigned v = 0;
  if (sscanf(s, s[0] == '#' ? "#%x" : "%x", &v) != 1)
    v = 0;
  return v;
}

void set_button_image(GtkWidget *button, unsigned color) {
  // A button holds a single child, so the old image must be destroyed before the new one can be
  // added.
  auto *old = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(button), "image"));
  if (old != nullptr)
    gtk_widget_destroy(old);
  GtkWidget *img = get_image_for_color(color);
  if (img != nullptr) {
    gtk_container_add(GTK_CONTAINER(button), img);
    gtk_widget_show(img);
  }
  // Stored even when img is NULL, so that the button does not keep a pointer to the image
  // destroyed above.
  g_object_set_data(G_OBJECT(button), "image", img);
}

// The box colour goes straight to the library's setting. A line's colour is only parked on its
// button as "rgb", where color_button_get_rgb picks it up later.
void color_select_callback(GtkWidget *dialog, unsigned color) {
  auto *button = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dialog), "color_button"));
  if (g_object_get_data(G_OBJECT(dialog), "boxcolor") != nullptr)
    set_boxcolor(color);
  else if (button != nullptr) {
    auto *rgb = static_cast<unsigned *>(g_try_malloc(sizeof(unsigned)));
    if (rgb != nullptr) {
      *rgb = color;
      // The button owns the value: g_free runs when a later choice replaces it or the button goes
      // away.
      g_object_set_data_full(G_OBJECT(button), "rgb", rgb, g_free);
    }
  }
  if (button != nullptr)
    set_button_image(button, color);
}

void color_response(GtkDialog *dialog, int response, gpointer) {
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
    color_select_callback(GTK_WIDGET(dialog), color_of(c));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog)); // OK and Cancel both end the dialog
}

// Only builds the dialog. The caller connects its own "response" handler and shows it, which is
// how the selector and the colour tool share it.
GtkWidget *color_dialog(unsigned start) {
  GtkWidget *dlg = gtk_color_chooser_dialog_new(_("vemzo: graph color selection"), nullptr);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dlg), TRUE);
  GdkRGBA c = rgba_of(start);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dlg), &c);
  gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
  return dlg;
}

void color_tool_response(GtkDialog *dialog, int response, gpointer) {
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
    char buf[12];
    buf_to_clipboard(color_tool_text(buf, color_of(c)));
    return; // the tool stays open for the next colour
  }
  // Reached for every response other than OK, including closing the window.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void color_button_clicked(GtkWidget *button, gpointer index) {
  graph_color_selector(button, GPOINTER_TO_INT(index));
}

// ---- fonts --------------------------------------------------------------------------------

GtkWidget *fontsel;

// Tells what the untyped "parent" pointer on the chooser really is: a PlotEditor, a GraphSaver or
// a PlotWindow for the first three. The casts depend on it, so type and pointer must be passed as
// a matching pair.
enum FontParent { FONT_EDITOR = 0, FONT_SAVER = 1, FONT_PLOT = 2, FONT_PREFS = 3 };

// Hands the chosen font to whoever opened the chooser, by "parent-type". It must run before the
// chooser is destroyed, since the font and all its context are read from that widget.
void graph_font_selection_ok(GtkWidget *chooser) {
  gchar *name = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(chooser));
  if (name != nullptr && *name != '\0') {
    auto *launcher = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(chooser), "launcher"));
    gpointer parent = g_object_get_data(G_OBJECT(chooser), "parent");
    int type = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chooser), "parent-type"));
    char label[160];
    // Only the button text is cut at 159 bytes; the full name is what gets stored.
    g_snprintf(label, sizeof label, _("font: %s"), name);
    if (type == FONT_EDITOR) {
      auto *ed = static_cast<PlotEditor *>(parent);
      if (launcher != nullptr)
        gtk_button_set_label(GTK_BUTTON(launcher), label);
      // The spec owns its font string, so the old one is freed and a copy is stored; name itself
      // is released at the end.
      g_free(ed->spec->font_spec);
      ed->spec->font_spec = g_strdup(name);
    } else if (type == FONT_SAVER) {
      if (launcher != nullptr)
        gtk_button_set_label(GTK_BUTTON(launcher), label);
      pdf_ps_saver_set_fontname(static_cast<GraphSaver *>(parent), name);
    } else if (type == FONT_PLOT) {
      activate_plot_font_choice(static_cast<PlotWindow *>(parent), name);
    } else {
      if (launcher != nullptr)
        gtk_button_set_label(GTK_BUTTON(launcher), name);
      set_vemzo_png_font(name);
    }
  }
  g_free(name);
}

void font_response(GtkDialog *dialog, int response, gpointer) {
  if (response == GTK_RESPONSE_OK)
    graph_font_selection_ok(GTK_WIDGET(dialog));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void font_destroyed(GtkWidget *, GMainLoop *loop) {
  // Runs however the chooser ends: OK, Cancel, or the loss of its owner. Clearing fontsel allows
  // the next chooser to open, and quitting the loop lets real_graph_font_selector return.
  fontsel = nullptr;
  g_main_loop_quit(loop);
}

void real_graph_font_selector(GtkWidget *launcher, gpointer parent, int type, const char *font) {
  std::string first;
  // The starting font is the one given, else the saver's current one for the export dialog, else
  // the general graph font.
  if (font != nullptr && *font != '\0')
    first = font;
  else if (type == FONT_SAVER)
    first = pdf_ps_saver_current_font(static_cast<GraphSaver *>(parent));
  else
    first = vemzo_png_font();
  fontsel = gtk_font_chooser_dialog_new(_("Font for graphs"), nullptr);
  // the library writes "Family,Size", the chooser reads "Family Size"
  std::string chooser_form(first.size() + 1, '\0');
  adjust_fontspec_string(chooser_form.data(), first.c_str(), 1);
  gtk_font_chooser_set_font(GTK_FONT_CHOOSER(fontsel), chooser_form.c_str());
  if (launcher != nullptr)
    g_object_set_data(G_OBJECT(fontsel), "launcher", launcher);
  // the chooser writes into its parent on OK: it must not outlive it
  GtkWidget *guard = launcher;
  if (type == FONT_EDITOR)
    guard = static_cast<PlotEditor *>(parent)->dialog;
  else if (type == FONT_PLOT)
    guard = plot_get_shell(static_cast<PlotWindow *>(parent));
  // Swapped, the handler receives fontsel as its argument and destroys it. Connecting with the
  // object drops the link once the chooser is gone, so a later end of guard does not touch it.
  if (guard != nullptr)
    g_signal_connect_object(guard, "destroy", G_CALLBACK(gtk_widget_destroy), fontsel,
                            G_CONNECT_SWAPPED);
  g_object_set_data(G_OBJECT(fontsel), "parent", parent);
  g_object_set_data(G_OBJECT(fontsel), "parent-type", GINT_TO_POINTER(type));
  gtk_window_set_position(GTK_WINDOW(fontsel), GTK_WIN_POS_MOUSE);
  // The nested loop makes this call wait until the chooser is destroyed while the other windows
  // keep working. The "destroy" handler has to be connected before the loop runs, as nothing else
  // here stops it.
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(fontsel, "destroy", G_CALLBACK(font_destroyed), loop);
  g_signal_connect(fontsel, "response", G_CALLBACK(font_response), nullptr);
  gtk_widget_show_all(fontsel);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// Keeps a single chooser for the whole program. When one is open it is just raised, and it still
// serves the parent it was opened for, not the new caller.
bool present_open_chooser() {
  if (fontsel == nullptr)
    return false;
  gtk_window_present(GTK_WINDOW(fontsel));
  return true;
}

} // namespace

GtkWidget *get_image_for_color(unsigned int color) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  if (pb == nullptr)
    return nullptr;
  ArgbParts p = decompose_argb(color);
  // The pixbuf wants red, green, blue, opacity from the top byte down. Parts r 255, g 0, b 0, a 0
  // give 0xff0000ff, an opaque red.
  guint32 fill = (static_cast<guint32>(p.r) << 24) | (static_cast<guint32>(p.g) << 16) |
                 (static_cast<guint32>(p.b) << 8) | (255u - p.a);
  gdk_pixbuf_fill(pb, fill);
  GtkWidget *img = gtk_image_new_from_pixbuf(pb);
  // The image holds its own reference to the pixbuf, so ours is dropped.
  g_object_unref(pb);
  return img;
}

GtkWidget *line_color_button(PlotSpec *spec, int i) {
  if (spec == nullptr || i < 0 || i >= spec->n_lines)
    return nullptr;
  const PlotLine &line = spec->lines[i];
  if (line.line_type == 0)
    return nullptr;
  unsigned color;
  // A colour set on the line itself wins, then the shade colour for style 9, and only then the
  // palette.
  if (line.color[0] != '\0')
    color = vemzo_rgb_get(line.color);
  else if (line.style == 9)
    color = get_shadecolor();
  else {
    int idx;
    // Positive line types count from 1 and the palette from 0, so type 3 takes entry 2. Type -2
    // takes the entry at the line's own position; other negative types get no button.
    if (line.line_type > 0)
      idx = line.line_type - 1;
    else if (line.line_type == -2)
      idx = i;
    else
      return nullptr;
    if (idx >= spec->n_lines)
      return nullptr;
    color = get_graph_color(idx);
  }
  GtkWidget *img = get_image_for_color(color);
  if (img == nullptr)
    return nullptr;
  GtkWidget *button = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(button), img);
  g_object_set_data(G_OBJECT(button), "image", img);
  // graph_color_selector reads the line's colour through this pointer. The button does not own the
  // spec, so the spec has to live as long as the button can be clicked.
  g_object_set_data(G_OBJECT(button), "plotspec", spec);
  gtk_widget_set_tooltip_text(button, _("Select color"));
  char name[32];
  g_snprintf(name, sizeof name, _("color of line %d"), i + 1);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  g_signal_connect(button, "clicked", G_CALLBACK(color_button_clicked), GINT_TO_POINTER(i));
  return button;
}

GtkWidget *box_color_button(void) {
  GtkWidget *img = get_image_for_color(get_boxcolor());
  if (img == nullptr)
    return gtk_button_new_with_label(_("Select color"));
  GtkWidget *button = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(button), img);
  g_object_set_data(G_OBJECT(button), "image", img);
  atk_object_set_name(gtk_widget_get_accessible(button), _("Fill color"));
  // 99 takes the place of a line index and selects the box colour in graph_color_selector. No
  // "plotspec" is attached, so the lookup of a line's colour is skipped there.
  g_signal_connect(button, "clicked", G_CALLBACK(color_button_clicked), GINT_TO_POINTER(99));
  return button;
}

void graph_color_selector(GtkWidget *button, int index) {
  char text[12] = "";
  auto *spec = static_cast<PlotSpec *>(g_object_get_data(G_OBJECT(button), "plotspec"));
  // The dialog opens on the colour the line has of its own; without one it starts from the box
  // colour or from the palette entry for index.
  if (spec != nullptr && index >= 0 && index < spec->n_lines && spec->lines[index].color[0])
    g_strlcpy(text, spec->lines[index].color, sizeof text);
  else
    print_rgb_hash(text, index == 99 ? get_boxcolor() : get_graph_color(index));
  GtkWidget *dlg = color_dialog(color_from_text(text));
  g_object_set_data(G_OBJECT(dlg), "color_button", button);
  // the dialog serves this button only: it goes when the button does (the editor closed)
  g_signal_connect_object(button, "destroy", G_CALLBACK(gtk_widget_destroy), dlg,
                          G_CONNECT_SWAPPED);
  GtkWidget *top = gtk_widget_get_toplevel(button);
  // gtk_widget_get_toplevel returns the topmost widget even when that is not a window, hence the
  // test.
  if (GTK_IS_WINDOW(top))
    gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(top));
  // Any non-NULL value would do: color_select_callback only looks whether "boxcolor" is present.
  // The function returns with the dialog still open, and color_response does the rest.
  if (index == 99)
    g_object_set_data(G_OBJECT(dlg), "boxcolor", GINT_TO_POINTER(1));
  g_signal_connect(dlg, "response", G_CALLBACK(color_response), nullptr);
  gtk_widget_show_all(dlg);
}

void boxcolor_default_callback(GtkWidget *, GtkWidget *color_button) {
  graph_palette_reset(0);
  // A box button that could not get an image holds a text label as its only child, and an image
  // could not be added beside it. The reset comes first so that get_boxcolor gives the default.
  if (color_button != nullptr && g_object_get_data(G_OBJECT(color_button), "image") != nullptr)
    set_button_image(color_button, get_boxcolor());
  update_persistent_graph_colors();
}

int color_button_get_rgb(GtkWidget *button, unsigned int *color) {
  auto *rgb = button != nullptr
                  ? static_cast<unsigned *>(g_object_get_data(G_OBJECT(button), "rgb"))
                  : nullptr;
  // No "rgb" means that nothing was picked on this button, and *color is left alone. The value
  // sits behind a pointer, so a picked colour of 0 still counts as a choice.
  if (rgb == nullptr)
    return 0;
  *color = *rgb;
  return 1;
}

char *color_tool_text(char *buf, unsigned int color) {
  return print_rgb_hash(buf, color);
}

void show_color_tool(void) {
  GtkWidget *dlg = color_dialog(0x00ffffffu);
  // OK copies and keeps the tool open; Cancel closes it
  GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  // Only the labels change; the buttons still send OK and Cancel, which color_tool_response relies
  // on.
  if (ok != nullptr)
    gtk_button_set_label(GTK_BUTTON(ok), _("Copy color string"));
  GtkWidget *cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
  if (cancel != nullptr)
    gtk_button_set_label(GTK_BUTTON(cancel), _("Close"));
  g_signal_connect(dlg, "response", G_CALLBACK(color_tool_response), nullptr);
  gtk_widget_show_all(dlg);
}

void graph_font_selector(GtkWidget *button, PlotEditor *ed) {
  // When no chooser is open, this returns only after the new one has closed.
  if (!present_open_chooser())
    real_graph_font_selector(button, ed, FONT_EDITOR, ed->spec->font_spec);
}

void pdf_font_selector(GtkWidget *button, GraphSaver *gs) {
  // The NULL font makes the selector ask the saver for its current one.
  if (!present_open_chooser())
    real_graph_font_selector(button, gs, FONT_SAVER, nullptr);
}

void plot_show_font_selector(PlotWindow *plot, const char *font) {
  // There is no launching button here, so no label is updated and the plot's own window acts as
  // the guard.
  if (!present_open_chooser())
    real_graph_font_selector(nullptr, plot, FONT_PLOT, font);
}

void png_font_selector(GtkWidget *button, GtkWidget *w) {
  // w is stored as the parent, but the preferences case uses just the button, for its label, and
  // the general graph font.
  if (!present_open_chooser())
    real_graph_font_selector(button, w, FONT_PREFS, nullptr);
}

GtkWidget *graph_font_chooser(void) {
  return fontsel;
}

void update_persistent_graph_font(void) {
  // A name longer than the field is cut, and the copy always ends with a NUL.
  g_strlcpy(paths.pngfont, vemzo_png_font(), sizeof paths.pngfont);
}

void update_persistent_graph_colors(void) {
  char buf[24];
  find_and_set_rc_var("Gp_extra_colors", print_palette_string(buf));
}
