// The fuzz target's seeds and a run of pseudo-random inputs, replayed in the ordinary
// sanitizer build so that the target keeps building and its seeds keep passing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(cluster_fuzz, seeds_and_random_inputs_run_clean) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CLUSTER_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GE(seeds, 5);

    std::mt19937 random(13);
    for (int run = 0; run < 200; ++run) {
        std::vector<uint8_t> bytes(random() % 1200);
        for (auto& b : bytes) b = static_cast<uint8_t>(random() % 8 == 0 ? random() % 16 : random());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
}

}  // namespace
