# Sourced by tools/run inside its mount namespace (NUBRA_TOP, NUBRA_BIN, NUBRA_STATE set).
# Gives melvor the paced stand-in for a sound card: what it plays lands in one raw file,
# what it records comes from another. Speaks the voice-prompt menu's prompts once into
# $NUBRA_STATE/vmenu (laid over /usr/share/vmenu by the gateway's snippet) and records a
# default outgoing message when the unit has none.

audio_dir="$NUBRA_STATE/audio"
mkdir -p "$audio_dir" "$NUBRA_STATE/vmenu"
export ALSA_CONFIG_PATH="$NUBRA_BIN/paced-alsa.conf"
export PACED_PLAYBACK="$audio_dir/played.raw"
export PACED_CAPTURE="$audio_dir/capture.raw"

# speak TEXT FILE: TEXT spoken into FILE as headerless S16_LE, 8000 Hz, mono.
audio_speak() {
    audio_tmp=$(mktemp -d "$NUBRA_STATE/run/speak.XXXXXX")
    # espeak-ng opens a sound server connection even when it writes a file; a server
    # address that leads nowhere keeps it from making its directories in /tmp and ~/.config
    # (and from starting a server).
    if PULSE_SERVER="unix:$NUBRA_STATE/run/no-sound-server" PULSE_RUNTIME_PATH="$NUBRA_STATE/run/pulse" \
        espeak-ng -w "$audio_tmp/p.wav" "$1" &&
        sox "$audio_tmp/p.wav" -t raw -e signed-integer -b 16 -L -r 8000 -c 1 "$audio_tmp/p.raw"; then
        mv "$audio_tmp/p.raw" "$2"
    else
        echo "30-audio: could not speak $(basename "$2")" >&2
    fi
    rm -rf "$audio_tmp"
}

# One file per prompt the menu plays, made once.
while IFS='|' read -r audio_name audio_text; do
    [ -s "$NUBRA_STATE/vmenu/$audio_name" ] || audio_speak "$audio_text" "$NUBRA_STATE/vmenu/$audio_name"
done <<'PROMPTS'
welcome.raw|Auto attendant set up. Press 1 for the auto attendant menu.
aa_menu.raw|Auto attendant menu. Press 1 to choose the outgoing message. Press 2 to record a new message. Press star to go back.
aa_choose.raw|Press 1 to 6 to choose a message, or 0 to turn the auto attendant off. Press star to go back.
aa_confirm.raw|Press 1 to use this message. Press 2 to hear it again. Press star to go back.
aa_record_choose.raw|Press 1 to 6 to choose where the new message goes. Press star to go back.
aa_record.raw|Speak your message after this prompt, then press any key.
unknown.raw|Sorry, that key does nothing here.
PROMPTS

# A unit that never recorded a message plays slot 1.
mkdir -p /mnt/cf/ogm
if [ ! -e /mnt/cf/ogm/current ] && [ ! -e /mnt/cf/ogm/1 ]; then
    audio_speak "Thank you for calling. Please hold, and your call will be answered shortly." /mnt/cf/ogm/1
fi

READY_NOTES="${READY_NOTES:-}
Audio: melvor plays into $PACED_PLAYBACK and records from $PACED_CAPTURE (S16_LE, 8000 Hz, mono; none: silence).
  Listen from another shell: aplay -t raw -f S16_LE -r 8000 -c 1 $PACED_PLAYBACK
  (aplay needs a sound card; without one: sox -t raw -e signed-integer -b 16 -L -r 8000 -c 1 $PACED_PLAYBACK played.wav)"
unset audio_dir audio_name audio_text audio_tmp
unset -f audio_speak
