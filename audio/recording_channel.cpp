#include "audio/recording_channel.h"

#include "messaging/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

int recording_channel::open_file(const std::string& file) {
    // The slot directory is the recorder's alone: never write through a link planted
    // there, and leave the recording readable by others but writable only by us.
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void recording_channel::begin(const std::string& file) {
    audio_channel::begin(file);
    if (has_file() && snd_pcm_start(m_pcm) < 0) fail("Could not start recording");
}

bool recording_channel::is_recording() {
    if (!is_active()) return false;
    if (m_clock() - m_start > kLimitSeconds) end();
    return true;
}

// An overrun or a suspend loses what the device could not keep; the recording goes on.
// A stream prepared anew must be started again; one that resumed is running already.
void recording_channel::recover(int err) {
    g_log << "capture: " << snd_strerror(err) << ", restarting";
    g_log.flush(WARN);
    if (!xrun_recovery(err) || (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0))
        fail("can't get # of frames to read");
}

void recording_channel::process() {
    if (!has_file() || !is_active() || !ready()) return;
    const snd_pcm_sframes_t frames = snd_pcm_avail_update(m_pcm);
    if (frames == -EPIPE || frames == -ESTRPIPE) return recover(static_cast<int>(frames));
    if (frames < 0) fail("can't get # of frames to read");

    std::vector<char> buffer(static_cast<size_t>(frames) * kFrameBytes);
    const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, buffer.data(), static_cast<snd_pcm_uframes_t>(frames));
    if (got == -EAGAIN) return;
    if (got == -EPIPE || got == -ESTRPIPE) return recover(static_cast<int>(got));
    if (got < 0) {
        g_log << "read failed on audio device: " << snd_strerror(static_cast<int>(got));
        g_log.flush(ERROR);
        return;
    }
    if (got == 0) {
        close_file();
        close_pcm();
        return;
    }
    // The limit check may end the recording; what this read brought is then dropped.
    if (!is_recording() || !has_file()) return;
    const char* data = buffer.data();
    size_t left = static_cast<size_t>(got) * kFrameBytes;
    while (left > 0) {
        const ssize_t n = ::write(m_file, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_log << "writing the recording failed: " << std::strerror(errno);
            g_log.flush(ERROR);
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}
