/*
 * Turns client bytes into documents and documents into wire text. Client input is screened for a
 * DOCTYPE and then parsed with network, DTD and entity handling off. Its root is copied by
 * normalise into a fresh document without comments or processing instructions. Output text comes
 * from dump, which calls libxml2 directly.
 */
#include "xmlserver/documents.h"

#include <libxml++/libxml++.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <stdexcept>
#include <string_view>

namespace xml {

const char* const kPolicyText =
    "<?xml version=\"1.0\"?>\n"
    "<cross-domain-policy>"
    "<site-control permitted-cross-domain-policies=\"all\"/>"
    "<allow-access-from domain=\"*\" to-ports=\"*\" />"
    "</cross-domain-policy>";

namespace {

// A plain substring search over every byte, so the text "<!DOCTYPE" anywhere, even inside a
// comment or attribute value, makes the caller refuse the document.
bool has_doctype(const char* data, size_t size) {
    return std::string_view(data, size).find("<!DOCTYPE") != std::string_view::npos;
}

// Works depth first: a removed comment or processing instruction is not descended into, and every
// other child is.
void strip_comments(xmlpp::Node& node) {
    for (xmlpp::Node* child : node.get_children()) {
        if (dynamic_cast<xmlpp::CommentNode*>(child) != nullptr ||
            dynamic_cast<xmlpp::ProcessingInstructionNode*>(child) != nullptr) {
            node.remove_child(child);
        } else {
            strip_comments(*child);
        }
    }
}

std::string dump(const xmlpp::Document& doc, int format) {
    // libxml++ 2.6 would write an encoding into the declaration; libxml2 itself, given
    // none, writes the bare `<?xml version="1.0"?>` that clients expect.
    xmlChar* text = nullptr;
    int size = 0;
    // Format 0 writes the root on one line; 1 indents the elements.
    xmlDocDumpFormatMemoryEnc(const_cast<xmlDoc*>(doc.cobj()), &text, &size, nullptr, format);
    if (text == nullptr) throw std::runtime_error("cannot serialise document");
    // libxml2 allocated the buffer, so it is copied using the returned length and then released
    // with xmlFree.
    std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    xmlFree(text);
    return out;
}

}  // namespace

std::unique_ptr<xmlpp::Document> parse_client_document(const char* data, size_t size) {
    // Checked on the raw bytes, so the parser never sees a declaration of entities.
    if (has_doctype(data, size)) return nullptr;
    xmlpp::DomParser parser;
    parser.set_throw_messages(true);
    parser.set_validate(false);
    parser.set_substitute_entities(false);
    parser.set_include_default_attributes(false);
    // The first mask is set and the second cleared: no network access or error output, and no DTD
    // loading, DTD attributes, validation, entity substitution, XInclude or huge input.
    parser.set_parser_options(XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING,
                              XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID | XML_PARSE_NOENT |
                                  XML_PARSE_XINCLUDE | XML_PARSE_HUGE);
    parser.parse_memory_raw(reinterpret_cast<const unsigned char*>(data), size);
    const xmlpp::Document* doc = parser.get_document();
    if (doc == nullptr) throw std::runtime_error("no document");
    const xmlDoc* raw = doc->cobj();
    // After parsing, an internal or external subset still means refusal, returned as null like the
    // raw-byte check.
    if (raw->intSubset != nullptr || raw->extSubset != nullptr) return nullptr;
    std::unique_ptr<xmlpp::Document> copy = normalise(*doc);
    if (!copy) throw std::runtime_error("document without a root element");
    return copy;
}

std::unique_ptr<xmlpp::Document> normalise(const xmlpp::Document& from) {
    const xmlpp::Element* root = from.get_root_node();
    if (root == nullptr) return nullptr;
    auto doc = std::make_unique<xmlpp::Document>("1.0");
    // The deep import copies the root's whole subtree; nodes beside the root, such as a prolog
    // comment, are left behind.
    xmlpp::Element* copy = doc->create_root_node_by_import(root, true);
    strip_comments(*copy);
    return doc;
}

std::unique_ptr<xmlpp::Document> make_document(const char* root_name) {
    auto doc = std::make_unique<xmlpp::Document>("1.0");
    doc->create_root_node(root_name);
    return doc;
}

std::string to_text(const xmlpp::Document& doc) { return dump(doc, 0); }

std::string to_formatted_text(const xmlpp::Document& doc) { return dump(doc, 1); }

bool get_attribute(const xmlpp::Element& e, const char* name, std::string& value) {
    const xmlpp::Attribute* a = e.get_attribute(name);
    if (a == nullptr) return false;
    value = a->get_value().raw();
    return true;
}

}  // namespace xml
