# Control surfaces (sourced by tools/run inside its private mount namespace).
# 1. The voice-prompt menu's prompts, spoken once with espeak-ng into build/vmenu and laid
#    over /usr/share/vmenu for this run only.
# 2. One simulated studio surface on the surface link.

surface_prompts="$NUBRA_TOP/build/vmenu"
if [ ! -f "$surface_prompts/vmenu/.spoken" ]; then
    mkdir -p "$surface_prompts/vmenu"
    while IFS='|' read -r surface_file surface_text; do
        espeak-ng -w "$surface_prompts/prompt.wav" "$surface_text" &&
            sox "$surface_prompts/prompt.wav" -t raw -e signed-integer -b 16 -L -r 8000 -c 1 \
                "$surface_prompts/vmenu/$surface_file" ||
            echo "40-surface: could not speak $surface_file" >&2
    done <<'PROMPTS'
welcome.raw|Welcome. Press 1 for the auto attendant.
aa_menu.raw|Auto attendant. Press 1 to choose the message, 2 to record a message, star to go back.
aa_choose.raw|Press 1 to 6 to choose a message, 0 to turn the auto attendant off, star to go back.
aa_confirm.raw|Press 1 to accept, 2 to hear it again, star to go back.
aa_record_choose.raw|Press 1 to 6 for the slot to record into, star to go back.
aa_record.raw|Speak your message after this prompt. Press any key when you are done.
unknown.raw|That key does nothing here.
PROMPTS
    rm -f "$surface_prompts/prompt.wav"
    touch "$surface_prompts/vmenu/.spoken"
fi
mount -t overlay overlay -o "lowerdir=$surface_prompts:/usr/share" /usr/share ||
    echo "40-surface: prompts not laid over /usr/share/vmenu" >&2
