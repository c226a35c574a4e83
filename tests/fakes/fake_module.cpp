// nubra_fake_module: a stand-in for a module program in supervisor tests.
//
//   nubra_fake_module exit                ends at once with status 0
//   nubra_fake_module sleep [ready-file]  never connects; ends on SIGTERM
//   nubra_fake_module stubborn [ready]    never connects and ignores SIGTERM
//
// With a ready-file, it appends its pid there once it waits: from then on only what the
// switch handed over is open, nothing of its own start-up. It dies with its parent (the
// switch under test), so no test leaves one behind.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void announce_ready(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string line = std::to_string(::getpid()) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) std::perror(path);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "exit") == 0) return 0;
    if (std::strcmp(mode, "stubborn") == 0) {
        std::signal(SIGTERM, SIG_IGN);
    } else if (std::strcmp(mode, "sleep") != 0) {
        std::fprintf(stderr, "usage: nubra_fake_module exit|sleep|stubborn [ready-file]\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;  // the parent went before the line above
    if (argc > 2) announce_ready(argv[2]);
    for (;;) ::pause();
}
