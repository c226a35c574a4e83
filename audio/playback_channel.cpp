#include "audio/playback_channel.h"

#include "messaging/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int playback_channel::open_file(const std::string& file) {
    m_pos = 0;
    m_frames_left = 0;
    m_last_period = false;
    m_written = 0;
    m_draining = false;
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

void playback_channel::close_pcm() {
    m_draining = false;
    audio_channel::close_pcm();
}

ssize_t playback_channel::read_period() {
    size_t got = 0;
    while (got < m_period.size()) {
        const ssize_t n = ::read(m_file, m_period.data() + got, m_period.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return got > 0 ? static_cast<ssize_t>(got) : n;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

void playback_channel::process() {
    if (!is_active() || !ready()) return;
    if (m_draining) {
        if (drained()) close_pcm();
        return;
    }
    if (!has_file()) return;
    if (m_frames_left == 0 && !next_period()) return finish_file();
    write_frames();
    // Drain as soon as the last frames are queued: a stream left short of its start
    // threshold with less room than a period would never report ready again.
    if (m_frames_left == 0 && m_last_period) finish_file();
}

bool playback_channel::next_period() {
    const ssize_t bytes = read_period();
    if (bytes <= 0) return false;
    // A short period is the end of the file.
    m_last_period = static_cast<size_t>(bytes) < m_period.size();
    m_frames_left = static_cast<snd_pcm_uframes_t>(bytes) / kFrameBytes;
    m_pos = 0;
    return m_frames_left > 0;
}

void playback_channel::finish_file() {
    close_file();
    start_drain();
}

void playback_channel::write_frames() {
    const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, m_period.data() + m_pos * kFrameBytes, m_frames_left);
    if (n == -EAGAIN) return;
    if (n < 0) {
        if (!xrun_recovery(static_cast<int>(n))) fail(std::string("write error: ") + snd_strerror(static_cast<int>(n)));
        // The same frames go out at the next ready event.
        g_log << "skipping";
        g_log.flush(WARN);
        return;
    }
    m_written += n;
    m_pos += static_cast<size_t>(n);
    m_frames_left -= static_cast<snd_pcm_uframes_t>(n);
}

void playback_channel::start_drain() {
    snd_pcm_state_t state = snd_pcm_state(m_pcm);
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
    const bool queued = avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < m_buffer_size;
    if (!queued || (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING)) {
        close_pcm();  // nothing left to hear
        return;
    }
    // A file shorter than the start threshold never started the stream.
    if (state == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0) {
        close_pcm();
        return;
    }
    // Wake only once the buffer has run empty, not at every period of the drain.
    if (snd_pcm_sw_params_set_avail_min(m_pcm, m_sw, m_buffer_size) < 0 || snd_pcm_sw_params(m_pcm, m_sw) < 0) {
        g_log << "could not raise avail min for the drain";
        g_log.flush(WARN);
    }
    const int err = snd_pcm_drain(m_pcm);
    if (err == -EAGAIN) {
        m_draining = true;
    } else {
        close_pcm();
    }
}

long long playback_channel::position() {
    snd_pcm_sframes_t delay = 0;
    // A stream in an error state has no delay to give; what was written still counts.
    if (snd_pcm_delay(m_pcm, &delay) < 0) delay = 0;
    return m_written + delay;
}

bool playback_channel::drained() {
    snd_pcm_avail_update(m_pcm);
    return snd_pcm_state(m_pcm) != SND_PCM_STATE_DRAINING;
}
