#!/usr/bin/env bash
# Runs a command under an X server of its own: for tests that move the
# pointer or need their window to be the one under it, which other tests'
# windows on a shared display would take from them.
#   own_display.sh COMMAND [ARGS...]
# The server picks a free display number itself (-displayfd) and says it
# once it accepts clients, so runs started together never share one.
set -u
number=$(mktemp)
trap 'rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 200); do
    [ -s "$number" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
n=$(tr -d '[:space:]' <"$number")
if [ -z "$n" ] || ! kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "own_display.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$n" "$@"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
