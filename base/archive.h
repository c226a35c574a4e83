// Archives: the byte encoding of every object that crosses the bus.
//
// An object that can be written derives from `storable`, one that can be read back from
// `loadable`, and most from both through `serializable`. `oarchive << obj` writes the
// object's registered class name and then whatever its store() writes; `iarchive >> ptr`
// reads a class name, asks the master factory for a new object of that class and calls
// its load(). The caller owns the object it gets back.
//
// Encoding (all integers little-endian, fixed width):
//
//   bool        1 byte, 0 or 1 (any other value is a garbled archive)
//   u64, i64    8 bytes
//   string      u32 length, then the bytes
//   class name  a string
//   sequence    u32 element count, then the elements (element marks write nothing)
//
// Example: the string "ab" followed by the signed value -1 is
//   02 00 00 00 61 62 ff ff ff ff ff ff ff ff
//
// A reader never reads past its input: every length and count is checked against the
// bytes left before anything is allocated, and a short or garbled input raises
// `base::except` ("archive truncated", "archive garbled"), never `bad_class`.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace base {

class oarchive;
class iarchive;

class storable {
public:
    virtual ~storable() = default;
    virtual void store(oarchive& ar) const = 0;
};

class loadable {
public:
    virtual ~loadable() = default;
    virtual void load(iarchive& ar) = 0;
};

class serializable : public storable, public loadable {
public:
    // Hook for classes that describe their members generically; nothing in the system uses it.
    virtual void serial_members() {}
};

class oarchive {
public:
    virtual ~oarchive() = default;

    virtual void put_bool(bool v) = 0;
    virtual void put_u64(uint64_t v) = 0;
    virtual void put_i64(int64_t v) = 0;
    virtual void put_string(const std::string& v) = 0;

    virtual void begin_sequence(uint64_t count) = 0;
    virtual void begin_element(bool first) = 0;
    virtual void end_element(bool last) = 0;
    virtual void end_sequence() = 0;

    // Writes the registered class name of the object's dynamic type, then the object.
    oarchive& operator<<(const storable* obj);
};

class iarchive {
public:
    virtual ~iarchive() = default;

    virtual bool get_bool() = 0;
    virtual uint64_t get_u64() = 0;
    virtual int64_t get_i64() = 0;
    virtual std::string get_string() = 0;

    // Returns the element count; raises when the input cannot hold that many elements.
    virtual uint64_t begin_sequence() = 0;
    virtual void begin_element(bool first) = 0;
    virtual void end_element(bool last) = 0;
    virtual void end_sequence() = 0;

    // Reads a class name and loads a new object of that class. Raises bad_class for a
    // name nobody registered; the object is deleted again when its load raises.
    iarchive& operator>>(loadable*& obj);
};

class oarchive_def : public oarchive {
public:
    explicit oarchive_def(std::ostream& os) : m_os(os) {}

    void put_bool(bool v) override;
    void put_u64(uint64_t v) override;
    void put_i64(int64_t v) override;
    void put_string(const std::string& v) override;
    void begin_sequence(uint64_t count) override;
    void begin_element(bool) override {}
    void end_element(bool) override {}
    void end_sequence() override {}

private:
    void put_raw(const void* p, size_t n);
    std::ostream& m_os;
};

class iarchive_def : public iarchive {
public:
    // Reads from the stream's current position to its end.
    explicit iarchive_def(std::istream& is);

    bool get_bool() override;
    uint64_t get_u64() override;
    int64_t get_i64() override;
    std::string get_string() override;
    uint64_t begin_sequence() override;
    void begin_element(bool) override {}
    void end_element(bool) override {}
    void end_sequence() override {}

    uint64_t bytes_left() const { return m_left; }

private:
    void get_raw(void* p, size_t n);
    uint32_t get_u32();
    std::istream& m_is;
    uint64_t m_left;
};

}  // namespace base
