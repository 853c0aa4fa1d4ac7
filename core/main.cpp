// Entry point of the GUI program.
#include "core/vemzo.h"

int main(int argc, char **argv) {
  return vemzo_main(argc, argv);
}
