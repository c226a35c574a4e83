// The XML documents of the client protocol: the one place where client bytes become a
// document, and where documents become the bytes clients receive. Free functions; a
// document is owned by the unique_ptr that returns it.
//
// Framing (TCP port 8080, both directions): one XML document, then one NUL byte.
// Clients may send a declaration; the server sends none. A status document as it leaves
// the server, here a line on air:
//
//   <line_status status="on air" line_id="2" location="1" priority="false" locked="false"
//     ring_num="0" override="false" time="75" utility="false"/>\n\0
//
//   3c 6c 69 6e 65 5f 73 74 61 74 75 73 20 ... 2f 3e 0a 00
//
// (one line on the wire; wrapped here). Every document is serialised with its declaration
// `<?xml version="1.0"?>` and a newline (22 bytes), which the sender cuts off, then the
// root element on one line and a newline; attributes keep the order in which they were
// set. The server's documents, attributes in order:
//
//   login           id, success                 reply to login (sent even before login)
//   network_info    ip                          reply to resync (sent even before login)
//   chat_data       from, text                  "Nubra" notices " has connected." /
//                                               " has disconnected."; client chat relayed
//                                               with from = the sender's name
//   system_status   num_lines, aa_enabled, busied_out, aux_0, aux_1
//   surface_status  online, type, id            id is the surface number, or "none"
//   line_status     status, line_id, location, priority, locked, ring_num, override,
//                   time, utility               time = seconds since the last transition
//   line_status_hw  source, line_id, ring_num, ringing, loop_current, installed, off_hook
//   audio_status    has_ogm, num_channels, recording
//   timer_tick      time                        seconds since the epoch, every second
//   set_config      (as the client stored it)   replayed to its own client on resync
//   per-line        (as the client sent it)     e.g. ancillary_data; the echo to its
//                                               sender has local="true" last
//
// Booleans are "true" and "false", numbers decimal. The cross-domain policy is a fixed
// text (kPolicyText), not a built document.
//
// Untrusted input: the parser never touches the network, loads no DTD and substitutes no
// entities, and a document with a DOCTYPE is not taken at all. A document taken from a
// client is copied into a fresh one before anything is stored or relayed, so that no
// declared encoding, DOCTYPE, comment or processing instruction reaches other clients.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace xmlpp {
class Document;
class Element;
}  // namespace xmlpp

namespace xml {

// A document text this long or longer is never stored, relayed or sent: the GUI drops
// its connection on a frame of that size, and a stored one would come back on every replay.
constexpr size_t kDocumentLimit = 0x1FFFF;
// `<?xml version="1.0"?>` and its newline.
constexpr size_t kDeclarationLength = 22;

extern const char* const kPolicyText;

// A normalised document made from client bytes, or null when the bytes carry a DOCTYPE.
// Raises a std::exception for text that is not well-formed XML.
std::unique_ptr<xmlpp::Document> parse_client_document(const char* data, size_t size);

// A new document holding a copy of the root element of `from`, without comments and
// processing instructions; null when `from` has no root.
std::unique_ptr<xmlpp::Document> normalise(const xmlpp::Document& from);

// A new document of XML version "1.0" with an empty root element of this name.
std::unique_ptr<xmlpp::Document> make_document(const char* root_name);

// The document as clients get it before the declaration is cut: declaration, newline,
// root on one line, newline.
std::string to_text(const xmlpp::Document& doc);
// The same with the elements indented, as a stored settings file holds it.
std::string to_formatted_text(const xmlpp::Document& doc);

// The value of an attribute of the element; false when it has none of that name.
bool get_attribute(const xmlpp::Element& e, const char* name, std::string& value);

inline const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace xml
