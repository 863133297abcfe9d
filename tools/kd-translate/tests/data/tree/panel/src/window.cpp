// Every text here has its row: the check passes on this tree.
#include "window.h" // "Заголовок" in a comment is no text
#include "varnik/translation.h"
/* Nor is "Текст в комментарии". */

namespace {
const varnik::translation::StringResource kStrings[] = {
    {100, u"мВ/дел"},
};
constexpr long kBig = 1'000'000; // a digit separator is no character literal
constexpr char kQuote = '"';     // nor does this quote open a string
} // namespace

void Window::create(int n) {
    varnik::translation::registerStringTable(kStrings);
    SetTranslationContext(u"");
    SetTranslationContext(u"Fixture");
    caption = TranslateText(u"Окно "
                            u"осциллографа");
    said = TranslateText("Сказал \"да\"");
    label = TranslateText(u"  Канал " + std::to_string(n));
    sweep = TranslateText(u"\u0420\u0430\u0437\u0432\u0451\u0440\u0442\u043a\u0430");
    volt = TranslateText("\xD0\x92\xD0\xBE\xD0\xBB\xD1\x8C\xD1\x82\n");
    lines = TranslateText(u"Строка один\nстрока два");
    open = TranslateText(u"Открыть");
    save = TranslateText(u"Сохранить", u"Quillmar");
    raw = TranslateText(uR"x(Сырой текст)x");
    run = TranslateText(u"Пуск");
}
