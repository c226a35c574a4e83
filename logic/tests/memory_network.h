// Clustered line-logic units on an in-memory network, for the cluster tests.
//
// Each `cluster_unit` is a test module whose cluster link is a real `cluster` on a
// `memory_net`: what it sends is queued in the shared `memory_network`, and nothing
// arrives until the test delivers it, one datagram at a time or all, in the order sent,
// with losses it chooses. A broadcast reaches every unit, the sender included (which
// ignores its own packets). Time is the network's clock in milliseconds, which is also
// each module's steady clock; tick() runs the link's timers once. The network owns
// nothing: the test owns the units.
#pragma once

#include "logic/cluster.h"
#include "logic/tests/logic_fixture.h"

#include <arpa/inet.h>

#include <deque>
#include <functional>

struct datagram {
    uint32_t from;
    uint32_t to;
    std::vector<unsigned char> bytes;
    double at;  // when it was sent
};

inline uint32_t ip(const char* text) { return inet_addr(text); }
inline const uint32_t kBroadcast = ip("10.77.255.255");

class memory_network {
public:
    double now = 5000;
    std::deque<datagram> queue;
    std::vector<class cluster_unit*> units;
    // Datagrams for which this is true are lost on delivery.
    std::function<bool(const datagram&)> lose = [](const datagram&) { return false; };
    std::vector<datagram> sent;  // everything ever sent, in order

    void deliver_one();
    void deliver_all(int limit = 10000) {
        while (!queue.empty() && limit-- > 0) deliver_one();
    }
    // Advances the clock, ticking every unit every `step` ms and delivering between.
    void run_for(double ms, double step = 100);
    // When the unit last sent anything.
    double last_sent_by(uint32_t from) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->from == from) return it->at;
        return 0;
    }
    // Datagrams sent since `first` with this opcode, from / to (0 = any).
    int count(size_t first, uint32_t opcode, uint32_t from = 0, uint32_t to = 0) const {
        int n = 0;
        for (size_t i = first; i < sent.size(); ++i) {
            const datagram& d = sent[i];
            if (cluster_packet::from_bytes(d.bytes.data()).opcode() == opcode && (!from || d.from == from) &&
                (!to || d.to == to))
                ++n;
        }
        return n;
    }
};

class memory_net : public cluster_net {
public:
    memory_net(memory_network& net, uint32_t own, uint32_t broadcast) : m_net(net), m_own(own), m_bcast(broadcast) {}
    int fd() const override { return -1; }
    uint32_t own_addr() const override { return m_own; }
    uint32_t broadcast_addr() const override { return m_bcast; }
    void send_to(uint32_t addr, const unsigned char* data, size_t length) override {
        datagram d{m_own, addr, std::vector<unsigned char>(data, data + length), m_net.now};
        m_net.sent.push_back(d);
        m_net.queue.push_back(std::move(d));
    }
    long receive(unsigned char*, size_t, uint32_t&) override { return -1; }

private:
    memory_network& m_net;
    uint32_t m_own, m_bcast;
};

class cluster_unit : public test_module {
public:
    cluster_unit(memory_network& net, uint32_t own, uint32_t broadcast = kBroadcast)
        : m_network(net), m_own(own), m_bcast(broadcast) {
        net.units.push_back(this);
        set_steady_clock([this] { return static_cast<long long>(m_network.now); });
    }
    cluster* link = nullptr;
    bool silent = false;  // neither ticks nor hears anything

protected:
    std::unique_ptr<cluster_seam> create_cluster_link(int cluster_id) override {
        auto made = std::make_unique<cluster>(*this, cluster_id, std::make_unique<memory_net>(m_network, m_own, m_bcast),
                                              [this] { return m_network.now; });
        link = made.get();
        return made;
    }

private:
    memory_network& m_network;
    uint32_t m_own, m_bcast;
};

inline void memory_network::deliver_one() {
    datagram d = std::move(queue.front());
    queue.pop_front();
    if (lose(d)) return;
    for (cluster_unit* u : units) {
        if (u->silent || !u->link) continue;
        if (d.to == kBroadcast || d.to == u->link->own_addr()) u->link->handle_datagram(d.bytes.data(), d.bytes.size(), d.from);
    }
}

inline void memory_network::run_for(double ms, double step) {
    const double end = now + ms;
    while (now < end) {
        now += step;
        for (cluster_unit* u : units)
            if (!u->silent) u->tick(0);
        deliver_all();
    }
}
