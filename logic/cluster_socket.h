// The datagram side of the cluster link.
//
// `cluster_net` is what the link needs of the network: a descriptor for the loop, the
// unit's own and broadcast addresses, and one datagram sent or read at a time. Addresses
// are IPv4 addresses as they sit in memory (network byte order). `cluster_socket` is the
// real one: a UDP socket on port 9999 with the addresses of "eth0"; tests put an
// in-memory network in its place. The cluster link owns its net and deletes it.
#pragma once

#include <cstddef>
#include <cstdint>

class cluster_net {
public:
    virtual ~cluster_net() = default;

    // The descriptor to watch for reading; -1 when there is none.
    virtual int fd() const = 0;
    // 0 when unknown.
    virtual uint32_t own_addr() const = 0;
    virtual uint32_t broadcast_addr() const = 0;
    virtual void send_to(uint32_t addr, const unsigned char* data, size_t length) = 0;
    // Reads one datagram: its whole length, which may exceed `capacity` (the rest is then
    // lost), or -1 when none could be read; `from` is its sender.
    virtual long receive(unsigned char* buffer, size_t capacity, uint32_t& from) = 0;
};

class cluster_socket : public cluster_net {
public:
    static constexpr uint16_t kPort = 9999;

    // Opens and binds the socket and reads the addresses of "eth0". Each failure prints
    // its text with perror and set-up goes on with what it has (-1, or addresses of 0).
    cluster_socket();
    ~cluster_socket() override;
    cluster_socket(const cluster_socket&) = delete;
    cluster_socket& operator=(const cluster_socket&) = delete;

    int fd() const override { return m_sock; }
    uint32_t own_addr() const override { return m_own_addr; }
    uint32_t broadcast_addr() const override { return m_broadcast_addr; }
    void send_to(uint32_t addr, const unsigned char* data, size_t length) override;
    long receive(unsigned char* buffer, size_t capacity, uint32_t& from) override;

private:
    void read_interface();

    int m_sock = -1;
    uint32_t m_own_addr = 0;
    uint32_t m_broadcast_addr = 0;
};
