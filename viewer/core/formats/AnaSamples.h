// The ".ana" sample file: a headerless little-endian run of samples of one
// encoding, chosen by the FORMAT text of the signal's ".anp" file.
//
// Three rules give a format's bytes per sample: the encoding table here
// (what ReadAnaSamples decodes), the duration rule of the ".anp" reader
// (AnpBytesPerSample) and the format line the document shows
// (InfoBytesPerSample). They agree for every format that can be decoded;
// for one that cannot ("i4", "x0") nothing is read and the document says so.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

struct SignalDescription;

// An allocator whose growth leaves new floats unset: samples are read
// straight into them, so a large file's memory is touched once, by the read.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Asks for huge pages under a large block not yet touched (as numpy does for
// its arrays): a large file's samples then cost a fraction of the page faults.
void AdviseHugePages(const void* data, std::size_t bytes);

// The samples of a signal.
using SampleVector = std::vector<float, UninitializedAllocator<float>>;
class DocFeedback;

enum class AnaEncoding { None, Int16, Float32, Int32 };

struct AnaFormat {
    AnaEncoding encoding;
    int bytesPerSample; // 0 for None
};

// The encoding table: second character "1" (or fewer than two characters)
// 16-bit codes; "2" with "f"/"F" first floats; "2" otherwise 32-bit codes.
AnaFormat AnaFormatOf(const std::string& format);
// 2 for fewer than two characters, 1 below "1", else 2 x the digit.
int AnpBytesPerSample(const std::string& format);
// 2 for fewer than two characters, else 2 x the digit.
int InfoBytesPerSample(const std::string& format);

// Appends the samples of the file at signal.anaPath to out: codes as
// code x scale + dcOffset (or unscaled with raw, or when dcOffset is 0 and
// scale within 5e-4 of 1), floats as stored. A missing or unreadable file
// appends nothing. A float file too large for memory sends the notice "Слишком
// большой размер файла..." and appends nothing; an integer one throws
// SignalFileError with out unchanged.
SampleVector& ReadAnaSamples(const SignalDescription& signal, SampleVector& out, bool raw,
                             DocFeedback* feedback = nullptr);
