/* Test-only LD_PRELOAD shim: a parallel port where there is none. ioctl() on a descriptor
 * of /dev/parport0 succeeds for the set-up requests and appends every PPWDATA byte to the
 * file named by $NUBRA_LAMP_LOG as one line of two hex digits; every other ioctl goes to
 * the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is_parport(int fd) {
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    return strcmp(target, "/dev/parport0") == 0;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (is_parport(fd)) {
        if (request == PPWDATA) {
            const char* path = getenv("NUBRA_LAMP_LOG");
            FILE* out = path ? fopen(path, "a") : NULL;
            if (out) {
                fprintf(out, "%02x\n", *(unsigned char*)arg);
                fclose(out);
            }
        }
        if (request == PPWDATA || request == PPEXCL || request == PPCLAIM || request == PPDATADIR) return 0;
    }
    int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}
