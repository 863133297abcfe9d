// The control selects the user-interface language and takes its module name
// as the translation context, at module start and in each constructor; it
// translates none of its own texts.
#pragma once

#if __has_include("translation.h") && defined(VARNIK_HAVE_TRANSLATION)
#include "translation.h"
inline void varnikSetTranslationContext() { SetTranslationContext(L""); }
#else
inline void varnikSetTranslationContext() {}
#endif
