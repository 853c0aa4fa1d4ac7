// The plot palette (line colours, box fill and shade colours) and the conversions between
// the 32-bit colour layout, the toolkit's 16-bit channels and colour texts.
#include <vemzo/plotcolor.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/plot.h>

namespace {

// gnuplot's own colours of line types 1 to 8, so that a button shows what is drawn
constexpr unsigned default_line_colors[N_GRAPH_COLORS] = {0x9400d3, 0x009e73, 0x56b4e9, 0xe69f00,
                                                          0xf0e442, 0x0072b2, 0xe51e10, 0x000000};
constexpr unsigned default_boxcolor = 0x9400d3;
constexpr unsigned default_shadecolor = 0xc8c8ff;

// Guards boxcolor and shadecolor. The line colours are constants and are read without it.
std::mutex palette_lock;
unsigned boxcolor = default_boxcolor;
unsigned shadecolor = default_shadecolor;

// Rounds to the nearest byte, then clamps before the cast so that a value beyond 65535 gives 255
// instead of wrapping: 32768 / 257 is about 127.502 and gives 128.
unsigned char round_div257(double v) {
  long r = std::lround(v * (1.0 / 257.0));
  return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}

} // namespace

ArgbParts decompose_argb(unsigned int color) {
  ArgbParts p;
  p.b = color & 0xff;
  p.g = (color >> 8) & 0xff;
  p.r = (color >> 16) & 0xff;
  p.a = (color >> 24) & 0xff;
  return p;
}

unsigned int compose_argb(unsigned char a, unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<unsigned>(b) | (static_cast<unsigned>(g) << 8) |
         (static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(a) << 24);
}

// Multiplying by 257 (0x101) repeats the byte in both halves, so 0xab becomes 0xabab and 255
// reaches exactly 65535.
unsigned short color_byte_to_channel(unsigned char b) {
  return static_cast<unsigned short>(b * 257);
}

unsigned char color_channel_to_byte(unsigned int c) {
  return round_div257(c);
}

unsigned short transparency_to_opacity(unsigned char t) {
  return static_cast<unsigned short>(65535 - 257 * t);
}

// The clamp keeps the difference from going negative. An opacity of 40000 leaves 25535, which
// rounds to transparency 99.
unsigned char opacity_to_transparency(unsigned int opacity) {
  if (opacity > 65535)
    opacity = 65535;
  return round_div257(65535.0 - opacity);
}

// A null or unreadable text gives 0, which a caller cannot tell from black.
unsigned int vemzo_rgb_get(const char *s) {
  unsigned c = 0;
  if (s == nullptr || numeric_color_from_string(s, &c) != 0)
    return 0;
  return c;
}

unsigned int get_graph_color(int i) {
  if (i < 0)
    i = 0;
  return default_line_colors[i % N_GRAPH_COLORS];
}

unsigned int get_boxcolor(void) {
  std::lock_guard<std::mutex> g(palette_lock);
  return boxcolor;
}

void set_boxcolor(unsigned int color) {
  std::lock_guard<std::mutex> g(palette_lock);
  boxcolor = color;
}

unsigned int get_shadecolor(void) {
  std::lock_guard<std::mutex> g(palette_lock);
  return shadecolor;
}

// Here 0 means both colours, 1 the box and 2 the shade; other values change nothing.
void graph_palette_reset(int which) {
  std::lock_guard<std::mutex> g(palette_lock);
  if (which == 0 || which == 1)
    boxcolor = default_boxcolor;
  if (which == 0 || which == 2)
    shadecolor = default_shadecolor;
}

// buf must hold 24 bytes. The getters take palette_lock themselves, and std::mutex is not
// recursive, so the lock must not be held here.
char *print_palette_string(char *buf) {
  char b1[12], b2[12];
  print_rgb_hash(b1, get_boxcolor());
  print_rgb_hash(b2, get_shadecolor());
  g_snprintf(buf, 24, "%s %s", b1, b2);
  return buf;
}

// Numbered differently from graph_palette_reset: 0 is the box and 1 the shade. The text is parsed
// first, so a bad one leaves the palette as it was.
int set_graph_color_from_string(int which, const char *s) {
  unsigned c = 0;
  if (which < 0 || which > 1 || numeric_color_from_string(s, &c) != 0)
    return E_INVARG;
  std::lock_guard<std::mutex> g(palette_lock);
  (which == 0 ? boxcolor : shadecolor) = c;
  return 0;
}
