// An audio channel couples one ALSA PCM stream on "plughw:0,0" (S16_LE, 8000 Hz, mono,
// 200 ms buffer, 25 ms periods) with one raw audio file. The module owns its channels and
// serves each from its loop through the PCM's one poll descriptor, a period at a time; a
// channel never waits for the device itself.
//
// Set-up failures of the device log one ERROR line and end the process with status 1:
// the switch restarts the module.
#pragma once

#include <alsa/asoundlib.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class audio_channel {
public:
    enum direction { PLAYBACK = 0, CAPTURE = 1 };

    explicit audio_channel(direction dir);
    virtual ~audio_channel();
    audio_channel(const audio_channel&) = delete;
    audio_channel& operator=(const audio_channel&) = delete;

    // Opens the PCM and the file. A file that cannot be opened closes the PCM again.
    virtual void begin(const std::string& file);
    // Closes the PCM and the file.
    virtual void end();
    // Serves one ready event of the poll descriptor.
    virtual void process() = 0;
    virtual bool is_active() const { return m_pcm != nullptr; }
    virtual bool has_file() const { return m_file >= 0; }
    // Opens the PCM for the channel's direction and returns its poll descriptor.
    virtual int open_pcm();
    virtual void close_pcm();

    int poll_fd() const { return m_poll.fd; }
    // How much the device buffers, as set up when the PCM was last opened.
    long long buffer_time_ms() const { return static_cast<long long>(m_buffer_size) * 1000 / kRate; }
    // What the descriptor is to be watched for while the PCM is open.
    bool wants_read() const { return (m_poll.events & POLLIN) != 0; }
    bool wants_write() const { return (m_poll.events & POLLOUT) != 0; }

    // For tests: the clock of the start time.
    void set_clock(std::function<time_t()> clock) { m_clock = std::move(clock); }

    static constexpr const char* kDevice = "plughw:0,0";
    static constexpr unsigned kRate = 8000;
    static constexpr unsigned kChannels = 1;
    static constexpr unsigned kBufferTimeUs = 200000;
    static constexpr unsigned kPeriodTimeUs = 25000;
    static constexpr size_t kFrameBytes = 2 * kChannels;

protected:
    // Opens the file for the direction; -1 when it cannot be opened.
    virtual int open_file(const std::string& file) = 0;
    // The device told us this much about the descriptor being ready: true when the
    // stream can move data (or has an error to report) now.
    bool ready();
    // Recovers from an underrun, an overrun or a suspend; false when that failed.
    bool xrun_recovery(int err);
    void close_file();
    [[noreturn]] void fail(const std::string& text);

    direction m_dir;
    struct pollfd m_poll {-1, 0, 0};
    int m_file = -1;
    time_t m_start = 0;
    std::function<time_t()> m_clock;
    snd_pcm_uframes_t m_buffer_size = 0;
    snd_pcm_uframes_t m_period_size = 0;
    snd_pcm_t* m_pcm = nullptr;
    snd_pcm_hw_params_t* m_hw = nullptr;
    snd_pcm_sw_params_t* m_sw = nullptr;
    std::vector<char> m_period;  // one period of interleaved samples

private:
    int set_hw_params();
    int set_sw_params();
};
