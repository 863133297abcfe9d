// Planted faults: each "expect:" names what the check must say about its line.
#include "varnik/translation.h"

const char16_t* kLabels[] = {u"Метка"}; // expect: "Метка" has no row

void Planted::create(int n) {
    a = TranslateText(u"Нет " // expect: "Нет строки" has no row
                      u"строки");
    b = TranslateText("Скажи \"нет\""); // expect: "Скажи "нет"" has no row
    c = TranslateText(u"Канал " + std::to_string(n) + u" отключён"); // expect: "отключён" has no row
    d = TranslateText(u"Открыть", u"Nowhere"); // expect: context "Nowhere" does not exist
    e = TranslateText(u"Сохранить"); // expect: "Сохранить" has no row
    f = TranslateText(u"Пусто"); // expect: row 13 lacks ru-KYT, es-ES
    SetTranslationContext(u"Elsewhere"); // expect: context "Elsewhere" does not exist
    g = TranslateText(u"Пуск", u"Quillmar"); // expect: "Пуск" has no row in base/lexmar/dictionary/phrases.tsv for context "Quillmar"
}
