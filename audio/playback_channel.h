// A playback channel streams one raw audio file (S16_LE, 8000 Hz, mono) to the device, a
// period per ready event. Once the file's last frames are queued it lets them play out
// (starting the stream if fewer than the start threshold are queued) and closes the PCM
// once they have: the channel is busy until the last sample was played.
//
// Owned by the module, which watches its poll descriptor while the PCM is open.
#pragma once

#include "audio/audio_channel.h"

#include <sys/types.h>

class playback_channel : public audio_channel {
public:
    playback_channel() : audio_channel(PLAYBACK) {}

    void process() override;
    void close_pcm() override;
    // Frames written since the start plus the device's delay: it changes while the stream
    // takes frames or plays them. Only while the PCM is open.
    long long position();

protected:
    int open_file(const std::string& file) override;

private:
    // Reads the next period of the file; the byte count, 0 at its end.
    ssize_t read_period();
    // Reads the next period into the buffer; false when it holds no whole frame.
    bool next_period();
    void write_frames();
    // Closes the file and lets what is queued play out.
    void finish_file();
    // The file has ended: let the queued frames play without waiting for them here.
    void start_drain();
    bool drained();

    size_t m_pos = 0;                   // write position in the period buffer, in frames
    snd_pcm_uframes_t m_frames_left = 0;  // frames of that period not yet written
    bool m_last_period = false;         // that period is the file's last
    long long m_written = 0;            // frames written since the start
    bool m_draining = false;
};
