# Sourced by tools/run inside the unit's private mount namespace, before the unit starts.
# On a machine without the telephone interface it puts the device simulators in its place:
# a private /dev (an overlay; the host's /dev is untouched) where /dev/telco0 and
# /dev/surface0 lead to the simulators' ptys and /dev/parport0 is a plain file, on which
# the parallel-port set-up fails as it does where there is no port. The simulators take
# commands from tools/sim in another terminal through sockets in build/sim (or
# $NUBRA_SIM_DIR), and log every frame to build/sim/telco.log and surface.log.
# It also lays $NUBRA_STATE/vmenu over /usr/share/vmenu, where the voice prompts live
# (with tools/run's lay_over). Overlay scratch goes on the run's tmpfs, $NUBRA_STATE/run.

mkdir -p "$NUBRA_STATE/vmenu"
lay_over "$NUBRA_STATE/vmenu" /usr/share/vmenu

if [ ! -e /dev/telco0 ]; then
    nubra_sim_dir=${NUBRA_SIM_DIR:-$NUBRA_TOP/build/sim}
    nubra_dev=$NUBRA_STATE/run/dev
    mkdir -p "$nubra_sim_dir"
    mkdir -p "$nubra_dev/upper" "$nubra_dev/work"
    # The mounts inside /dev (ptys, shared memory) are kept aside and laid back on top.
    nubra_dev_mounts=$(awk '$2 ~ "^/dev/" { print $2 }' /proc/self/mounts | sort -u)
    for m in $nubra_dev_mounts; do
        mkdir -p "$nubra_dev/keep$m"
        mount --bind "$m" "$nubra_dev/keep$m"
    done
    mount -t overlay nubra-dev -o "lowerdir=/dev,upperdir=$nubra_dev/upper,workdir=$nubra_dev/work" /dev
    for m in $nubra_dev_mounts; do
        mount --bind "$nubra_dev/keep$m" "$m"
    done
    : > /dev/parport0

    # A previous run's log and socket would pass for this run's simulators until these
    # start (the shell truncates a background job's log only once the job runs).
    rm -f "$nubra_sim_dir/telco.log" "$nubra_sim_dir/surface.log" \
        "$nubra_sim_dir/telco.sock" "$nubra_sim_dir/surface.sock"
    # DIP switches shown as 2, 4 and 5 on: the auto attendant answers at the second ring,
    # a call is dropped when its far end hangs up, and the surfaces leave the auto
    # attendant as the unit sets it.
    "$NUBRA_BIN/telco_sim" "$nubra_sim_dir" --link /dev/telco0 --dip 1a </dev/null 2>"$nubra_sim_dir/telco.log" &
    nubra_telco=$!
    # The surfaces answer a poll after 10 ms, as a real link does, not at once: dirkan polls
    # again on every answer, and instant answers would keep the unit busy while idle.
    "$NUBRA_BIN/surface_sim" "$nubra_sim_dir" --link /dev/surface0 --latency-ms 10 0:studio 1:screener \
        </dev/null 2>"$nubra_sim_dir/surface.log" &
    nubra_surface=$!
    UNIT_PIDS="${UNIT_PIDS-} $nubra_telco $nubra_surface"
    # Each says READY once its pty and command socket are up. The deadline only bounds a
    # simulator that hangs; one that ends is reported at once.
    nubra_deadline=$(( $(date +%s) + 60 ))
    for nubra_sim in telco:$nubra_telco surface:$nubra_surface; do
        nubra_log=$nubra_sim_dir/${nubra_sim%%:*}.log
        until grep -q READY "$nubra_log" 2>/dev/null; do
            if ! kill -0 "${nubra_sim#*:}" 2>/dev/null; then
                echo "The ${nubra_sim%%:*} simulator ended at start; see $nubra_log" >&2
                break
            fi
            if [ "$(date +%s)" -ge "$nubra_deadline" ]; then
                echo "The ${nubra_sim%%:*} simulator did not start in 60 s; see $nubra_log" >&2
                break
            fi
            sleep 0.1
        done
    done
    READY_NOTES="${READY_NOTES-}
Simulated hardware (no /dev/telco0 here). From a second terminal:
  tools/sim ring 3        ring line 3          tools/sim hangup 3   the caller hangs up
  tools/sim status        the lines            tools/sim help       every command
  tools/sim log           follows every frame the simulators see, until Ctrl-C"
fi
