// The regression test of a fuzz target: every file of its seed directory goes through the
// target once, in the sanitizer build of the tests. The directory is compiled in
// (NUBRA_FUZZ_SEEDS). A crash found by a long fuzzing run is kept by copying its input
// into the seed directory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzReplay, EverySeedPassesThroughTheTarget) {
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NUBRA_FUZZ_SEEDS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no seeds in " << NUBRA_FUZZ_SEEDS;
}
