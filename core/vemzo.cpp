// The GUI program's start-up, main loop and shutdown.
#include "core/vemzo.h"

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

int vemzo_main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-v") == 0) {
      printf("vemzo %s\n", VEMZO_VERSION);
      return 0;
    }
  }

  libvemzo_init();
  vemzo_set_gui_mode(1);

  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "vemzo: cannot open the display\n");
    libvemzo_cleanup();
    return 1;
  }

  GtkWidget *main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "vemzo");
  gtk_window_set_default_size(GTK_WINDOW(main_window), 640, 480);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(main_window);
  gtk_main();

  libvemzo_cleanup();
  return 0;
}
