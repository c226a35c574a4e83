// The diagnostic dump written before the gateway ends on a device error: the date, the
// processes and threads, the kernel and system logs, the USB devices and the loaded
// modules, in /tmp/usberror.log (rewritten every time) and a copy under /mnt/cf/usberror
// named by month, day, hour, minute and seconds ("12141830.05"). Commands that a machine
// lacks simply add nothing; their results are ignored.
//
// The copies live on the unit's flash card, which a device that keeps failing would fill:
// only the newest kKeptDumps copies stay.
#pragma once

#include <cstddef>
#include <string>

// The copies kept under /mnt/cf/usberror.
constexpr size_t kKeptDumps = 8;

// Runs the dump's shell commands one after the other through system(), and prunes the
// copies.
void dump_usb_error();

// Keeps the `keep` newest files of dir by modification time and removes the others. The
// names carry no year, so their order says nothing across a new year; equal times keep
// the greater name. Anything but a regular file is left alone; failures are ignored.
void prune_dumps(const std::string& dir, size_t keep = kKeptDumps);
