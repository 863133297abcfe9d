// The UI text table and the file-dialog filter built from it.
#include "graphui/UiTexts.h"

#include <mutex>
#include <optional>

#include "varnik/translation.h"

// The position of a text is its UiText value, so an entry must be added or moved here and in the
// enumeration together. Equal texts stay separate entries: "Параметры сетки" stands at both 6 and
// 30.
const std::array<const char16_t*, kUiTextCount> kUiSourceTexts = {
    u"Все файлы",
    u"Файл диапазонов",
    u"Файл результатов",
    u"Электронная таблица",
    u"Файл значений",
    u"Изображение",
    u"Параметры сетки",
    u"нет данных",
    u"По умолчанию",
    u"Параметры",
    u"Параметры отображения",
    u"Выбор графиков",
    u"Отображать легенду и курсор",
    u"Добавить окно с подсказкой",
    u"Параметры окна",
    u"Настраиваемое окно",
    u"Текст в окне",
    u"Цвет фона",
    u"Цвет текста",
    u"Удалить",
    u"Применить",
    u"Отменить",
    u"сигнал",
    u"Выбор канала",
    u"График",
    u"Параметры графика",
    u"Цвет",
    u"Отображать график",
    u"Привязка к графику",
    u"Линии сетки",
    u"Параметры сетки",
    u"Границы видимости",
    u"Верхняя",
    u"Нижняя",
    u"Левая",
    u"Правая",
    u"Шрифт",
    u"Цвета и шрифты",
    u"Цвета",
    u"Сетка",
    u"Курсор",
    u"Фон",
    u"Легенда",
    u"Горизонтальные",
    u"Вертикальные",
    u"Тип линий",
    u"Ломаные",
    u"Толщина линий графика",
    u"Заполнение",
    u"Без заполнения",
    u"С заполнением",
    u"Положительное",
    u"Знакопеременное",
    u"от",
    u"до",
    u"Разметка",
    u"Тип осей",
    u"Вертикальная",
    u"Горизонтальная",
    u"Шкала",
    u"Вертикальная шкала",
    u"Горизонтальная шкала",
    u"Равномерная",
    u"Логарифмическая",
    u"Децибельная",
    u"1/n октавная",
    u"Надпись",
    u"Показать надпись",
    u"От предыдущего графика",
    u"Точки",
    u"Параметры дополнительных окон",
    u"Название графика",
    u"Значение абсциссы",
    u"Значение ординаты",
    u"Дельта Y",
    u"Дельта X",
    u"Отображать легенду",
    u"Отображать курсор",
    u"Все значения",
    u"Только значения абсциссы",
    u"Размер шрифта легенды",
    u"Размер шрифта разметки",
    u"Доп. настройки",
    u"Тип заполнения",
    u"Пунктирные",
    u"Штрих-пунктирные",
};

namespace {

// One line of the file-type list: the translated name is followed directly by the pattern, which
// carries its own leading space and separators.
struct FilterEntry {
    UiText text;
    const char16_t* pattern;
};

// The order here is the order in the dialog, and the position of a type is its filter index. Each
// pattern ends with one bar; only the last ends with two, which close the filter, so a new type
// goes before it.
constexpr FilterEntry kFilter[] = {
    {UiText::kGridSettingsFile, u" (*.dtx)|*.dtx|"},
    {UiText::kResultFile, u" (*.dtu)|*.dtu|"},
    {UiText::kValueFile, u" (*.csv)|*.csv|"},
    {UiText::kSpreadsheet, u" (*.xls)|*.xls|"},
    {UiText::kImage, u" (*.png)|*.png|"},
    {UiText::kAllFiles, u" (*.*)|*.*||"},
};

} // namespace

// Translates into the language current at the call and keeps each text at its source's position. A
// null source becomes an empty text, so later positions do not shift.
UiTexts BuildUiTexts(std::span<const char16_t* const> sources) {
    std::vector<std::u16string> texts;
    texts.reserve(sources.size());
    for (const char16_t* source : sources)
        texts.push_back(TranslateText(std::u16string_view(source ? source : u"")));
    return UiTexts(std::move(texts));
}

const UiTexts& GetUiTexts() {
    static std::once_flag once;
    static std::optional<UiTexts> table;
    // The first caller builds the table and concurrent callers wait for it. It is never rebuilt,
    // so references stay valid and a later language change has no effect on it.
    std::call_once(once, [] { table.emplace(BuildUiTexts()); });
    return *table;
}

std::u16string BuildFileDialogFilter(const UiTexts& texts) {
    std::u16string filter;
    for (const FilterEntry& e : kFilter)
        filter += texts[e.text] + e.pattern;
    return filter;
}

// Uses the process's table, so the filter keeps the language of the first GetUiTexts call.
std::u16string GetFileDialogFilter() {
    return BuildFileDialogFilter(GetUiTexts());
}
