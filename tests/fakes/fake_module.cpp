// nubra_fake_module: a stand-in for a module program in supervisor tests.
//
//   nubra_fake_module exit       ends at once with status 0
//   nubra_fake_module sleep      never connects; ends on SIGTERM
//   nubra_fake_module stubborn   never connects and ignores SIGTERM
//
// It dies with its parent (the switch under test), so no test leaves one behind.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "exit") == 0) return 0;
    if (std::strcmp(mode, "stubborn") == 0) {
        std::signal(SIGTERM, SIG_IGN);
    } else if (std::strcmp(mode, "sleep") != 0) {
        std::fprintf(stderr, "usage: nubra_fake_module exit|sleep|stubborn\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;  // the parent went before the line above
    for (;;) ::pause();
}
