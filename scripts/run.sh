#!/usr/bin/env bash
# The main job: builds the suite, starts the driver host ornisn4d on the
# shipped default world (unless one is already answering), then runs Kestra.
# The driver host is stopped again when Kestra ends, if this script started it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/tools
export CORVEX_ROOT="${CORVEX_ROOT:-$HOME/.local/share/corvex-demo}"
mkdir -p "$CORVEX_ROOT"

host_pid=""
cleanup() {
    if [ -n "$host_pid" ]; then
        kill -TERM "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if "$bin/radioctl/radioctl" status >/dev/null 2>&1; then
    echo "run: the driver host is already running"
else
    echo "run: starting ornisn4d on the default world (log: $CORVEX_ROOT/ornisn4d.log)"
    "$bin/ornisn4d/ornisn4d" 2>"$CORVEX_ROOT/ornisn4d.log" &
    host_pid=$!
    for _ in $(seq 1 600); do
        if "$bin/radioctl/radioctl" status >/dev/null 2>&1; then
            break
        fi
        if ! kill -0 "$host_pid" 2>/dev/null; then
            echo "run: ornisn4d stopped; its log follows" >&2
            cat "$CORVEX_ROOT/ornisn4d.log" >&2
            exit 1
        fi
        sleep 0.1
    done
fi

"$bin/radioctl/radioctl" status || true

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No display: Kestra draws into Qt's VNC server instead.
    port="${KESTRA_VNC_PORT:-5900}"
    export QT_QPA_PLATFORM="vnc:port=$port:size=800x600"
    export KESTRA_SNAPSHOT="${KESTRA_SNAPSHOT:-$CORVEX_ROOT/kestra-main-window.png}"
    echo "run: no display; Kestra runs on a VNC server at port $port"
    echo "run: connect any VNC viewer to 127.0.0.1 port $port (e.g. vncviewer 127.0.0.1::$port)"
    echo "run: a picture of the main window goes to $KESTRA_SNAPSHOT; Ctrl-C ends Kestra"
fi
echo "run: starting Kestra"
# Ctrl-C reaches Kestra, which closes as from its close box; this script
# then stops the driver host it started.
status=0
build/kestra/app/Kestra || status=$?
exit "$status"
