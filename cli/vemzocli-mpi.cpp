// vemzompi: runs one tolmo script in every process of an MPI job.
#include <cstdio>
#include <cstring>

#include <mpi.h>

#include <vemzo/libvemzo.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-v") == 0 || strcmp(argv[i], "--version") == 0) {
      printf("vemzompi %s\n", VEMZO_VERSION);
      return 0;
    }
  }
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  libvemzo_init();
  if (rank == 0) {
    fprintf(stderr, "vemzompi: the script interpreter is not built yet\n");
  }
  libvemzo_cleanup();
  MPI_Finalize();
  return 1;
}
