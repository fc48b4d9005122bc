# Sourced by the scripts that need an X server.

# Runs the command on an X server of its own and returns its status. Xvfb chooses a free
# display itself (-displayfd): picking one by its lock files, as xvfb-run -a does, races
# with any other server starting at the same moment. The server is ended by its PID.
# XVFB_SCREEN: the screen, default 1280x1024x24.
with_xvfb() {
    local dir display='' pid rc=0
    dir=$(mktemp -d)
    # There before the server's shell opens it, so that the loop below never reads a file
    # that is not there yet (a loaded machine starts the background job late).
    : >"$dir/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "${XVFB_SCREEN:-1280x1024x24}" \
        3>"$dir/display" >"$dir/log" 2>&1 &
    pid=$!
    # The display number, with its newline, once the server takes connections (at most
    # 30 s: a loaded machine starts it slowly).
    for _ in $(seq 600); do
        display=$(sed -n '1{/^[0-9][0-9]*$/p}' "$dir/display")
        [ -n "$display" ] && [ "$(wc -l <"$dir/display")" -ge 1 ] && break
        display=''
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$display" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo "Xvfb did not start: $(cat "$dir/log")" >&2
        rm -rf "$dir"
        return 1
    fi
    DISPLAY=":$display" XAUTHORITY=/dev/null "$@" || rc=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$dir"
    return "$rc"
}
