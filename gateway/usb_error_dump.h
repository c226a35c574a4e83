// The diagnostic dump written before the gateway ends on a device error: the date, the
// processes and threads, the kernel and system logs, the USB devices and the loaded
// modules, in /tmp/usberror.log (rewritten every time) and a copy under /mnt/cf/usberror
// named by month, day, hour, minute and seconds ("12141830.05"). Commands that a machine
// lacks simply add nothing; their results are ignored.
#pragma once

// Runs the dump's shell commands one after the other through system().
void dump_usb_error();
