/*
 * Keeps the owned child tree: copies allocate every child anew, clear and the destructor delete
 * them, parse_string picks the XML or compact reader by the first byte, and write_string refills
 * out in either format, putting the 00 marker before a compact record.
 */
#include "gui/ipc/message.h"

// A constructor that throws runs no destructor: what was read before the failure goes here.
Message::Message(const std::string& text) {
    try {
        parse_string(text);
    } catch (...) {
        // Deletes whatever children and attributes the failed parse had already added, then
        // rethrows.
        clear();
        throw;
    }
}

Message::Message(const Message& other) : name(other.name), attrs(other.attrs) { copy_children_from(other); }

Message& Message::operator=(const Message& other) {
    if (this != &other) {
        // Copy first: other may be one of this message's own children.
        Message copy(other);
        clear();
        name = copy.name;
        attrs = copy.attrs;
        // clear() has emptied this map, so the copy takes an empty one and its destructor deletes
        // nothing.
        children.swap(copy.children);
    }
    return *this;
}

Message::~Message() { clear(); }

void Message::copy_children_from(const Message& other) {
    for (const auto& [child_name, list] : other.children) {
        for (const Message* child : list) children[child_name].push_back(new Message(*child));
    }
}

void Message::clear() {
    for (auto& entry : children) {
        for (Message* child : entry.second) delete child;
    }
    children.clear();
    attrs.clear();
}

Message& Message::add_child(const std::string& child_name) {
    Message* child = new Message();
    child->name = child_name;
    children[child_name].push_back(child);
    return *child;
}

bool Message::operator==(const Message& other) const {
    if (name != other.name || attrs != other.attrs || children.size() != other.children.size()) return false;
    // Both maps are ordered and equally sized, so b walks in step with a and never passes its end.
    for (auto a = children.begin(), b = other.children.begin(); a != children.end(); ++a, ++b) {
        if (a->first != b->first || a->second.size() != b->second.size()) return false;
        for (size_t i = 0; i < a->second.size(); ++i) {
            // Compares the children's contents, recursively, not their pointers.
            if (*a->second[i] != *b->second[i]) return false;
        }
    }
    return true;
}

void Message::write_string(ENC_FORMAT enc, std::string& out, bool pretty) const {
    if (enc == ENC_COMPACT) {
        std::string record;
        write_string_compact(record);
        // The record is built aside, so a refused message leaves out unchanged; any other enc
        // value leaves out untouched too.
        out.assign(1, '\0');
        out += record;
    } else if (enc == ENC_XML) {
        out.clear();
        write_string_xml(out, pretty);
    }
}

void Message::parse_string(const std::string& text) {
    clear();
    // Empty text leaves the message cleared, with its name kept.
    if (text.empty()) return;
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == '<' || first == 0x01) {
        parse_string_xml(text);
    } else if (first == 0x00) {
        // Reads from 1, past the marker; bytes after the first record are ignored.
        parse_string_compact(text.data(), 1, static_cast<unsigned int>(text.size()));
    }
}
