// Linked into the test binaries that open windows: the environment GTK gets in
// a test process, and the leaks LeakSanitizer must not report, both in the test
// process and in the programs it starts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Caches that GTK, GDK, fontconfig, pango, cairo and the X libraries keep for
// the life of the process. Our own code is never listed here.
const char kSuppressions[] = "leak:libfontconfig.so\n"
                             "leak:libgtk-3.so\n"
                             "leak:libgdk-3.so\n"
                             "leak:libpango-1.0.so\n"
                             "leak:libpangoft2-1.0.so\n"
                             "leak:libpangocairo-1.0.so\n"
                             "leak:libcairo.so\n"
                             "leak:libharfbuzz.so\n"
                             "leak:libX11.so\n"
                             "leak:libatk-1.0.so\n"
                             "leak:libatk-bridge-2.0.so\n"
                             "leak:libgdk_pixbuf-2.0.so\n"
                             "leak:libepoxy.so\n"
                             "leak:libgtksourceview-3.0.so\n"
                             // GLib's first quark table, dropped (not freed)
                             // by design once the table grows; allocated
                             // while the library loads.
                             "leak:_dl_init\n";

std::string g_supp_file;

void remove_supp_file() {
  if (!g_supp_file.empty()) {
    unlink(g_supp_file.c_str());
  }
}

// Runs before main: GTK reads these when it starts, and programs started by the
// test (the built vemzo, say) inherit them.
struct WindowTestEnvironment {
  WindowTestEnvironment() {
    setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus in unit tests
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    g_supp_file = "/tmp/vemzo-lsan-" + std::to_string(getpid()) + ".supp";
    if (FILE *fp = fopen(g_supp_file.c_str(), "w")) {
      fputs(kSuppressions, fp);
      fclose(fp);
      std::string opts = "suppressions=" + g_supp_file + ":print_suppressions=0";
      setenv("LSAN_OPTIONS", opts.c_str(), 1);
      atexit(remove_supp_file);
    }
  }
};

const WindowTestEnvironment window_test_environment;

} // namespace

extern "C" const char *__lsan_default_suppressions() {
  return kSuppressions;
}

// Stacks unwound in full at every allocation: the fast unwinder stops inside
// libraries built without frame pointers, and the suppressions above are
// matched against the frames it finds.
extern "C" const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
