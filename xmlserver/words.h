// How webrin reads the values of client attributes: booleans, numbers, line selectors,
// the word tables of the line, flag, global-state and DTMF requests, and the surface
// numbers and masks. Pure functions, no state.
#pragma once

#include <string>

// True exactly for "true"; "True", "1" and everything else are false.
bool parse_bool(const std::string& text);
// strtol base 10 (leading blanks and a sign allowed, stops at the first non-digit, no
// digits give 0), held to the range of int so that a huge number cannot wrap into a
// small one.
int parse_number(const std::string& text);
// "all" 255, "unlocked" 254, "priority" 253, anything else a number.
int parse_line_id(const std::string& text);
// Whether the text names a line: one of the three selector words, or a whole decimal
// number (optional blanks, as strtol skips them, at either end, an optional sign, digits,
// nothing else). "five", "", "ALL", "3x", "0x2" and "2.0" name none: read as numbers
// they would give a line they do not name.
bool is_line_id(const std::string& text);
// Keys under which per-line documents are kept: the lines 0..11 and the three selectors.
bool is_line_key(unsigned key);

// The word tables, matched exactly (case included); a word they do not hold gives -1,
// never a command: read as 0 it would drop a call, or set priority or the auto attendant.
int line_command_code(const std::string& word);  // "drop" "busy" "unbusy" "hold" "air" "handset"
int line_flag_code(const std::string& word);     // "priority" "locked"
int global_state_code(const std::string& word);  // "aa" "aux1" "aux2"
// Position of the first character in "123A456B789C*0#D"; -1 for an empty text or a
// character outside it.
int dtmf_code(const std::string& text);

// The surface mask of a handset id: 1 for 0 or less, else 1 << n (0 from 32 on).
unsigned handset_mask(int n);
// The surface number of a mask: how often it can be halved while above 1 (0 for 0 and
// for negative masks).
int surface_number(int mask);
