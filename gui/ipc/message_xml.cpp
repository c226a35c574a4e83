// The XML form of a Message: one element per message. Its attributes are written in key
// order and its children grouped by name in name order, each name's children in the order
// they were added; no text content. Text crosses to and from Qt as Latin-1; the writer
// encodes UTF-8.
//
//   line_status {line_id: "2", status: "on air"} written without the pretty flag:
//   <?xml version="1.0" encoding="UTF-8"?><line_status line_id="2" status="on air"/>
#include "gui/ipc/message.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string latin1(QStringView text) { return text.toLatin1().toStdString(); }

}  // namespace

void Message::write_string_xml(std::string& out, bool pretty) const {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(pretty);
    write_xml(writer, true);
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Message::write_xml(QXmlStreamWriter& writer, bool document) const {
    if (document) writer.writeStartDocument();
    writer.writeStartElement(latin1(name));
    for (const auto& [key, value] : attrs) writer.writeAttribute(latin1(key), latin1(value.to_string()));
    for (const auto& entry : children) {
        for (const Message* child : entry.second) child->write_xml(writer, false);
    }
    writer.writeEndElement();
    if (document) writer.writeEndDocument();
}

void Message::parse_string_xml(const std::string& text) {
    QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    read_xml(reader);
}

void Message::read_xml(QXmlStreamReader& reader) { read_xml_at(reader, 0); }

// Reader errors put the reader at its end, so the message keeps what came before them.
void Message::read_xml_at(QXmlStreamReader& reader, int depth) {
    while (!reader.atEnd() && !reader.isStartElement()) {
        reader.readNext();
        // No document of ours declares a type; the entities of one that does could turn a
        // frame of a few kilobytes into an attribute of hundreds of megabytes.
        if (reader.isDTD()) reader.raiseError(QStringLiteral("document type declarations are refused"));
    }
    if (reader.atEnd()) return;
    name = latin1(reader.name());
    for (const QXmlStreamAttribute& a : reader.attributes()) attrs[latin1(a.name())] = latin1(a.value());
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) return;
        if (token != QXmlStreamReader::StartElement) continue;
        if (depth + 1 >= kMaxDepth) {
            reader.raiseError(QStringLiteral("elements nested too deep"));
            return;
        }
        add_child(latin1(reader.name())).read_xml_at(reader, depth + 1);
    }
}
