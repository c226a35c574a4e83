// The recording channel streams the device's capture into one raw audio file (S16_LE,
// 8000 Hz, mono), for at most 60 seconds. A recording ends on a stop request, when the
// capture stops delivering data, or at the first status check or capture read after the
// limit; nothing is written to the file after it ended.
//
// Owned by the module, which watches its poll descriptor while the file is open.
#pragma once

#include "audio/audio_channel.h"

class recording_channel : public audio_channel {
public:
    static constexpr time_t kLimitSeconds = 60;

    recording_channel() : audio_channel(CAPTURE) {}

    void begin(const std::string& file) override;
    void process() override;
    // True while the PCM is open; ends a recording that has run past the limit (and
    // still answers true for that call).
    virtual bool is_recording();

protected:
    int open_file(const std::string& file) override;

private:
    void recover(int err);
};
