/*
 * Implements the endpoint side: set_channel points the channel back at its owner so lock_owner and
 * unlock_owner reach the endpoint's lock hooks, send_message encodes in the channel's format, and
 * incoming_data takes one NUL-ended frame per call and passes its Message to handle_message.
 */
#include "gui/ipc/ipc.h"

#include "gui/ipc/conversions.h"
#include "gui/ipc/exception.h"

#include <cstring>

IPCDataChannel::~IPCDataChannel() = default;

void IPCDataChannel::lock_owner() {
    if (m_owner) m_owner->lock();
}

void IPCDataChannel::unlock_owner() {
    if (m_owner) m_owner->unlock();
}

IPC::~IPC() { delete m_channel; }

void IPC::set_channel(IPCDataChannel* channel) {
    delete m_channel;
    m_channel = channel;
    if (m_channel) m_channel->m_owner = this;
}

void IPC::send_message(const Message& m) {
    if (!m_channel) throw Exception("%s: no channel", "virtual void IPC::send_message(const Message&)");
    const Message::ENC_FORMAT enc = m_channel->get_encoding();
    std::string buffer;
    m.write_string(enc, buffer, false);
    if (enc == Message::ENC_XML) {
        strip_xml_declaration(buffer);
        // Only XML gets the NUL terminator; a compact buffer goes out as it is.
        buffer.push_back('\0');
    }
    m_channel->outgoing_data(buffer.data(), static_cast<unsigned int>(buffer.size()));
}

void IPC::handle_message(const Message&) {}

unsigned int IPC::incoming_data(const char* data, unsigned int len) {
    const void* nul = std::memchr(data, '\0', len);
    if (!nul) return 0;
    // For "<a/>\0<b" with len 7, n is 4 and 5 bytes are consumed; a lone NUL gives n 0, no
    // message, and 1.
    const unsigned int n = static_cast<unsigned int>(static_cast<const char*>(nul) - data);
    if (n > 0) {
        const Message m(std::string(data, n));
        handle_message(m);
    }
    return n + 1;
}
