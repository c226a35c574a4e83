# Control surfaces. Sourced by tools/run inside its mount namespace, after the device
# simulators are up: makes sure the simulated surface link holds a studio surface 0 for
# dirkan to register, and says how to press its buttons and walk the voice-prompt menu.

surface_sock="${NUBRA_SIM_DIR:-$NUBRA_TOP/build/sim}/surface.sock"
if [ -S "$surface_sock" ]; then
    if ! "$NUBRA_BIN/simctl" "$surface_sock" list | grep -Eq '(: |, )0 studio'; then
        "$NUBRA_BIN/simctl" "$surface_sock" 0 add studio >/dev/null ||
            echo "40-surface: no studio surface 0 on the simulated link" >&2
    fi
    READY_NOTES="${READY_NOTES-}
Control surface 0 (studio), from a second terminal:
  tools/sim surface 0 press air 3   line 3 on air;  press drop|hold|handset|lock|priority N likewise
  tools/sim surface 0 lamps         the lamps dirkan last sent it
  tools/sim surface 0 menu          lift its handset: the voice-prompt menu starts
  tools/sim surface 0 dtmf 1        a key in the menu (1 aa menu; 2 record, 3 slot 3, any key ends, 1 installs)
  tools/sim surface 0 code 50 00    hang up, leaving the menu;   tools/sim surface 0 aa on   auto attendant on"
fi
unset surface_sock
