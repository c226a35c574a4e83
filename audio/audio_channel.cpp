/*
 * Drives one ALSA PCM stream and one file descriptor for a playback or capture channel. The
 * constructor allocates the hardware and software parameter containers, which every `open_pcm`
 * reuses and the destructor frees. `open_pcm` applies the hardware parameters and then the
 * software ones, because the software step needs the buffer and period sizes the hardware step
 * reads back. It then sizes the period buffer and fetches the single poll descriptor. `begin`
 * opens the PCM, then the file through the subclass's `open_file`, and stamps the start time.
 * Subclasses call `ready` and `xrun_recovery` from their `process`.
 */
#include "audio/audio_channel.h"

#include "messaging/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

// `m_clock` defaults to wall-clock seconds until `set_clock` replaces it.
audio_channel::audio_channel(direction dir) : m_dir(dir), m_clock([] { return std::time(nullptr); }) {
    snd_pcm_hw_params_malloc(&m_hw);
    snd_pcm_sw_params_malloc(&m_sw);
}

audio_channel::~audio_channel() {
    // Both closes return at once when there is nothing open, so the destructor also works after
    // `end` has already run.
    close_pcm();
    close_file();
    ::sync();
    snd_pcm_sw_params_free(m_sw);
    snd_pcm_hw_params_free(m_hw);
}

// This logs the text at ERROR and ends the process with status 1, so callers need no error path
// after it.
void audio_channel::fail(const std::string& text) {
    g_log << text;
    g_log.flush(ERROR);
    std::exit(1);
}

// Every step names the stream "playback", whichever direction it opens: the device's
// texts are the same for both.
int audio_channel::set_hw_params() {
    // Each step returns the first negative ALSA code, logged with its `snd_strerror` text. Later
    // steps depend on earlier ones: the buffer size is read only after the buffer time has been
    // set.
    auto check = [](int err, const std::string& text) {
        if (err < 0) {
            g_log << text << snd_strerror(err);
            g_log.flush(ERROR);
        }
        return err;
    };
    int err;
    if ((err = check(snd_pcm_hw_params_any(m_pcm, m_hw),
                     "Broken configuration for playback: no configurations available: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_set_rate_resample(m_pcm, m_hw, 1), "Resampling setup failed for playback: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_set_access(m_pcm, m_hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                     "Access type not available for playback: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_set_format(m_pcm, m_hw, SND_PCM_FORMAT_S16_LE),
                     "Sample format not available for playback: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_set_channels(m_pcm, m_hw, kChannels),
                     "Channels count (" + std::to_string(kChannels) + ") not available for playbacks: ")) < 0)
        return err;
    unsigned rate = kRate;
    if ((err = check(snd_pcm_hw_params_set_rate_near(m_pcm, m_hw, &rate, nullptr),
                     "Rate " + std::to_string(kRate) + "Hz not available for playback: ")) < 0)
        return err;
    // `set_rate_near` writes the rate it actually chose back into `rate`. Anything other than
    // exactly 8000 is refused with `-EINVAL`.
    if (rate != kRate) {
        g_log << "Rate doesn't match (requested " << kRate << "Hz, get " << rate << "Hz)";
        g_log.flush(ERROR);
        return -EINVAL;
    }
    // 200000 µs at 8000 Hz asks for about 1600 frames. The device may round this, so
    // `m_buffer_size` is read back rather than computed.
    unsigned buffer_time = kBufferTimeUs;
    if ((err = check(snd_pcm_hw_params_set_buffer_time_near(m_pcm, m_hw, &buffer_time, nullptr),
                     "Unable to set buffer time " + std::to_string(kBufferTimeUs) + " for playback: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_get_buffer_size(m_hw, &m_buffer_size),
                     "Unable to get buffer size for playback: ")) < 0)
        return err;
    unsigned period_time = kPeriodTimeUs;
    if ((err = check(snd_pcm_hw_params_set_period_time_near(m_pcm, m_hw, &period_time, nullptr),
                     "Unable to set period time " + std::to_string(kPeriodTimeUs) + " for playback: ")) < 0)
        return err;
    if ((err = check(snd_pcm_hw_params_get_period_size(m_hw, &m_period_size, nullptr),
                     "Unable to get period size for playback: ")) < 0)
        return err;
    return check(snd_pcm_hw_params(m_pcm, m_hw), "Unable to set hw params for playback: ");
}

int audio_channel::set_sw_params() {
    // Failures here log at WARN, but `open_pcm` still ends the process on any of them.
    auto check = [](int err, const char* text) {
        if (err < 0) {
            g_log << text << snd_strerror(err);
            g_log.flush(WARN);
        }
        return err;
    };
    int err;
    if ((err = check(snd_pcm_sw_params_current(m_pcm, m_sw), "Unable to determine current swparams for playback: ")) < 0)
        return err;
    // The stream starts once every whole period of the buffer is queued.
    const snd_pcm_uframes_t threshold = (m_buffer_size / m_period_size) * m_period_size;
    // With a 1600-frame buffer and 200-frame periods, the threshold is 8 × 200 = 1600. A buffer of
    // 1650 frames would still give 1600.
    if ((err = check(snd_pcm_sw_params_set_start_threshold(m_pcm, m_sw, threshold),
                     "Unable to set start threshold mode for playback: ")) < 0)
        return err;
    // With avail_min at one period, the descriptor reports ready only once a whole period of room
    // or data exists.
    if ((err = check(snd_pcm_sw_params_set_avail_min(m_pcm, m_sw, m_period_size), "Unable to set avail min for playback: ")) <
        0)
        return err;
    return check(snd_pcm_sw_params(m_pcm, m_sw), "Unable to set sw params for playback: ");
}

int audio_channel::open_pcm() {
    // Closing first means a second open never leaves the earlier handle open.
    close_pcm();
    const snd_pcm_stream_t stream = m_dir == PLAYBACK ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    // Non-blocking: a write or read that the device cannot take at once comes back with
    // -EAGAIN instead of stalling the loop.
    int err = snd_pcm_open(&m_pcm, kDevice, stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        m_pcm = nullptr;
        fail(std::string("Audio channel open error: ") + snd_strerror(err));
    }
    if ((err = set_hw_params()) < 0) fail(std::string("Setting of hwparams failed: ") + snd_strerror(err));
    if ((err = set_sw_params()) < 0) fail(std::string("Setting of swparams failed: ") + snd_strerror(err));

    // One period in bytes: 200 frames × 2 bytes = 400 bytes when the device keeps 25 ms periods.
    m_period.assign(m_period_size * kFrameBytes, 0);

    // The module watches exactly one descriptor per channel, so a stream with any other count is
    // treated as a set-up failure.
    if (snd_pcm_poll_descriptors_count(m_pcm) != 1) fail("Invalid poll descriptors count");
    if ((err = snd_pcm_poll_descriptors(m_pcm, &m_poll, 1)) < 0)
        fail(std::string("Unable to obtain poll descriptors: ") + snd_strerror(err));
    return m_poll.fd;
}

void audio_channel::close_pcm() {
    // Returning early makes this idempotent, which `open_pcm`, `begin`, `end` and the destructor
    // all rely on.
    if (m_pcm == nullptr) return;
    m_period.clear();
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    // With fd -1 and no events, `poll_fd` gives -1 and `wants_read` and `wants_write` answer false
    // while the PCM is closed.
    m_poll = pollfd{-1, 0, 0};
}

void audio_channel::close_file() {
    // -1 marks "no file". The fsync pushes written data to disk before the close.
    if (m_file < 0) return;
    ::fsync(m_file);
    ::close(m_file);
    m_file = -1;
}

void audio_channel::begin(const std::string& file) {
    g_log << "audio_channel::begin file = " << file;
    g_log.flush(INFO);
    open_pcm();
    m_file = open_file(file);
    if (m_file < 0) {
        g_log << "could not open ogm audio file " << file;
        g_log.flush(ERROR);
        // Nothing to stream: an open PCM would only keep the channel busy in silence.
        close_pcm();
        return;
    }
    // The start time is stamped only after both opens succeed; `recording_channel` measures its
    // limit from it.
    m_start = m_clock();
}

void audio_channel::end() {
    close_pcm();
    close_file();
    ::sync();
}

// ALSA translates the copied descriptor's events into the stream's real state. If that translation
// fails, the channel counts as ready, so `process` runs and meets the error in its own call.
bool audio_channel::ready() {
    struct pollfd pfd = m_poll;
    pfd.revents = m_poll.events;
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(m_pcm, &pfd, 1, &revents) < 0) return true;
    return (revents & (POLLIN | POLLOUT | POLLERR)) != 0;
}

bool audio_channel::xrun_recovery(int err) {
    // `-EPIPE` is ALSA's xrun code; `snd_pcm_prepare` returns the stream to the prepared state.
    if (err == -EPIPE) {
        if ((err = snd_pcm_prepare(m_pcm)) < 0) {
            g_log << "Can't recover from underrun, prepare failed: " << snd_strerror(err);
            g_log.flush(WARN);
        }
    } else if (err == -ESTRPIPE) {
        while ((err = snd_pcm_resume(m_pcm)) == -EAGAIN) std::this_thread::sleep_for(std::chrono::seconds(1));
        // The resume is retried once a second while the device answers `-EAGAIN`. Any other resume
        // failure falls back to prepare.
        if (err < 0 && (err = snd_pcm_prepare(m_pcm)) < 0) {
            g_log << "Can't recover from suspend, prepare failed: " << snd_strerror(err);
            g_log.flush(WARN);
        }
    } else {
        // Other codes are not handled here; `write_frames`, for one, ends the process on this
        // false.
        return false;
    }
    return true;
}
