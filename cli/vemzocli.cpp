// vemzocli: the command-line program that runs tolmo scripts in batch or interactively.
#include <cstdio>
#include <cstring>

#include <vemzo/libvemzo.h>

static void usage(FILE *fp) {
  fprintf(fp, "Usage: vemzocli [options] [file]\n"
              "  -v, --version   print version information and exit\n"
              "  -h, --help      print this help and exit\n");
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-v") == 0 || strcmp(argv[i], "--version") == 0) {
      printf("vemzocli %s\n", VEMZO_VERSION);
      return 0;
    }
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    }
  }
  libvemzo_init();
  fprintf(stderr, "vemzocli: the script interpreter is not built yet\n");
  libvemzo_cleanup();
  return 1;
}
