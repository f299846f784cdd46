#!/bin/sh
# Runs a suite under a real window manager, openbox, in the X display that xvfb-run made:
# stacking, focus and window frames behave there as on a desktop, not as on a bare X server.
# Without openbox the suite runs alone and ORVANT_WINDOW_MANAGER stays unset, so the tests
# that need a window manager say that they were skipped and why.
wm_pid=
if command -v openbox >/dev/null 2>&1; then
    config=$(mktemp -d)
    # The user's own openbox configuration is not ours to use.
    XDG_CONFIG_HOME=$config openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    # The window manager is up once it has announced itself on the root window.
    tries=0
    while [ $tries -lt 100 ]; do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            ORVANT_WINDOW_MANAGER=openbox
            export ORVANT_WINDOW_MANAGER
            break
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
fi
"$@"
status=$?
if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
    rm -rf "$config"
fi
exit $status
