// busprobe: a test-only bus client. It connects to the switch like a module, registers
// under a given address, subscribes, and then obeys command lines on standard input:
//
//   subscribe KEY | unsubscribe KEY
//   info CLASS VALUES...                       publish an info
//   request CLASS TYPE,NUMBER,ROOM VALUES...   send a request to that address
//   raw HEX                                    write raw bytes to the link
//   quit
//
// VALUES are the message's own members after ttl, source and dest, in store order:
// i:N (int), b:0|1 (bool), s:TEXT (string, %XX escapes), n:COUNT (sequence count).
// Every received message is printed with its own print text, then a line "----".
// "READY" is printed once the switch has taken the registration and the subscriptions
// (a request sent to the probe's own address through the switch has come back: the
// switch handles a link's frames in order). "LOST" is printed when the link goes.
#include "base/archive.h"
#include "base/dump_hex.h"
#include "base/except.h"
#include "messaging/catalogue.h"
#include "messaging/connection.h"
#include "messaging/ipc_loop.h"
#include "messaging/logger.h"
#include "messaging/module_main.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

address parse_address(const std::string& text) {
    address a;
    char comma1 = 0, comma2 = 0;
    long type = 0, number = 0, room = -1;
    std::istringstream is(text);
    if (!(is >> type >> comma1 >> number >> comma2 >> room) || comma1 != ',' || comma2 != ',') {
        throw base::except("bad address " + text + " (want TYPE,NUMBER,ROOM)");
    }
    a.type = static_cast<int>(type);
    a.number = static_cast<unsigned>(number);
    a.room = static_cast<int>(room);
    return a;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Writes the values given on a command line into an archive.
void put_values(base::oarchive& ar, std::istream& words) {
    std::string word;
    while (words >> word) {
        if (word.size() < 2 || word[1] != ':') throw base::except("bad value " + word);
        const std::string v = word.substr(2);
        switch (word[0]) {
            case 'i': ar.put_i64(std::strtoll(v.c_str(), nullptr, 10)); break;
            case 'b': ar.put_bool(v == "1" || v == "true"); break;
            case 's': ar.put_string(unescape(v)); break;
            case 'n': ar.begin_sequence(std::strtoull(v.c_str(), nullptr, 10)); break;
            default: throw base::except("bad value " + word);
        }
    }
}

class probe : public component<ipc_loop> {
public:
    using component<ipc_loop>::component;

    void run() override {
        watch(STDIN_FILENO, true, false);
        ipc_loop::run();
    }

    // Sends the request that tells when the switch has handled everything sent so far.
    void send_barrier() {
        msg_log_level barrier;
        barrier.source = own_address();
        barrier.dest = own_address();
        barrier.level = g_log.threshold();
        transmit(switch_link(), &barrier);
    }

    // Everything that arrives over the link is printed, nothing is handled.
    bool deliver(connection* from, message* m) override {
        if (from == nullptr) return ipc_loop::deliver(from, m);
        if (!m_ready && m->source == own_address() && dynamic_cast<msg_log_level*>(m) != nullptr) {
            m_ready = true;
            std::cout << "READY" << std::endl;
            return true;
        }
        std::ostringstream text;
        m->print(text);
        std::cout << text.str() << "----" << std::endl;
        return true;
    }

    void on_fd_ready(int fd) override {
        if (fd != STDIN_FILENO) return;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            watch(fd, false, false);  // input closed: keep listening until the link goes
            return;
        }
        m_input.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = m_input.find('\n')) != std::string::npos) {
            const std::string line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            try {
                command(line);
            } catch (const std::exception& e) {
                std::cout << "ERROR " << e.what() << std::endl;
            }
        }
    }

private:
    // The probe's only link, whatever room it registered in.
    connection* switch_link() {
        connection* c = first_connection();
        if (c == nullptr) throw base::except("no link to the switch");
        return c;
    }

    void command(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb)) return;
        if (verb == "quit") {
            stop();
        } else if (verb == "subscribe" || verb == "unsubscribe") {
            std::string key;
            words >> key;
            subscribe(key, verb == "subscribe");
        } else if (verb == "info" || verb == "request") {
            send_built(verb == "request", words);
        } else if (verb == "raw") {
            std::string rest;
            std::getline(words, rest);
            switch_link()->stream().send(base::bytes_of_hex(rest));
        } else {
            throw base::except("unknown command " + verb);
        }
    }

    void send_built(bool is_request, std::istream& words) {
        std::string class_name;
        words >> class_name;
        address dest;
        if (is_request) {
            std::string where;
            words >> where;
            dest = parse_address(where);
        }
        std::ostringstream bytes;
        base::oarchive_def ar(bytes);
        ar.put_string(class_name);
        ar.put_u64(4);
        own_address().store(ar);
        if (is_request) dest.store(ar);
        put_values(ar, words);
        std::unique_ptr<message> m(decode_message(bytes.str()));
        if (auto* request = dynamic_cast<msg_request*>(m.get())) {
            m.release();
            send_request(request, dest);
        } else if (auto* info = dynamic_cast<msg_info*>(m.get())) {
            m.release();
            send_info(info);
        } else {
            throw base::except(class_name + " is neither a request nor an info");
        }
    }

    std::string m_input;
    bool m_ready = false;
};

}  // namespace

int module_main(int argc, char** argv) {
    module_options options;
    if (const char* env = std::getenv("PORT")) options.port = env;
    std::string host;
    address own(MODULE_DEBUG, 0, -1);
    std::vector<std::string> keys;
    int opt;
    while ((opt = getopt(argc, argv, "p:h:a:s:")) != -1) {
        switch (opt) {
            case 'p': options.port = optarg; break;
            case 'h': host = optarg; break;
            case 'a': own = parse_address(optarg); break;
            case 's': keys.push_back(optarg); break;
            default: return 2;
        }
    }
    g_log.set_name("busprobe " + own.to_string());
    probe p(own);
    try {
        p.connect(options.port, host, address(MODULE_SWITCH, 0, -1));
        for (const std::string& key : keys) p.subscribe(key);
        p.send_barrier();
        p.run();
    } catch (const std::exception& e) {
        std::cout << "LOST" << std::endl;
        std::cerr << "busprobe: " << e.what() << std::endl;
    }
    return 0;
}
