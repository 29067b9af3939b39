#!/usr/bin/env bash
# Runs a command on an X display of its own: an Xvfb started here (on the
# first free number, which the server picks and names itself, so several
# may start at once) and ended with the command. CTest runs the shards of
# the saver's end-to-end cases this way, so they can run side by side: a
# display's windows, focus and stacking are never shared between shards.
# The command's exit status is this script's.
set -uo pipefail

coproc server { exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1280x1024x24 2>/dev/null; }
server_pid=$server_PID
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null' EXIT

# The number is written once the server takes connections.
if ! read -r -t 60 number <&"${server[0]}" || [ -z "$number" ]; then
  echo "own_display.sh: Xvfb did not start" >&2
  exit 1
fi

# In the foreground: a command started in the background of a script
# would ignore interrupts (SIGINT), which the signal cases send. CTest ends
# a test that runs too long with everything it started.
DISPLAY=":$number" "$@"
