#!/usr/bin/env bash
# Runs a command on a display of its own: starts Xvfb on a free display number
# (chosen by Xvfb itself, so parallel tests never race for one), runs the
# command with DISPLAY set, and stops the server. Window tests run this way so
# that no two share a clipboard, focus or windows.
set -u
fifo=$(mktemp -u /tmp/vemzo-xvfb-XXXXXX)
mkfifo "$fifo"
# Xvfb is given a minute to start: a machine busy with a parallel build can
# take that long. Its own output goes nowhere: it must not hold the test runner's pipe open
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 60 display <"$fifo"
rm -f "$fifo"
if [ -z "${display:-}" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xvfb_pid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
"$@"
status=$?
# a server slow to stop is given five seconds, then killed, so that the
# test's result never waits on it
kill "$xvfb_pid" 2>/dev/null
for _ in $(seq 50); do
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
kill -9 "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit "$status"
