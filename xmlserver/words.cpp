/*
 * Turns client attribute text into the numbers webrin acts on. lookup scans small word tables and
 * gives -1 for any word they lack, while parse_number and the line-id checks build on strtol.
 * handset_mask and surface_number convert between a surface number and its one-bit mask.
 */
#include "xmlserver/words.h"

#include "messaging/names.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct word {
    const char* text;
    int code;
};

// Linear scan with exact std::string comparison; the first matching entry wins, and -1 means no
// match.
template <size_t N>
int lookup(const word (&table)[N], const std::string& text) {
    for (const word& w : table) {
        if (text == w.text) return w.code;
    }
    return -1;
}

const word kCommands[] = {
    {"drop", COMMAND_DROP}, {"busy", COMMAND_BUSY_OUT}, {"unbusy", COMMAND_UNBUSY},
    {"hold", COMMAND_HOLD}, {"air", COMMAND_ON_AIR},    {"handset", COMMAND_HANDSET},
};
const word kFlags[] = {{"priority", FLAG_PRIORITY}, {"locked", FLAG_LOCKED}};
const word kGlobalStates[] = {{"aa", GLOBAL_AUTO_ATTENDANT}, {"aux1", GLOBAL_AUX_1}, {"aux2", GLOBAL_AUX_2}};
const word kSelectors[] = {
    {"all", SELECT_ALL_LINES}, {"unlocked", SELECT_UNLOCKED_LINES}, {"priority", SELECT_PRIORITY_LINE}};

// White space as strtol skips it before a number; allowed after one too.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool parse_bool(const std::string& text) { return text == "true"; }

int parse_number(const std::string& text) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    // strtol already stops at LONG_MAX on overflow; where long is wider than int, 3000000000
    // becomes INT_MAX here instead of wrapping.
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

int parse_line_id(const std::string& text) {
    const int selector = lookup(kSelectors, text);
    // Selector words are tried first, so "all" gives its selector code rather than the 0 that
    // strtol returns for non-digits.
    return selector >= 0 ? selector : parse_number(text);
}

bool is_line_id(const std::string& text) {
    if (lookup(kSelectors, text) >= 0) return true;
    const char* start = text.c_str();
    char* end = nullptr;
    (void)std::strtol(start, &end, 10);
    if (end == start) return false;
    while (is_blank(*end)) ++end;
    // The whole text, or strtol would have stopped at the first non-digit: "255abc"
    // would take every line and "0five" line 0.
    return end == start + text.size();
}

bool is_line_key(unsigned key) {
    return key < 12 || key == SELECT_PRIORITY_LINE || key == SELECT_UNLOCKED_LINES || key == SELECT_ALL_LINES;
}

int line_command_code(const std::string& word) { return lookup(kCommands, word); }
int line_flag_code(const std::string& word) { return lookup(kFlags, word); }
int global_state_code(const std::string& word) { return lookup(kGlobalStates, word); }

int dtmf_code(const std::string& text) {
    // An embedded NUL is refused because strchr also finds the string's own terminator and would
    // return its position.
    if (text.empty() || text[0] == '\0') return -1;
    const char* at = std::strchr(kDtmfDigits, text[0]);
    return at == nullptr ? -1 : static_cast<int>(at - kDtmfDigits);
}

unsigned handset_mask(int n) {
    if (n <= 0) return 1;
    // Shifting a 32-bit unsigned by 32 or more is undefined, hence 0; n = 3 gives 8.
    return n < 32 ? 1u << n : 0;
}

int surface_number(int mask) {
    int n = 0;
    // The mask 8 halves to 4, 2, 1, giving 3; a mask with more bits rounds down, so 12 goes 6, 3,
    // 1 and also gives 3.
    while (mask > 1) {
        mask >>= 1;
        ++n;
    }
    return n;
}
