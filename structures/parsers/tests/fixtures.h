// Builders for the small descriptors, structures and page lists the parser
// tests feed in: every byte is laid down explicitly, little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct Prop {
    uint16_t id;
    Bytes payload;
};
inline Prop str(uint16_t id, const std::string& s) {
    return {id, Bytes(s.begin(), s.end())};
}
inline Prop strs(uint16_t id, const std::vector<std::string>& list) {
    Bytes p;
    for (auto& s : list) {
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
    }
    return {id, p};
}
inline Prop u32s(uint16_t id, const std::vector<uint32_t>& v) {
    Bytes p;
    for (auto x : v)
        put32(p, x);
    return {id, p};
}
inline Prop raw(uint16_t id, Bytes b) {
    return {id, std::move(b)};
}
template <typename T> Prop values(uint16_t id, const std::vector<T>& v) {
    Bytes p(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(p.data(), v.data(), p.size());
    return {id, p};
}

inline Bytes block(uint8_t base, uint8_t exponent, const std::vector<Prop>& props) {
    Bytes b;
    put16(b, 0);
    b.push_back(base);
    b.push_back(exponent);
    for (auto& p : props) {
        put16(b, uint16_t(p.payload.size() + 4));
        put16(b, p.id);
        b.insert(b.end(), p.payload.begin(), p.payload.end());
    }
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    return b;
}

// Writes size copy and CRC into the last 8 bytes of a structure of b.size() bytes.
inline void close(Bytes& b) {
    set32(b, b.size() - 8, uint32_t(b.size()));
    set32(b, b.size() - 4, uint32_t(crc32(0L, b.data(), uInt(b.size() - 4))));
}

inline Bytes header(uint32_t size, uint32_t type, uint64_t device = 1, uint32_t module = 2,
                    uint16_t process = 3, uint16_t channel = 4, uint64_t seconds = 1000, uint32_t ns = 5,
                    uint32_t ticks = 6) {
    Bytes b;
    put32(b, size);
    put32(b, type);
    put64(b, device);
    put32(b, module);
    put16(b, process);
    put16(b, channel);
    put64(b, seconds);
    put32(b, ns);
    put32(b, ticks);
    return b;
}

// A whole descriptor: header, the blocks, zero padding to a multiple of 8, trailer.
inline Bytes descriptor(const std::vector<Bytes>& blocks, uint32_t type = 0x80000005u) {
    Bytes body;
    for (auto& b : blocks)
        body.insert(body.end(), b.begin(), b.end());
    size_t size = (40 + body.size() + 7) / 8 * 8 + 8;
    Bytes d = header(uint32_t(size), type);
    d.insert(d.end(), body.begin(), body.end());
    d.resize(size, 0);
    close(d);
    return d;
}

// A structure of `size` bytes with header and trailer; payload bytes zero.
inline Bytes structure(uint32_t size, uint32_t type = 5) {
    Bytes d = header(size, type);
    d.resize(size, 0);
    close(d);
    return d;
}

} // namespace fixtures
