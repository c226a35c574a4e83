// The line-logic module (tarvik).
//
// `module` owns the 12 lines and the system status, and is the only publisher of
// msg_logic_line_status and msg_logic_system_status: it is itself the system status it
// publishes (it derives from msg_logic_system_status) and the daemon's loop (it derives
// from component<ipc_loop>). It reads its configuration from the environment at start-up,
// turns hardware reports, audio statuses, line commands, flags, global states and DIP
// switches into line states, hands out the audio module's playback channels to the
// auto attendant and keeps the next-line mark. It also keeps since when each surface has
// said it is offline: a call on the handset of a surface that has stayed offline for
// kSurfaceGoneMs is open to any device's drop or hold. That count starts again at the
// gateway's own resync, since a gateway away makes every surface look gone.
//
// A restarted module must not tell the hardware anything about a call it has not seen yet:
// without clustering each line waits (up to kFirstReportWaitMs) for its first hardware
// report, which places a call found off hook, before the line is published at all. A line
// whose report comes only after the wait (it then stands idle) is placed by that report
// just the same, unless a command has moved it meanwhile.
//
// module_main builds one module and destroys it when the loop ends; the module owns its
// lines and the cluster link, and is the link's host (the narrow cluster_host side of the
// seam). Everything runs on the loop's one thread.
#pragma once

#include "logic/cluster_seam.h"
#include "logic/line_state.h"
#include "messaging/catalogue.h"
#include "messaging/ipc_loop.h"

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class module : public component<ipc_loop>, public msg_logic_system_status, public cluster_host {
public:
    static constexpr int kLines = 12;
    static constexpr int kPeriodMs = 500;
    // How long start-up waits for a line's first hardware report before it starts the
    // line idle (a unit without a gateway still shows its lines).
    static constexpr int kFirstReportWaitMs = 2000;
    // The DIP switch that drops a call once its far end hangs up (no loop current).
    static constexpr int kFarEndDisconnectSwitch = 3;
    // How long a surface's offline status must stand before a call on its handset is open
    // to every device: longer than the control module's probe period plus a reply time-out,
    // so that a restarted control module's first round, a missed reply or a first poll lost
    // at start-up does not count as the surface gone.
    static constexpr long long kSurfaceGoneMs = 8000;

    explicit module(const address& own);
    ~module() override;

    // Start-up (environment, lines, subscriptions, resync, status), then the loop.
    void run() override;
    // Start-up alone, for run() and for tests that drive the handlers.
    void start();

    using component<ipc_loop>::handle;
    void handle(msg_switch_resync& m) override;
    void handle(msg_usb_line_status& m) override;
    void handle(msg_usb_dipswitch& m) override;
    void handle(msg_audio_status& m) override;
    void handle(msg_control_change_line_state& m) override;
    void handle(msg_control_change_line_flags& m) override;
    void handle(msg_control_change_global_state& m) override;
    void handle(msg_control_surface_status& m) override;
    void tick(time_t now) override;
    void on_fd_ready(int fd) override;

    virtual void publish_system_status(bool with_lines);

    // Starts idle, and publishes, every line still without a hardware report once the
    // wait for first reports is over; runs on every tick.
    void settle_unreported_lines();

    // Auto-attendant channels (aa_channels.cpp).
    int allocate_aa_channel(line_state& line);
    // Erases the line's own channel entry; the channel it held, or -1.
    int release_aa_channel(const line_state& line);
    void send_audio_control(int channel, bool start);
    // Whether a message may be playing that no line here owns: no audio status has come
    // yet while the wait for first reports lasts, or the last one shows a busy channel
    // without an entry (a message an earlier run started).
    bool may_play_unowned_message() const;
    // Returns to hold every line on the auto attendant without a channel of its own: the
    // hardware found it there, and nothing else would ever end it.
    void end_unowned_attendant_calls();
    // Once no line on the auto attendant is without a channel of its own, stops each
    // channel that the last audio status shows busy without an entry: a call found there
    // has left, and what played to it plays to nobody. Before any audio status the stops
    // are owed to the first one.
    void stop_unowned_messages();

    // Next line (next_line.cpp).
    std::set<int> utility_lines() const;
    int select_next_line() const;
    void mark_next_line();

    // The line with that number, or null for any other value (selectors, negative numbers).
    line_state* line_at(int line_id) const {
        return line_id >= 0 && static_cast<size_t>(line_id) < m_lines.size() ? m_lines[line_id].get() : nullptr;
    }
    const std::vector<std::unique_ptr<line_state>>& all_lines() const { return m_lines; }

    // Whether "all lines" (255) or "all unlocked lines" (254) takes the line: installed
    // (or still waiting to be placed), not a mode 3 line (mode 4 lines take part), not a
    // utility line, and for 254 not locked.
    bool selector_takes(const line_state& line, int selector) const;

    // Helpers over all lines (commands.cpp).
    void drop_handset_lines(int device);
    void drop_air_lines(int hybrid);  // -1: every hybrid
    int count_air_lines(int hybrid) const;
    // Clears priority_override on every line but `keep`, publishing each line it clears.
    void clear_priority_overrides(const line_state& keep);
    // Recounts the installed lines and publishes the system status when the count moved.
    void recount_lines();

    // Cluster seam: what the lines ask of the link.
    void request_lock(int line_id, int kind);
    void report_shared_line(int line_id, bool keep, int state);
    bool has_cluster_link() const { return m_cluster_link != nullptr; }

    // Cluster seam: what the link asks of the line logic.
    void notify_shared_line(int line_id, int event, int state) override;
    bool is_shared_line(int line_id) const override;
    void give_up_shared_line(int line_id) override;
    void publish_peers(const std::vector<int>& peers) override;

    // Whether the surface with that mask has said it is offline for kSurfaceGoneMs with no
    // online status since (not before it said anything): a call on its handset is then open
    // to a drop or a hold from anywhere.
    bool surface_offline(int mask) const;

    bool dip_switch(int index) const { return m_dip_switches[index] != 0; }
    // Whether a report has set the switch yet: a restarted module knows none until the
    // gateway reports them, and it reports them after the lines.
    bool dip_switch_known(int index) const { return m_dip_known[index]; }
    // Stores a switch without republishing anything (the handler adds the resync).
    void set_dip_switch(int index, bool on) {
        m_dip_switches[index] = on ? 1 : 0;
        m_dip_known[index] = true;
    }
    const msg_audio_status& last_audio_status() const { return m_last_audio_status; }
    const std::map<int, line_state*>& aa_channels() const { return m_aa_channels; }
    time_t now() const { return m_now(); }
    // For tests: the clock that stamps transition times.
    void set_time_source(std::function<time_t()> clock) { m_now = std::move(clock); }
    // The steady clock in milliseconds: it times the wait for first reports, how long a
    // surface has been offline and the republishing of peers' claims.
    long long steady_ms() const { return m_steady_ms(); }
    // For tests: the steady clock.
    void set_steady_clock(std::function<long long()> clock) { m_steady_ms = std::move(clock); }

protected:
    // Where the cluster link comes from; tests put their own in its place.
    virtual std::unique_ptr<cluster_seam> create_cluster_link(int cluster_id);
    // Shortens the loop's wait so that the wait for first reports ends on time, not up
    // to a period later.
    int add_descriptors(base::poll_set& set, int max_wait_ms) override;

private:
    bool owns_a_channel(const line_state& line) const;
    // At the gateway's return: while it was away the control module reached no surface, so
    // each surface offline now counts from this moment, and a call already open closes
    // again until kSurfaceGoneMs later.
    void restart_offline_counts();

    std::vector<std::unique_ptr<line_state>> m_lines;
    msg_audio_status m_last_audio_status;
    bool m_audio_status_seen = false;
    std::map<int, line_state*> m_aa_channels;
    // Channels sent a stop that the audio status still shows busy: one stop is enough.
    std::set<int> m_stops_sent;
    // The last call found on the auto attendant left it before any audio status came.
    bool m_stops_owed = false;
    // By surface mask: the steady time of the first offline status since the surface was
    // last online (or since its first status), none while it is online; no entry before
    // its first status.
    std::map<int, std::optional<long long>> m_offline_since;
    std::array<unsigned char, 8> m_dip_switches{};
    std::array<bool, 8> m_dip_known{};
    std::unique_ptr<cluster_seam> m_cluster_link;
    std::function<time_t()> m_now;
    std::function<long long()> m_steady_ms;
    // When the wait for first reports ends; none once it has (or with clustering).
    std::optional<long long> m_report_deadline;
    bool m_report_wait_over = false;
};
