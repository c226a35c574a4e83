// Message is the data the GUI exchanges with the XML server and passes between its own
// classes: a named node with typed attributes and named children, the in-memory form of
// one XML element. A Message owns its children and deletes them with itself; copies are
// deep. It has two byte forms, XML and a compact binary record (message_compact.cpp);
// only XML travels between the GUI and the server. Registered with Qt's meta-type system
// as "Message" so that signals carry it by value.
#pragma once

#include "gui/ipc/attr_map.h"

#include <QMetaType>

#include <map>
#include <string>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

class Message {
public:
    enum ENC_FORMAT { ENC_COMPACT = 0, ENC_XML = 1 };
    // Children by name (byte-wise order); within a name, in the order they were added.
    using ChildMap = std::map<std::string, std::vector<Message*>>;

    Message() = default;
    // Decodes text with parse_string; a truncated compact text throws Exception.
    explicit Message(const std::string& text);
    Message(const Message& other);
    Message& operator=(const Message& other);
    ~Message();

    // Deletes the children and the attributes; the name stays.
    void clear();
    // A new empty child filed under name; the parent keeps it.
    Message& add_child(const std::string& name);

    bool operator==(const Message& other) const;
    bool operator!=(const Message& other) const { return !(*this == other); }

    // Encodings. XML writing never fails; compact writing throws Exception for a name,
    // key or value over 65535 bytes or more than 65535 attributes or children.
    void write_string(ENC_FORMAT enc, std::string& out, bool pretty = false) const;
    void write_string_xml(std::string& out, bool pretty) const;
    void write_xml(QXmlStreamWriter& writer, bool document) const;
    void write_string_compact(std::string& out) const;

    // Decoding: clears the message, then reads by the first byte ('<' or 0x01 XML, 0x00
    // compact, anything else nothing). Bad XML keeps what was read; a truncated compact
    // record throws Exception.
    void parse_string(const std::string& text);
    void parse_string_xml(const std::string& text);
    void read_xml(QXmlStreamReader& reader);
    // One record from pos of the len bytes at data; returns the position after it.
    unsigned int parse_string_compact(const char* data, unsigned int pos, unsigned int len);

    // Files; failures throw Exception with the system's error text.
    void read_from_file(const std::string& path);
    void write_to_file(ENC_FORMAT enc, const std::string& path) const;

    // Deeper trees than this are refused by both readers: no document comes near it, and
    // the recursive copy, compare and delete must not exhaust the stack.
    static constexpr int kMaxDepth = 64;

    std::string name;
    AttrMap attrs;
    ChildMap children;

private:
    void copy_children_from(const Message& other);
    void read_xml_at(QXmlStreamReader& reader, int depth);
    unsigned int parse_compact_at(const char* data, unsigned int pos, unsigned int len, int depth);
    void write_compact_into(std::string& out) const;
};

Q_DECLARE_METATYPE(Message)

// The compact form's integers: unsigned 16-bit little-endian, and single bytes. The
// getters check their bounds and throw Exception "message too short".
void put_ushort(std::string& out, unsigned short value);
unsigned short get_ushort(const char* data, unsigned int& pos, unsigned int len);
unsigned char get_uchar(const char* data, unsigned int& pos, unsigned int len);
