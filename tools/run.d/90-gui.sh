# Sourced by tools/run inside the unit's namespace. With a display ($DISPLAY or
# $WAYLAND_DISPLAY), the GUI starts once the unit is up, in this namespace, so it reads and
# writes the state directory's /var/cfg and restarts the unit through the run's own
# /usr/etc/init.d scripts. Its output goes to $NUBRA_STATE/log/gui.log.
if [ -n "${DISPLAY-}" ] || [ -n "${WAYLAND_DISPLAY-}" ]; then
    AFTER_START="${AFTER_START-}
\"\$NUBRA_BIN/nubragui\" -server=127.0.0.1 </dev/null >>\"\$NUBRA_STATE/log/gui.log\" 2>&1 &
UNIT_PIDS=\"\${UNIT_PIDS-} \$!\""
    READY_NOTES="${READY_NOTES-}
GUI: nubragui on the display${DISPLAY:+ $DISPLAY}; its output in $NUBRA_STATE/log/gui.log."
else
    READY_NOTES="${READY_NOTES-}
GUI: no display here, so nubragui is not started (tools/screenshot shows it under Xvfb)."
fi
