// melvor end to end in real time: a recording nobody stops ends by itself after its
// 60 seconds, keeping what it recorded until then.
#include "audio/tests/audio_rig.h"

namespace {

using namespace audio_e2e;

TEST(AudioSlow, RecordingStopsAtTheLimit) {
    rig bus;
    bus.start_melvor();
    bus.request("msg_audio_record", "b:1 i:0");
    ASSERT_TRUE(bus.status_until("audio is currently recording", true));
    ASSERT_TRUE(bus.status_until("audio is currently recording", false, milliseconds(100000)));
    const size_t bytes = standin::read(kOgm + "/0").size();
    const size_t per_second = 8000 * 2;
    EXPECT_GE(bytes, 59 * per_second);
    EXPECT_LE(bytes, 62 * per_second);
    EXPECT_EQ(bus.melvor->stderr_count("stopping record"), 0) << "it ended by itself";
}

}  // namespace
