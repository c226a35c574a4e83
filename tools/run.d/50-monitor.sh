# The monitor is started by hand, from a second terminal; it reaches the switch through
# the host's loopback like any bus client.
READY_NOTES="${READY_NOTES}
Monitor (status, lines, event log, line commands by key): $NUBRA_BIN/monitor in a second terminal; q quits."
