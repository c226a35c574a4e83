// IPCClient is an endpoint that keeps a copy of the latest message received under each
// name it was told to keep. Only those names are kept: the server relays documents of
// any name from any client, so keeping every name would let one client grow every GUI's
// memory without bound. The client owns the copies and deletes them with itself.
#pragma once

#include "gui/ipc/ipc.h"

#include <map>
#include <set>
#include <string>

class IPCClient : public IPC {
public:
    IPCClient() = default;
    ~IPCClient() override;

    // Replaces the copy held under m's name when that name is kept.
    void handle_message(const Message& m) override;
    // The latest copy of that name, or null. Valid until the next message of that name.
    const Message* last_message(const std::string& name) const;
    void clear_messages();

protected:
    void keep_names(const std::set<std::string>& names) { m_kept = names; }

private:
    std::set<std::string> m_kept;
    std::map<std::string, Message*> m_messages;
};
