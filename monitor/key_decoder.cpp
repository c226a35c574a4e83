/*
 * Decodes typed bytes into monitor actions: feed keeps a pending '0' or '1' prefix and hands the
 * next byte, whatever it is, to select_after.
 */
#include "monitor/key_decoder.h"

namespace {

key_action select_after(char prefix, char key) {
    if (prefix == '1') return {key_action::SELECT, key - 39};
    switch (key) {
        case 'p': return {key_action::SELECT, 253};
        case 'u': return {key_action::SELECT, 254};
        case 'a': return {key_action::SELECT, 255};
        default: return {key_action::SELECT, key - '1'};
    }
}

}  // namespace

key_action key_decoder::feed(char key) {
    if (m_prefix) {
        const char prefix = m_prefix;
        // Cleared before decoding, so the second key never starts a new selection itself.
        m_prefix = 0;
        return select_after(prefix, key);
    }
    switch (key) {
        case '0':
        case '1': m_prefix = key; return {};
        case 'd': return {key_action::COMMAND, 0};
        case 'b': return {key_action::COMMAND, 1};
        case 'u': return {key_action::COMMAND, 2};
        case 'h': return {key_action::COMMAND, 3};
        case 'a': return {key_action::COMMAND, 4};
        case 'n': return {key_action::COMMAND, 5};
        case 'l': return {key_action::FLAG, 1};
        case 'p': return {key_action::FLAG, 0};
        case 'q': return {key_action::QUIT, 0};
        default: return {};
    }
}
