#!/usr/bin/env bash
# Runs a command under an X server of its own: for tests that move the
# pointer or need their window to be the one under it, which other tests'
# windows on a shared display would take from them.
#   own_display.sh COMMAND [ARGS...]
set -u
for n in $(seq 200 299); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    # Another run may have taken this number a moment ago: try the next.
    if ! kill -0 "$pid" 2>/dev/null || [ ! -e "/tmp/.X11-unix/X$n" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        continue
    fi
    DISPLAY=":$n" "$@"
    status=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit $status
done
echo "own_display.sh: no free X display between :200 and :299" >&2
exit 1
