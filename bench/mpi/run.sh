#!/bin/bash
# Parallel bootstrap benchmark: 10,000 draws of the OLS coefficients of a
# 10000 x 5 regression (bootstrap.inp) with 1, 2 and 4 vemzompi processes;
# prints the wall time of each and the speed-up over one process, and checks
# that every run gives the same draws.
# Usage: bench/mpi/run.sh [build-dir]   (DRAWS=n changes the number of draws)
# As root, OpenMPI runs only with OMPI_ALLOW_RUN_AS_ROOT=1 and
# OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 set in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
prog=$build/cli/vemzompi
draws=${DRAWS:-10000}
if [ ! -x "$prog" ]; then
  echo "run.sh: $prog not found; build the vemzompi target first" >&2
  exit 1
fi
if [ "$(id -u)" = 0 ] && [ -z "${OMPI_ALLOW_RUN_AS_ROOT:-}" ]; then
  echo "run.sh: as root, set OMPI_ALLOW_RUN_AS_ROOT=1 and OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1" >&2
  exit 1
fi
# hwloc's GL probe opens X displays; a benchmark needs none
export HWLOC_COMPONENTS=-gl
unset DISPLAY

echo "vemzompi bootstrap: $draws draws, 10000 x 5 OLS, $(nproc) cores"
t1=""
ref=""
for np in 1 2 4; do
  start=$(date +%s.%N)
  out=$(mpiexec -n "$np" "$prog" -q --scriptopt="$draws" "$here/bootstrap.inp")
  end=$(date +%s.%N)
  secs=$(echo "$end - $start" | bc -l)
  summary=$(echo "$out" | grep -E '^(mean|sd|first)=')
  if [ -z "$ref" ]; then
    ref=$summary
    t1=$secs
  elif [ "$summary" != "$ref" ]; then
    echo "run.sh: $np processes gave other draws than one:" >&2
    echo "$summary" >&2
    exit 1
  fi
  printf "%d process(es): %7.2f s  speed-up %.2fx\n" "$np" "$secs" "$(echo "$t1 / $secs" | bc -l)"
done
echo "$ref"
