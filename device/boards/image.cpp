/*
 * Turns the text of a DSP image into an ImagePlan without touching a board, so a bad number
 * rejects the image before anything is written. Both readers draw tokens from one cursor and pass
 * the numbers to parseHex. The section reader makes two passes, program sections first and data
 * sections second, so program words stand ahead of data words in the plan. The block reader makes
 * a single pass as a four-state machine. Text that ends early is accepted, and the plan keeps the
 * words read so far.
 */
#include "image.h"

#include <charconv>

namespace varnik::quorin::direct {
namespace {

// Tokens separated by white space (CR LF and LF both end lines).
class Tokens {
public:
    explicit Tokens(std::string_view t) : t_(t) {}
    std::optional<std::string_view> next() {
        while (p_ < t_.size() && isSpace(t_[p_]))
            ++p_;
        if (p_ >= t_.size()) return std::nullopt;
        std::size_t s = p_;
        while (p_ < t_.size() && !isSpace(t_[p_]))
            ++p_;
        return t_.substr(s, p_ - s);
    }
    void rewind() { p_ = 0; }

private:
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }
    std::string_view t_;
    std::size_t p_ = 0;
};

// Compares the first three characters only, so a longer token such as @PA0 also counts as @PA.
bool isMarker(std::string_view tok, std::string_view marker) {
    return tok.substr(0, 3) == marker;
}

// Skips to the next marker; false at the end of the file.
bool skipTo(Tokens& in, std::string_view marker) {
    // Tokens passed over here are not parsed, so text between sections need not be numbers.
    while (auto tok = in.next())
        if (isMarker(*tok, marker)) return true;
    return false;
}

// One pass over the sections of one kind.
bool loadSections(Tokens& in, std::string_view marker, uint32_t offset, bool holdZero, ImagePlan& plan) {
    if (!skipTo(in, marker)) return true;
    auto start = in.next();
    if (!start) return true;
    auto a = parseHex(*start);
    if (!a) return false;
    uint32_t address = *a;
    while (auto tok = in.next()) {
        if (tok->front() == '#' || isMarker(*tok, "@PA") || isMarker(*tok, "@DA")) {
            // The section ends; a marker of the kind being loaded starts the next one at once.
            if (!isMarker(*tok, marker) && !skipTo(in, marker)) return true;
            auto s = in.next();
            if (!s) return true;
            auto na = parseHex(*s);
            if (!na) return false;
            address = *na;
            continue;
        }
        auto w = parseHex(*tok);
        if (!w) return false;
        // Only the program pass holds a word, and a later word for address 0 replaces it. After
        // "@PA 0" the words A and B give held = A and B at address 1.
        if (holdZero && address == 0) {
            plan.held = *w;
            address = 1;
            continue;
        }
        plan.words.push_back({address + offset, *w});
        ++address;
    }
    return true;
}

} // namespace

std::optional<uint32_t> parseHex(std::string_view token) {
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
    if (token.empty()) return std::nullopt;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v, 16);
    // Refuses a partly read token such as 12G and a value above 32 bits.
    if (ec != std::errc() || p != token.data() + token.size()) return std::nullopt;
    return v;
}

std::optional<ImagePlan> parseSectionImage(std::string_view text) {
    ImagePlan plan;
    Tokens in(text);
    if (!loadSections(in, "@PA", 0, true, plan)) return std::nullopt;
    in.rewind();
    if (!loadSections(in, "@DA", kDataOffset, false, plan)) return std::nullopt;
    return plan;
}

std::optional<ImagePlan> parseBlockImage(std::string_view text) {
    ImagePlan plan;
    Tokens in(text);
    enum { Count, Address, Skip, Data } state = Count;
    uint32_t left = 0, address = 0;
    bool haveFirst = false; // the first number of a 24-bit word is held
    uint32_t first = 0;
    while (auto tok = in.next()) {
        auto v = parseHex(*tok);
        if (!v) return std::nullopt;
        switch (state) {
        case Count:
            left = *v;
            state = Address;
            break;
        case Address:
            address = *v;
            state = Skip;
            break;
        case Skip:
            haveFirst = false;
            state = left ? Data : Count;
            break;
        case Data:
            if (address < kDataOffset) {
                if (!haveFirst) {
                    first = *v;
                    haveFirst = true;
                } else {
                    // The numbers 1234 and 56 make the word 0x123456.
                    plan.words.push_back({address++, (first << 8) + (*v & 0xFF)});
                    haveFirst = false;
                }
            } else {
                plan.words.push_back({address++, *v});
            }
            // The count is of numbers, not words: below kDataOffset 4 numbers give 2 words, and an
            // unpaired last number is dropped.
            if (--left == 0) state = Count;
            break;
        }
    }
    return plan;
}

} // namespace varnik::quorin::direct
