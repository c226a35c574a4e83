/*
 * Implements the archive encoding declared alongside it. The base operators attach or resolve
 * class names through the master factory, while oarchive_def and iarchive_def write and read
 * fixed-width little-endian fields on a stream. Every read goes through get_raw, which charges
 * bytes against m_left, the input size measured once at construction. Because of that, a length or
 * count can be refused before any allocation or read. Writers refuse lengths that a u32 prefix
 * cannot hold.
 */
#include "base/archive.h"

#include "base/bytes.h"
#include "base/except.h"
#include "base/factory.h"

#include <memory>

namespace base {

namespace {

// The largest value a u32 length or count prefix holds, so an oversize string or sequence raises
// instead of being written with a wrapped length.
constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

}  // namespace

oarchive& oarchive::operator<<(const storable* obj) {
    // class_name_of runs before anything is written, so an unregistered type raises bad_class with
    // the stream untouched.
    put_string(master_factory::class_name_of(typeid(*obj)));
    obj->store(*this);
    return *this;
}

iarchive& iarchive::operator>>(loadable*& obj) {
    const std::string name = get_string();
    // The unique_ptr deletes the new object if load raises, and obj is assigned only after a
    // complete load, so the caller's pointer is left unchanged on failure.
    std::unique_ptr<loadable> made(master_factory::create(name));
    made->load(*this);
    obj = made.release();
    return *this;
}

void oarchive_def::put_raw(const void* p, size_t n) {
    m_os.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
}

void oarchive_def::put_bool(bool v) {
    const unsigned char b = v ? 1 : 0;
    put_raw(&b, 1);
}

void oarchive_def::put_u64(uint64_t v) {
    unsigned char buf[8];
    put_le64(buf, v);
    put_raw(buf, 8);
}

// The cast keeps the two's-complement bits, and get_i64 casts them back, so every signed value
// round-trips.
void oarchive_def::put_i64(int64_t v) { put_u64(static_cast<uint64_t>(v)); }

void oarchive_def::put_string(const std::string& v) {
    if (v.size() > kMaxLength) throw except("archive string too long");
    unsigned char buf[4];
    put_le32(buf, static_cast<uint32_t>(v.size()));
    put_raw(buf, 4);
    put_raw(v.data(), v.size());
}

void oarchive_def::begin_sequence(uint64_t count) {
    if (count > kMaxLength) throw except("archive sequence too long");
    unsigned char buf[4];
    put_le32(buf, static_cast<uint32_t>(count));
    put_raw(buf, 4);
}

iarchive_def::iarchive_def(std::istream& is) : m_is(is), m_left(0) {
    const std::istream::pos_type here = is.tellg();
    // The remaining size is found by seeking to the end and back, so a stream without positions
    // such as a pipe is refused here.
    if (here == std::istream::pos_type(-1)) throw except("archive input not seekable");
    is.seekg(0, std::ios::end);
    const std::istream::pos_type end = is.tellg();
    is.seekg(here);
    m_left = static_cast<uint64_t>(end - here);
}

void iarchive_def::get_raw(void* p, size_t n) {
    // Checking m_left first makes a short input raise before reading, and m_left drops only after
    // a full read, so it always matches the bytes still unread.
    if (n > m_left) throw except("archive truncated");
    m_is.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(m_is.gcount()) != n) throw except("archive truncated");
    m_left -= n;
}

uint32_t iarchive_def::get_u32() {
    unsigned char buf[4];
    get_raw(buf, 4);
    return get_le32(buf);
}

bool iarchive_def::get_bool() {
    unsigned char b;
    get_raw(&b, 1);
    // The detail text is "bad boolean"; bytes 2 to 255 are refused rather than read as true.
    if (b > 1) throw except("archive garbled", "bad boolean");
    return b == 1;
}

uint64_t iarchive_def::get_u64() {
    unsigned char buf[8];
    get_raw(buf, 8);
    return get_le64(buf);
}

int64_t iarchive_def::get_i64() { return static_cast<int64_t>(get_u64()); }

std::string iarchive_def::get_string() {
    const uint32_t n = get_u32();
    // Example: with 6 input bytes "05 00 00 00 61 62", the length is 5 and m_left is 2, so this
    // raises before a 5-byte string is allocated.
    if (n > m_left) throw except("archive truncated", "string length beyond input");
    std::string s(n, '\0');
    get_raw(&s[0], n);
    return s;
}

uint64_t iarchive_def::begin_sequence() {
    const uint32_t n = get_u32();
    // Every element takes at least one byte.
    if (n > m_left) throw except("archive truncated", "sequence count beyond input");
    return n;
}

}  // namespace base
