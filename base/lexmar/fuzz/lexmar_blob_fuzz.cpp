// The dictionary loader and its lookups on an arbitrary blob: loading checks
// the header and the block tables, and every record a lookup reaches is
// checked there, so no blob may make a load or a lookup read outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictionary.h"
#include "lexmar/lexmar.h"

namespace {

const char16_t* const kLanguages[] = {u"ru-RU", u"ru-KYT", u"en-US", u"es-ES", u"no-NO"};
const char16_t* const kPhrases[] = {u"Файл", u"Открыть", u"Я", u"  Файл  ", u"", u"Сигнал %d", u"x"};
const char16_t* const kContexts[] = {nullptr, u"", u"Lorvane", u"Quillmar"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The library reads the blob in place for as long as it is loaded: keep a
    // copy alive until it is unloaded again below.
    std::vector<uint8_t> blob(data, data + size);
    if (lexmar::useDictionary(blob.empty() ? nullptr : blob.data(), blob.size()) && !blob.empty()) {
        for (const char16_t* src : kLanguages) {
            kdSetLanguageSrc(src);
            for (const char16_t* dst : kLanguages) {
                kdSetLanguageDst(dst);
                for (const char16_t* phrase : kPhrases)
                    for (const char16_t* context : kContexts) {
                        char16_t out[64];
                        int32_t n = 64;
                        kdTranslate(phrase, context, out, &n);
                        int32_t wanted = 0;
                        if (kdTranslate(phrase, context, nullptr, &wanted) == 2) {
                            char16_t small[4];
                            kdGetResultTranslate(small, 4);
                        }
                    }
            }
        }
    }
    lexmar::useDictionary(nullptr, 0);
    return 0;
}
