# The monitor is started by hand, from a second terminal; it reaches the switch through
# the host's loopback like any bus client, on the port in PORT (31337 when unset), so a
# run on another BASE_PORT names it.
monitor_cmd="$NUBRA_BIN/monitor"
[ "$BASE_PORT" = 31337 ] || monitor_cmd="PORT=$BASE_PORT $monitor_cmd"
READY_NOTES="${READY_NOTES}
Monitor (status, lines, event log, line commands by key), in a second terminal:
  $monitor_cmd          q quits"
unset monitor_cmd
