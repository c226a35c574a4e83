/*
 * Each kept-name message replaces and deletes the copy before it, so a pointer from last_message
 * dangles once a newer one arrives.
 */
#include "gui/ipc/ipc_client.h"

IPCClient::~IPCClient() { clear_messages(); }

void IPCClient::handle_message(const Message& m) {
    if (m_kept.count(m.name) == 0) return;
    // A first arrival makes a null entry, which the delete leaves alone.
    Message*& held = m_messages[m.name];
    delete held;
    held = new Message(m);
}

const Message* IPCClient::last_message(const std::string& name) const {
    const auto at = m_messages.find(name);
    return at == m_messages.end() ? nullptr : at->second;
}

void IPCClient::clear_messages() {
    for (auto& entry : m_messages) delete entry.second;
    m_messages.clear();
}
