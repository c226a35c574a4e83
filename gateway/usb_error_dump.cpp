/*
 * Collects system state into one log through a fixed run of shell commands, copies it to the card,
 * then trims older copies and flushes to disk. The prune step scans the directory, sorts newest
 * first and removes everything past the kept count.
 */
#include "gateway/usb_error_dump.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kDumpDir = "/mnt/cf/usberror";

void run(const char* command) {
    // The exit status is discarded, so a failing command never stops the ones after it.
    const int ignored = std::system(command);
    (void)ignored;
}

}  // namespace

void dump_usb_error() {
    static const char* const commands[] = {
        "date > /tmp/usberror.log",
        "echo '### ps' >> /tmp/usberror.log",
        "ps -eLo tid,class,rtprio,%cpu,%mem,rss,stat,wchan:32,stime,time,cmd >> /tmp/usberror.log",
        "echo '### dmesg' >> /tmp/usberror.log",
        "dmesg >> /tmp/usberror.log",
        "echo '### logread' >> /tmp/usberror.log",
        "logread >> /tmp/usberror.log",
        "echo '### usb devices' >> /tmp/usberror.log",
        "cat /sys/kernel/debug/usb/devices >> /tmp/usberror.log",
        "echo '### lsmod' >> /tmp/usberror.log",
        "lsmod >> /tmp/usberror.log",
        "mkdir -p /mnt/cf/usberror",
        "cp /tmp/usberror.log /mnt/cf/usberror/`date +%m%d%H%M.%S`",
    };
    for (const char* command : commands) run(command);
    // Pruning runs after the copy so the new dump is among those kept; sync follows so the copy
    // and removals reach the card.
    prune_dumps(kDumpDir);
    run("sync");
}

void prune_dumps(const std::string& dir, size_t keep) {
    std::vector<std::pair<fs::file_time_type, fs::path>> dumps;
    std::error_code ec;
    // An unreadable directory or iteration error ends the scan, leaving fewer entries and so fewer
    // removals.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code item;
        if (!it->is_regular_file(item)) continue;
        const fs::file_time_type when = it->last_write_time(item);
        // Entries whose time cannot be read are never collected, so never removed.
        if (!item) dumps.emplace_back(when, it->path());
    }
    if (dumps.size() <= keep) return;
    // Pairs compare time, then path, descending: with keep 8 and 10 files, the two oldest go.
    std::sort(dumps.begin(), dumps.end(), [](const auto& a, const auto& b) { return a > b; });
    for (size_t i = keep; i < dumps.size(); ++i) fs::remove(dumps[i].second, ec);
}
