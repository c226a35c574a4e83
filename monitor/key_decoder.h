// Turns the bytes typed at the monitor into actions. Selecting a line takes two keys
// ("0" or "1", then a second character); every other key acts alone. The decoder keeps
// the first key of a selection as state, so keys may arrive one at a time or many in
// one read, and nothing ever waits for the second key.
//
// Keys and what they do:
//   0p 0u 0a    select 253 (highest priority line), 254 (all unlocked), 255 (all lines)
//   0c          select c - '1'   (01..09 are lines 0..8)
//   1c          select c - 39    (10, 11, 12 are lines 9, 10, 11)
//   d b u h a n line command 0..5: drop, busy-out, unbusy, hold, on air, handset (sent
//               with no device: the line logic refuses it, as the monitor has no handset)
//   l p         set flag 1 (locked) or 0 (priority)
//   q           quit
// A selection is not bounded: "00" selects -1, which the line logic ignores.
#pragma once

struct key_action {
    enum kind_t { NONE, SELECT, COMMAND, FLAG, QUIT };
    kind_t kind = NONE;
    int value = 0;  // the selection, the command or the flag

    bool operator==(const key_action& o) const { return kind == o.kind && value == o.value; }
};

class key_decoder {
public:
    key_action feed(char key);

private:
    char m_prefix = 0;  // '0' or '1' while a selection waits for its second key
};
