// Aligned memory for sample blocks. Vector code wants its blocks on cache-line
// boundaries, so every block of this layer starts on a multiple of
// kAlignment. AlignedBuffer<T> is the growable array the algorithms keep their
// working storage in: it reallocates only when it must grow, keeps its
// elements across a resize, and hands out zero-filled new elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace varnik::dsp {

inline constexpr std::size_t kAlignment = 64;

// Bytes aligned to kAlignment, or nullptr when they can't be had. A request of
// 0 bytes gives a valid block of no use that alignedFree accepts.
void* alignedMalloc(std::size_t bytes) noexcept;
void alignedFree(void* block) noexcept;

template <typename T> class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "the buffer moves its elements as bytes");

public:
    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    AlignedBuffer(AlignedBuffer&& other) noexcept { swap(other); }
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }
    ~AlignedBuffer() { release(); }

    // Sets the element count. Shrinking or growing within the capacity keeps
    // the storage; growing beyond it moves the elements into a new block whose
    // new elements are zero. False (and the buffer left as it was) when the
    // block can't be had.
    bool resize(std::size_t count) noexcept {
        if (count <= capacity_) {
            count_ = count;
            return true;
        }
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
        T* block = static_cast<T*>(alignedMalloc(count * sizeof(T)));
        if (!block) return false;
        if (count_ > 0) std::memcpy(static_cast<void*>(block), data_, count_ * sizeof(T));
        std::memset(static_cast<void*>(block + count_), 0, (count - count_) * sizeof(T));
        alignedFree(data_);
        data_ = block;
        capacity_ = count_ = count;
        return true;
    }

    // Frees the storage; the buffer is empty afterwards.
    void release() noexcept {
        alignedFree(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return count_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return count_ == 0; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + count_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + count_; }

private:
    void swap(AlignedBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
    }

    T* data_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace varnik::dsp
