// Checked little-endian cursors over byte buffers, through which every record
// of the XLS writer stores and loads its fields. A store or load that would
// pass the end of the buffer does nothing and marks the cursor failed, so a
// size mistake makes a save answer false instead of overrunning memory, and a
// short or lying record is refused instead of read past its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "varnik/os/bytes.h"

namespace YExcel {

class ByteWriter {
public:
    ByteWriter(uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    explicit ByteWriter(std::vector<uint8_t>& buffer) : data_(buffer.data()), size_(buffer.size()) {}

    bool u8(uint8_t v) { return put(&v, 1); }
    bool u16(uint16_t v) { return store(v); }
    bool u32(uint32_t v) { return store(v); }
    bool f64(double v) { return store(v); }
    bool bytes(const uint8_t* p, uint64_t n) { return put(p, n); }
    bool bytes(std::span<const uint8_t> s) { return put(s.data(), s.size()); }

    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

private:
    template <typename T> bool store(T v) {
        if (!room(sizeof v)) return false;
        varnik::os::storeLE<T>(data_ + pos_, v);
        pos_ += sizeof v;
        return true;
    }
    bool put(const uint8_t* p, uint64_t n) {
        if (!room(n)) return false;
        if (n) std::memcpy(data_ + pos_, p, n);
        pos_ += n;
        return true;
    }
    bool room(uint64_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool failed_ = false;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    bool u8(uint8_t& v) { return load(v); }
    bool u16(uint16_t& v) { return load(v); }
    bool u32(uint32_t& v) { return load(v); }
    bool f64(double& v) { return load(v); }
    bool bytes(uint8_t* p, uint64_t n) {
        if (!room(n)) return false;
        if (n) std::memcpy(p, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (!room(n)) return false;
        pos_ += n;
        return true;
    }
    // The next n bytes, or an empty span (and the cursor failed) when fewer are left.
    std::span<const uint8_t> take(uint64_t n) {
        if (!room(n)) return {};
        std::span<const uint8_t> s(data_ + pos_, n);
        pos_ += n;
        return s;
    }

    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

private:
    template <typename T> bool load(T& v) {
        if (!room(sizeof v)) return false;
        v = varnik::os::loadLE<T>(data_ + pos_);
        pos_ += sizeof v;
        return true;
    }
    bool room(uint64_t n) {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool failed_ = false;
};

} // namespace YExcel
