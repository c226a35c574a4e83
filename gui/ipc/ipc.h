// IPC is an endpoint of the GUI's link to the XML server: it owns one byte channel, encodes
// each outgoing Message for it, cuts the bytes that arrive into frames and hands each
// decoded Message to its virtual handle_message. IPCDataChannel is the byte channel's
// interface; the endpoint owns its channel and deletes it when it is replaced or when the
// endpoint goes. Everything runs on the GUI thread.
//
// Framing (both ways): the XML text of one message without XML declaration, then one NUL
// byte. XML text holds no NUL, so the first NUL ends the frame; a lone NUL is an empty
// frame and carries no message.
//
//   <resync/>            3c 72 65 73 79 6e 63 2f 3e 00
#pragma once

#include "gui/ipc/message.h"

class IPC;

class IPCDataChannel {
public:
    IPCDataChannel() = default;
    virtual ~IPCDataChannel();
    IPCDataChannel(const IPCDataChannel&) = delete;
    IPCDataChannel& operator=(const IPCDataChannel&) = delete;

    virtual void outgoing_data(const char* data, unsigned int len) = 0;
    virtual Message::ENC_FORMAT get_encoding() = 0;

    // The owner's lock() and unlock(), around each send and each receive pass.
    void lock_owner();
    void unlock_owner();

    IPC* owner() const { return m_owner; }

private:
    friend class IPC;
    IPC* m_owner = nullptr;
};

class IPC {
public:
    IPC() = default;
    virtual ~IPC();
    IPC(const IPC&) = delete;
    IPC& operator=(const IPC&) = delete;

    // Takes the channel, deleting the one before.
    void set_channel(IPCDataChannel* channel);
    IPCDataChannel* get_channel() const { return m_channel; }

    // Encodes m for the channel and hands it over; the channel's Exception reaches the caller.
    virtual void send_message(const Message& m);
    virtual void lock() {}
    virtual void unlock() {}
    virtual void handle_message(const Message& m);

    // Consumes at most one frame from the start of data: the bytes consumed, 0 when data
    // holds no complete frame.
    unsigned int incoming_data(const char* data, unsigned int len);

private:
    IPCDataChannel* m_channel = nullptr;
};
