#!/usr/bin/env bash
# A time-series plot of 1,000,000 observations: from the plot command to the
# PNG (vemzocli, the data written once into the plot file and gnuplot run on
# it), against gnuplot alone drawing the same plot file; both in one run, with
# the ratio of the two times.
# Usage: bash bench/plots/run.sh [vemzocli] [scratch folder, default /tmp]
# (VEMZO_BENCH_RUNS=3 takes the best of three; gnuplot needs minutes per run.)
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
cli=${1:-}
scratch=${2:-/tmp}
if [ -z "$cli" ]; then
  bench_build "$build" bench-plots-build.log vemzocli
  cli=$(bench_cli)
fi
gp=$(command -v gnuplot) || { echo "gnuplot is missing (Debian gnuplot-nox)"; exit 1; }
work=$(mktemp -d "$scratch/vemzo-plot-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
n=1000000
data="nulldata $n
series y = normal()"
now() { date +%s.%N; }
run_cli() { "$cli" -b "$1" >"$work/cli.log" 2>&1 || { cat "$work/cli.log"; exit 1; }; }

printf '%s\n' "$data" >"$work/base.inp"
printf '%s\ngnuplot y --time-series --with-lines --output=%s\n' "$data" "$work/cmd.png" >"$work/plot.inp"
printf '%s\ngnuplot y --time-series --with-lines --output=%s\n' "$data" "$work/same.gp" >"$work/file.inp"
run_cli "$work/file.inp"
# the file gnuplot alone draws: the command's own terminal and output lines (a plot of this
# many points is drawn on the non-cairo png terminal), then its body
{
  printf 'set term png size 640,480\nset encoding utf8\n'
  printf "set output '%s'\n" "$work/alone.png"
  cat "$work/same.gp"
} >"$work/alone.gp"

best() { sort -g | head -1; }
tb=(); tc=(); tg=()
for i in $(seq "${VEMZO_BENCH_RUNS:-1}"); do
  s=$(now); run_cli "$work/base.inp"; e=$(now); tb+=("$(echo "$e - $s" | bc)")
  s=$(now); run_cli "$work/plot.inp"; e=$(now); tc+=("$(echo "$e - $s" | bc)")
  s=$(now); "$gp" "$work/alone.gp"; e=$(now); tg+=("$(echo "$e - $s" | bc)")
done
base=$(printf '%s\n' "${tb[@]}" | best)
full=$(printf '%s\n' "${tc[@]}" | best)
alone=$(printf '%s\n' "${tg[@]}" | best)
cmd=$(echo "$full - $base" | bc)
ratio=$(echo "scale=3; $cmd / $alone" | bc)
test -s "$work/cmd.png" && test -s "$work/alone.png"
printf 'time-series plot of %d observations (best of %s runs)\n' "$n" "${VEMZO_BENCH_RUNS:-1}"
printf '  data made, no plot          %8.3f s\n' "$base"
printf '  plot command to PNG         %8.3f s\n' "$cmd"
printf '  gnuplot alone, same file    %8.3f s\n' "$alone"
printf '  ratio command / gnuplot     %8s   (limit 1.3)\n' "$ratio"
