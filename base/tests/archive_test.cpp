// Reading archives from untrusted bytes: every malformed input raises base::except (and
// bad_class only for a name nobody registered), without reading past the input or
// allocating what a forged length asks for.
#include "base/archive.h"
#include "base/dump_hex.h"
#include "base/except.h"
#include "base/factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// The largest single allocation since the last reset: a forged length must never reach
// the allocator.
namespace {
std::atomic<size_t> g_largest_alloc{0};
}

void* operator new(std::size_t n) {
    // Raises the recorded maximum without a lock. A failed compare_exchange_weak reloads seen, and
    // the loop stops once seen is at least n.
    size_t seen = g_largest_alloc.load();
    while (n > seen && !g_largest_alloc.compare_exchange_weak(seen, n)) {
    }
    // A zero-byte request asks malloc for one byte, so a null result means only real exhaustion
    // and becomes bad_alloc.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Out of line, or the compiler pairs an inlined free() with the operator new call it sees.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced as well, so every delete reaches free and pairs with the malloc
// above.
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// One value of every kind the archive encodes.
struct sample : base::serializable {
    bool flag = false;
    uint64_t unsigned_value = 0;
    int64_t signed_value = 0;
    std::string text;
    std::vector<int64_t> values;

    // Fields are written in the order load reads them. For three values the begin flags are true,
    // false, false and the end flags false, false, true.
    void store(base::oarchive& ar) const override {
        ar.put_bool(flag);
        ar.put_u64(unsigned_value);
        ar.put_i64(signed_value);
        ar.put_string(text);
        ar.begin_sequence(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            ar.begin_element(i == 0);
            ar.put_i64(values[i]);
            ar.end_element(i + 1 == values.size());
        }
        ar.end_sequence();
    }
    void load(base::iarchive& ar) override {
        flag = ar.get_bool();
        unsigned_value = ar.get_u64();
        signed_value = ar.get_i64();
        text = ar.get_string();
        values.clear();
        // values was cleared just before, so a reused object keeps no old elements. The element
        // count comes from the input and bounds the loop.
        const uint64_t n = ar.begin_sequence();
        for (uint64_t i = 0; i < n; ++i) {
            ar.begin_element(i == 0);
            values.push_back(ar.get_i64());
            ar.end_element(i + 1 == n);
        }
        ar.end_sequence();
    }
};

base::factory<sample, base::loadable> sample_factory;
// Registers the factory under the name sample during static initialization, before any test reads
// an archive naming that class.
[[maybe_unused]] const bool sample_registered = [] {
    base::master_factory::add_factory(&sample_factory, "sample", typeid(sample), typeid(base::loadable));
    return true;
}();

std::string hex(const std::string& text) { return base::bytes_of_hex(text); }

std::string stored(const sample& s) {
    std::ostringstream os;
    base::oarchive_def ar(os);
    // Writing through a pointer stores the class name ahead of the fields, which is how read later
    // picks the factory.
    ar << &s;
    return os.str();
}

enum class outcome { loads, except, bad_class };

// Reads one object from exactly these bytes; bytes_left must never pass the input size.
outcome read(const std::string& bytes, std::unique_ptr<base::loadable>* result = nullptr) {
    std::istringstream is(bytes);
    base::iarchive_def ar(is);
    base::loadable* obj = nullptr;
    try {
        // Reading into a loadable pointer looks up the stored class name and builds the object
        // through the registered factory.
        ar >> obj;
    } catch (const base::bad_class&) {
        return outcome::bad_class;
    } catch (const base::except&) {
        // Even on failure, the reader must not claim more input left than it was given.
        EXPECT_LE(ar.bytes_left(), bytes.size());
        return outcome::except;
    }
    if (result) result->reset(obj);
    else delete obj;
    return outcome::loads;
}

sample full_sample() {
    sample s;
    s.flag = true;
    // Extreme values: all 64 bits set, a negative number, text with an embedded NUL and an element
    // that needs more than 32 bits.
    s.unsigned_value = 0xFFFFFFFFFFFFFFFFull;
    s.signed_value = -2;
    s.text = std::string("a\0b", 3);
    s.values = {1, -1, 1LL << 40};
    return s;
}

TEST(Archive, DocumentedExampleBytes) {
    std::ostringstream os;
    base::oarchive_def ar(os);
    ar.put_string("ab");
    ar.put_i64(-1);
    // A string is a four-byte little-endian length followed by its bytes. The i64 -1 is eight 0xff
    // bytes.
    EXPECT_EQ(os.str(), hex("02000000 6162 ffffffffffffffff"));
}

TEST(Archive, RoundTripKeepsEveryValue) {
    const sample s = full_sample();
    const std::string bytes = stored(s);
    std::unique_ptr<base::loadable> obj;
    ASSERT_EQ(read(bytes, &obj), outcome::loads);
    const auto* back = dynamic_cast<sample*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->flag, s.flag);
    EXPECT_EQ(back->unsigned_value, s.unsigned_value);
    EXPECT_EQ(back->signed_value, s.signed_value);
    EXPECT_EQ(back->text, s.text);
    EXPECT_EQ(back->values, s.values);
}

TEST(Archive, EveryTruncationRaisesButNeverBadClass) {
    const std::string bytes = stored(full_sample());
    // Every proper prefix, from empty to one byte short, must raise except. A cut inside the class
    // name must fail as short input, not as an unregistered name.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_EQ(read(bytes.substr(0, cut)), outcome::except) << "cut at " << cut;
    }
}

TEST(Archive, MalformedInputs) {
    // head holds the class name, a true flag, u64 1 and i64 2, so each case after it only varies
    // the string and the sequence.
    const std::string head = hex("06000000 73616d706c65 01 0100000000000000 0200000000000000");  // "sample", bool, u64, i64
    struct Case {
        const char* name;
        std::string bytes;
        outcome expect;
    };
    const Case cases[] = {
        {"unknown class name", hex("06000000 6e6f73756368"), outcome::bad_class},
        {"huge class-name length", hex("ffffffff 6e6f"), outcome::except},
        {"boolean byte 2", hex("06000000 73616d706c65 02"), outcome::except},
        {"boolean byte ff", hex("06000000 73616d706c65 ff"), outcome::except},
        {"huge string length", head + hex("ffffffff 6162"), outcome::except},
        {"huge sequence count", head + hex("00000000 ffffffff 0100000000000000"), outcome::except},
        {"sequence count one past the input", head + hex("00000000 02000000 0100000000000000"), outcome::except},
        {"empty string and sequence", head + hex("00000000 00000000"), outcome::loads},
    };
    for (const Case& c : cases) {
        // Reset per case so that the bound below measures only this read. A forged 0xffffffff
        // length taken at its word would ask for about 4 GiB, far above 64 KiB.
        g_largest_alloc = 0;
        EXPECT_EQ(read(c.bytes), c.expect) << c.name;
        EXPECT_LT(g_largest_alloc.load(), 64u * 1024) << c.name;
    }
}

}  // namespace
