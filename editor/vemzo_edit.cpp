// vemzo_edit: the standalone tolmo script editor.
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

#include <vemzo/libvemzo.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("vemzo_edit %s\n", VEMZO_VERSION);
      return 0;
    }
  }
  libvemzo_init();
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "vemzo_edit: cannot open the display\n");
    libvemzo_cleanup();
    return 1;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vemzo_edit");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  libvemzo_cleanup();
  return 0;
}
