// Writes a phrase table of the size the suite's full dictionary has (about
// 10,000 phrases, 3.3 MB once built): words of Cyrillic and Latin syllables,
// every tenth phrase with a context, in the builder's tab-separated form.
//
//   dictionary_make_table PHRASES OUT.tsv
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint32_t next(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
}

// A text of about `units` characters made of the syllables.
std::string text(uint64_t& state, const char* const* syllables, int count, int units, int unitsPerSyllable) {
    std::string out;
    int length = 0;
    while (length < units) {
        if (length > 0 && next(state) % 4 == 0) {
            out += ' ';
            ++length;
        }
        out += syllables[next(state) % static_cast<uint32_t>(count)];
        length += unitsPerSyllable;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dictionary_make_table PHRASES OUT.tsv\n");
        return 2;
    }
    const long phrases = std::strtol(argv[1], nullptr, 10);
    FILE* out = std::fopen(argv[2], "w");
    if (phrases <= 0 || !out) {
        std::fprintf(stderr, "dictionary_make_table: cannot write %s\n", argv[2]);
        return 1;
    }
    static const char* const ru[] = {"ка", "ло", "ми", "ны", "ре", "со", "ту", "фа", "же", "ве",
                                     "да", "пи", "зо", "гу", "бе", "ча", "ши", "мо", "ля", "ре"};
    static const char* const ruUpper[] = {"Ка", "Ло", "Ми", "На", "Ре", "Со", "Ту", "Фа", "Же", "Ве"};
    static const char* const la[] = {"ka", "lo", "mi", "ny", "re", "so", "tu", "fa", "ze", "ve",
                                     "da", "pi", "zo", "gu", "be", "ca", "si", "mo", "la", "ri"};
    uint64_t state = 117;
    std::fprintf(out, "# A generated table of %ld phrases for the dictionary benchmark.\n", phrases);
    for (long n = 0; n < phrases; ++n) {
        // Texts of 20 to 44 characters: about 32 on average, as the suite's own.
        const int units = 20 + static_cast<int>(next(state) % 25);
        const std::string head = ruUpper[next(state) % 10];
        const std::string r = head + text(state, ru, 20, units - 2, 2);
        const std::string k = head + text(state, ru, 20, units - 2, 2);
        const std::string e = text(state, la, 20, units, 2);
        const std::string s = text(state, la, 20, units, 2);
        if (n % 10 == 9)
            std::fprintf(out, "%ld\t%s\t%s\t%s\t%s\tWindow%ld\n", n, r.c_str(), k.c_str(), e.c_str(),
                         s.c_str(), n % 7);
        else
            std::fprintf(out, "%ld\t%s\t%s\t%s\t%s\n", n, r.c_str(), k.c_str(), e.c_str(), s.c_str());
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
