// Server sockets of the foundation library: a listening TCP socket, the clients it
// accepts, and the pass that serves them together with a periodic timer and external
// descriptors that the program adds. The pass runs on its own (run, run_once) or as part
// of another loop's pass over the same poll_set (prepare, serve, finish_pass): webrin
// serves its clients inside its bus loop that way.
//
// Ownership: a `client_list` owns its clients. A client is deleted only by the loop, at
// the end of the pass in which it failed, after its process_close() ran exactly once.
// Wherever a failure is found (end of stream, a socket error, a frame over the limit, a
// full send queue, an exception out of a frame handler) the client is only marked
// closed; marked clients take no more input and silently drop further output. Clients
// still connected when the list is destroyed are deleted without process_close(): the
// program is ending and the objects that a notice would reach are going too.
//
// Sends never block: bytes wait in the client's bounded `buffer` and leave when poll()
// finds the socket writable. Input can be held: the loop then neither reads the socket
// nor hands on frames already received, so a client the program wants to slow down
// costs nothing while its bytes wait. A held client is watched only for its peer's
// hang-up (a close, a reset, or a shutdown of its sending side); then it is closed at
// once and what it sent is never handed on. One thread; everything runs inside the loop.
#pragma once

#include "base/interval.h"
#include "base/poll_set.h"
#include "base/rate_limit.h"
#include "base/socket.h"

#include <cstddef>
#include <exception>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace base {

// Bytes waiting for a socket, at most `limit` of them.
class buffer {
public:
    explicit buffer(size_t limit) : m_limit(limit) {}

    // Appends the bytes; false, appending nothing, when the queue would pass its limit.
    bool append(const char* data, size_t size);
    // Writes what the socket takes now and keeps exactly the rest. Raises on socket errors.
    void sync(socket_stream& socket);
    size_t pending() const { return m_data.size() - m_sent; }
    size_t limit() const { return m_limit; }

private:
    std::string m_data;
    size_t m_sent = 0;  // bytes at the front of m_data already written
    size_t m_limit;
};

// One accepted connection. The loop reads it when readable and hands the bytes to
// received(); a derived class gives them meaning (see `client_terminated`).
class client_socket {
public:
    // Room for a whole replay at the largest document sizes a server sends, yet a bound
    // on what a client that never reads can cost.
    static constexpr size_t kSendLimit = 4 * 1024 * 1024;

    explicit client_socket(size_t read_size = 4096, size_t send_limit = kSendLimit);
    virtual ~client_socket();
    client_socket(const client_socket&) = delete;
    client_socket& operator=(const client_socket&) = delete;

    socket_stream& stream() { return m_stream; }
    int fd() const { return m_stream.fd(); }
    // The peer as dotted IPv4 text ("127.0.0.1"); empty when unknown.
    std::string peer_address() const { return m_stream.peer_address(); }

    // The connection was accepted.
    virtual void process_connect() {}
    // The connection ended; called once, just before the loop deletes the client.
    virtual void process_close(std::exception& error) { (void)error; }

    // Queues bytes. A queue that would overflow closes the client and raises; a closed
    // client drops the bytes silently.
    void queue(const char* data, size_t size);
    // Writes out what the socket takes now. A socket error closes the client and raises.
    void sync();
    bool wants_write() const { return !m_closed && m_out.pending() != 0; }
    size_t pending_send() const { return m_out.pending(); }

    // Marks the client for the end of this pass; the first reason given is kept.
    void close(const std::string& reason);
    bool closed() const { return m_closed; }
    const std::string& close_reason() const { return m_close_reason; }

    // Holds input from now on (also between two frames of one read), or releases it:
    // frames already received then go on in the next pass, the rest is read as before.
    // A held client whose peer hangs up is closed unread.
    void hold_input(bool hold);
    bool input_held() const { return m_held; }
    // Released, with frames received before the hold perhaps still to hand on.
    bool input_released() const { return m_released; }

    // Hands on what was held back, then reads what the socket holds (a bounded amount a
    // pass) and hands it to received(); stops when input is held. Raises at end of
    // stream, on errors and when received() raises. Called by the loop.
    void read_ready();

protected:
    virtual void received(const char* data, size_t size) = 0;
    // Input was released: hand on what was received but held back.
    virtual void resume_input() {}

private:
    socket_stream m_stream;
    buffer m_out;
    size_t m_read_size;
    bool m_closed = false;
    bool m_held = false;
    bool m_released = false;
    std::string m_close_reason;
};

// A client whose frames end in a terminator (for webrin one NUL byte). Each frame,
// the empty one included, reaches rx_message() without its terminator; the bytes are
// followed by a NUL in memory, so a frame may be read as a C string. A frame longer than
// the frame limit closes the client: it is never collected past that size. Frames that
// arrive while input is held wait (at most one pass's reads of them) until release.
//
//   bytes on the wire    3c 61 2f 3e 00 00 3c 62 2f 3e 00
//   rx_message calls     "<a/>" (4), "" (0), "<b/>" (4)
class client_terminated : public client_socket {
public:
    static constexpr size_t kFrameLimit = 64 * 1024;

    explicit client_terminated(std::string terminator, size_t read_size = 4096,
                               size_t frame_limit = kFrameLimit, size_t send_limit = kSendLimit);

    // Queues the text followed by the terminator (see queue()).
    void tx_message(const char* data, size_t size);
    void tx_message(const std::string& text) { tx_message(text.data(), text.size()); }

    // One received frame; the data may be changed by the callee.
    virtual void rx_message(char* data, int length) = 0;

protected:
    void received(const char* data, size_t size) override;
    void resume_input() override;

private:
    // Hands on the complete frames collected, unless input is held.
    void deliver();

    std::string m_terminator;
    std::string m_in;
    size_t m_scanned = 0;  // bytes of m_in known to hold no terminator start
    size_t m_frame_limit;
};

// Descriptors that the loop watches for the program besides its own sockets.
class socket_select_set {
public:
    virtual ~socket_select_set() = default;

    // Watches fd with this interest, replacing an earlier one; false for a negative fd.
    bool add_external(int fd, bool read, bool write, bool except = false);
    void remove_external(int fd);
    bool is_external(int fd) const { return m_external.count(fd) != 0; }
    // The interest of a watched descriptor (for tests and the program's own checks).
    bool wants_read(int fd) const;
    bool wants_write(int fd) const;
    // Forgets every external descriptor.
    virtual void clear() { m_external.clear(); }

protected:
    struct interest {
        bool read;
        bool write;
        bool except;
    };
    std::map<int, interest> m_external;
};

// The clients, the timer and the pass. A pass: fill the set, wait until the next timer
// expiry at the latest, accept (process_read), read and write the clients, call
// ext_activity() for ready external descriptors, delete the clients that closed, run the
// timer when due, then end_of_pass(). An exception out of ext_activity(), process_timer()
// or end_of_pass() ends run(); one out of a client's handlers closes only that client.
// A client or external descriptor found closed under the list is closed or forgotten.
class client_list : public socket_select_set {
public:
    client_list() = default;
    ~client_list() override;

    // process_timer() runs about every period while the loop runs.
    void set_timer(const interval& period);
    // Passes until stop() is called or an exception leaves a pass.
    void run();
    void stop() { m_running = false; }
    // One pass waiting at most max_wait (less when the timer is due sooner).
    void run_once(const interval& max_wait);

    // The pass in three steps, for a loop that waits on one set for several owners:
    // prepare adds the list's descriptors and gives the wait in milliseconds (at most
    // max_wait_ms); serve handles what the wait found; finish_pass reaps, runs the timer
    // and end_of_pass().
    int prepare(poll_set& set, int max_wait_ms);
    void serve(const poll_set& set);
    void finish_pass();

    // Appends every client that has not closed, in the order they were accepted.
    void list_clients(std::vector<client_socket*>& out) const;
    // Takes ownership of a connected client and calls its process_connect().
    void add_client(client_socket* c);
    size_t client_count() const { return m_clients.size(); }

    virtual void process_timer() {}
    // A watched external descriptor is ready.
    virtual void ext_activity(int fd, bool readable, bool writable) {
        (void)fd, (void)readable, (void)writable;
    }
    // Work deferred to one known point: the end of every pass.
    virtual void end_of_pass() {}

protected:
    // The list's own descriptor (a listening socket), -1 for none; process_read() runs
    // when it is readable.
    virtual int own_fd() const { return -1; }
    virtual void process_read() {}

private:
    void reap_closed();
    void run_timer();

    std::list<client_socket*> m_clients;
    std::vector<client_socket*> m_served;  // the clients in this pass's set
    poll_set m_set;
    bool m_running = false;
    bool m_timer_set = false;
    interval m_period;
    interval m_next_timer;
};

// A listening TCP socket (backlog 16, SO_REUSEADDR, close-on-exec) whose accepted
// connections become clients made by new_client(). A connection that arrives when the
// process has no descriptor left is accepted on a descriptor kept in reserve and closed,
// since a connection left waiting keeps the listener readable and the loop would spin.
// The last kReserve descriptors are kept for peers that may_use_reserve() names: a
// connection from any other peer that arrives when fewer are left is closed at once,
// so that strangers' idle connections cannot lock the program's own clients out.
// Both refusals are reported on standard error, at most once a second each.
class server_socket : public client_list {
public:
    static constexpr long kReserve = 64;

    explicit server_socket(const socket_address& where);
    ~server_socket() override;

    // The port actually bound (useful after binding port 0).
    int port() const;

protected:
    // A new client object for an accepted connection; the list owns it.
    virtual client_socket* new_client() = 0;
    // Whether a peer (dotted text) may have the last kReserve descriptors.
    virtual bool may_use_reserve(const std::string& peer) const {
        (void)peer;
        return false;
    }
    int own_fd() const override { return m_listener.fd(); }
    void process_read() override;

private:
    // Out of descriptors: accepts the next connection on the reserve and closes it.
    bool turn_away();
    void report(const std::string& kind, const std::string& line);

    socket_stream m_listener;
    int m_reserve = -1;
    rate_limit m_limit;
};

// How many more descriptors the process may open now (its soft limit less those open);
// -1 when there is no limit or it cannot be told.
long descriptors_left();

}  // namespace base
