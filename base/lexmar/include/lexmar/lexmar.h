// Lexmar: the phrase dictionary that turns the Russian texts of the user
// interface into the user's language.
//
// The dictionary holds language blocks ("ru-RU", "ru-KYT", "en-US", "es-ES")
// of numbered phrases; a phrase of the source block is answered with the
// phrase of the same number in the destination block. It is carried inside
// the library and read where it lies. Loading selects "ru-RU" to "en-US".
//
// Results: 0 success; 1 a block found by its language part only; 2 source and
// destination are one block, or (kdTranslate) a translation waits to be
// fetched; -3 no dictionary, or nothing waits, or no block selected; -10 a
// null pointer; -14 an empty text; -15 a buffer too small; -500 no block for
// the language; -501 the phrase is not in the dictionary; -502 the phrase
// holds nothing to translate. The state is process-wide and not locked:
// translate from one thread.
#pragma once

#include <cstdint>

#include "varnik/os/export.h"

VARNIK_EXTERN_C {

    VARNIK_API int32_t kdSetLanguageSrc(const char16_t* language);
    // "no-NO" keeps texts as written; "ru-RU" selects the suite's own "ru-KYT".
    VARNIK_API int32_t kdSetLanguageDst(const char16_t* language);
    // size counts characters with the terminator, at least 5.
    VARNIK_API int32_t kdGetLanguageSrc(char16_t* buffer, int32_t size);
    VARNIK_API int32_t kdGetLanguageDst(char16_t* buffer, int32_t size);
    // With a null buffer the translation waits and *size becomes its length + 1
    // (result 2); with a buffer it is copied at once (result 0). On -501 and -502
    // a given buffer receives the phrase without its surrounding blanks.
    VARNIK_API int32_t kdTranslate(const char16_t* phrase, const char16_t* context, char16_t* buffer,
                                   int32_t* size);
    // Copies the waiting translation; size below 1 gives -15 and it keeps waiting.
    VARNIK_API int32_t kdGetResultTranslate(char16_t* buffer, int32_t size);
    // Kept for callers that still call it; does nothing.
    VARNIK_API int32_t kdCopyNotFindPhraseToTxt();
}
