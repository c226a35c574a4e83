# Sourced by tools/run inside the unit's namespace. With a display ($DISPLAY or
# $WAYLAND_DISPLAY), the GUI starts once the unit is up, in this namespace, so it reads and
# writes the state directory's /var/cfg and restarts the unit through the run's own
# /usr/etc/init.d scripts. Its output goes to $NUBRA_STATE/log/gui.log.
if [ -n "${DISPLAY-}" ] || [ -n "${WAYLAND_DISPLAY-}" ]; then
    # Qt wants a runtime directory; without XDG_RUNTIME_DIR it makes /tmp/runtime-$USER.
    # A set one is kept: a Wayland display's socket lives there.
    gui_env=""
    if [ -z "${XDG_RUNTIME_DIR-}" ]; then
        mkdir -p -m 700 "$NUBRA_STATE/run/xdg"
        gui_env="XDG_RUNTIME_DIR=\"\$NUBRA_STATE/run/xdg\" "
    fi
    AFTER_START="${AFTER_START-}
$gui_env\"\$NUBRA_BIN/nubragui\" -server=127.0.0.1 </dev/null >>\"\$NUBRA_STATE/log/gui.log\" 2>&1 &
UNIT_PIDS=\"\${UNIT_PIDS-} \$!\""
    READY_NOTES="${READY_NOTES-}
GUI: nubragui on the display${DISPLAY:+ $DISPLAY}; its output in $NUBRA_STATE/log/gui.log."
else
    READY_NOTES="${READY_NOTES-}
GUI: no display here, so nubragui is not started (tools/screenshot shows it under Xvfb)."
fi
unset gui_env
