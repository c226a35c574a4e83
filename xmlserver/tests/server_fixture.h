// A webrin module on a loopback port, with its bus output captured, and XML clients
// that speak to it over real TCP connections. Everything runs in the test's thread: the
// fixture drives the server loop pass by pass while the clients collect what arrives.
#pragma once

#include "messaging/catalogue.h"
#include "xmlserver/module.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the test expects to see: documents as they arrive, the NUL removed.
using frames = std::vector<std::string>;

// A module that keeps a copy of every message it sends instead of routing it.
class test_module : public module {
public:
    test_module();
    bool send(message* m) override;

    // Copies of what was sent, log lines left out.
    std::vector<std::unique_ptr<message>> bus;
    std::vector<std::string> log_lines;
    bool capture = true;
};

// One client connection, optionally from another loopback address.
class xml_client {
public:
    xml_client(int port, const char* from = nullptr);
    ~xml_client();

    void send(const std::string& document);  // the document and its NUL
    void send_raw(const std::string& bytes);
    // Reads what has arrived; true when anything did.
    bool take();
    // The complete frames received since the last call.
    frames received();
    bool hung_up() const { return m_hung_up; }
    void close();
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    // Sends nothing more (the peer reads the end of the stream) but goes on reading.
    void shut_down_sending();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_partial;
    frames m_frames;
    bool m_hung_up = false;
};

class webrin_test : public ::testing::Test {
protected:
    static constexpr time_t kNow = 1000000;

    void SetUp() override;
    void TearDown() override;

    // Clients belong to the fixture and live until the test ends or drop_clients().
    xml_client& connect(const char* from = nullptr);
    // A client logged in from 127.0.0.1 with its login frames already taken.
    xml_client& logged_in(const std::string& username = "console", const std::string& id = "console");
    // Serves until nothing has arrived at any of the clients for a few passes.
    void settle();
    // Serves until done() holds, or a minute has passed (a hang); gives done().
    bool serve_until(const std::function<bool()>& done);
    // Sends a document, serves, and gives what the sender received.
    frames exchange(xml_client& c, const std::string& document);
    // The bus messages sent so far, described; the capture is emptied.
    std::vector<std::string> bus();

    std::unique_ptr<test_module> server;
    void drop_clients() { clients.clear(); }
    std::vector<std::unique_ptr<xml_client>> clients;
    std::string dir;
    time_t now = kNow;
};

// A message in one line, with the members that webrin sets.
std::string describe(const message& m);
