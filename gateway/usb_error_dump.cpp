#include "gateway/usb_error_dump.h"

#include <cstdlib>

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
        "sync",
    };
    for (const char* command : commands) {
        const int ignored = std::system(command);
        (void)ignored;
    }
}
