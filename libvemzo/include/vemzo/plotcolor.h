// Plot colours: the 32-bit colour layout the plot dialogs use, the core's palette of line
// colours and the box fill colour, and the text forms of a colour.
#pragma once

// A colour: blue in bits 0-7, green 8-15, red 16-23, transparency 24-31 (0 opaque,
// 255 fully transparent).
struct ArgbParts {
  unsigned char a, r, g, b;
};
ArgbParts decompose_argb(unsigned int color);
unsigned int compose_argb(unsigned char a, unsigned char r, unsigned char g, unsigned char b);

// The toolkit's 16-bit forms: a byte b is the channel b * 257; a channel c is the byte
// c / 257 rounded to the nearest integer; the opacity is 65535 - 257 * transparency.
unsigned short color_byte_to_channel(unsigned char b);
unsigned char color_channel_to_byte(unsigned int c);
unsigned short transparency_to_opacity(unsigned char t);
unsigned char opacity_to_transparency(unsigned int opacity);

// The colour of a line's colour text: "#rrggbb" (opaque), "#aarrggbb" (with transparency)
// or a gnuplot colour word; 0 (black) for text it cannot read.
unsigned int vemzo_rgb_get(const char *s);

// Number of line colours in the palette.
constexpr int N_GRAPH_COLORS = 8;
// Palette colour i (0-based; the colour gnuplot gives line type i + 1); i outside the
// palette wraps around.
unsigned int get_graph_color(int i);
// The fill colour of frequency-plot boxes, and its setter (takes effect at once).
unsigned int get_boxcolor(void);
void set_boxcolor(unsigned int color);
// The fill colour of shaded bands (filled curves).
unsigned int get_shadecolor(void);
// Puts the palette back to its defaults (which 0: all of it).
void graph_palette_reset(int which);
// The colours a user changed, as the settings keep them ("#rrggbb #rrggbb": box and
// shade colours), into buf of at least 24 bytes; returns buf.
char *print_palette_string(char *buf);
// Sets colour which (0 box, 1 shade) from text as print_palette_string writes it:
// 0, or E_INVARG.
int set_graph_color_from_string(int which, const char *s);
