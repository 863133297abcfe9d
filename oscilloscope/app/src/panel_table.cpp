/*
 * Holds the panel's data as tables keyed by control id and does the arithmetic that places and
 * converts them. The tables are function-local statics built on first use and handed out as const
 * references or pointers, so callers may keep what they get. An id links the tables: the template
 * gives its place, the text maps its wording, and the id lists its colour group, layouts and
 * enabling group, so a changed id has to follow through them all. The remaining functions compute
 * from their arguments alone, apart from the two methods that overwrite a colour set or panel
 * state with defaults.
 */
#include "panel_table.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace quillmar {

namespace {

// Left edges, 60 units apart. Grid items are 54 wide, which leaves a gap of 6, and the last column
// ends at 498 + 54 = 552 within the template's 556.
constexpr int kColumns[5] = {258, 318, 378, 438, 498};

// Expands the compact rows into single items, corrects the irregular ones by id, then appends the
// items that lie outside the grid.
std::vector<PanelItem> buildTemplate() {
    std::vector<PanelItem> t;
    // The screen spans x 6 to 252, one gap before the first column, and ends at y 163, above the
    // button row at 168.
    t.push_back({1000, ItemKind::Screen, 6, 1, 246, 162});
    // One row of the five columns: ids, kind, y, height, the toggles.
    struct Row {
        std::array<int, 5> ids;
        ItemKind kind;
        int y, cy;
        std::array<bool, 5> toggle;
    };
    // Position in ids and toggle selects the column, so the entries of a row must stay in the
    // order of kColumns. An empty toggle list makes all five false.
    const Row rows[] = {
        {{1034, 1035, 1036, 1037, 1038}, ItemKind::Button, 0, 18, {true, true, true, false, false}},
        {{1059, 1060, 1061, 1062, 1108}, ItemKind::Label, 24, 12, {}},
        {{1039, 1045, 1051, 1054, 1040}, ItemKind::Indicator, 36, 18, {}},
        {{1064, 1065, 1071, 1066, 1075}, ItemKind::Label, 60, 12, {}},
        {{1102, 1103, 1105, 1104, 1106}, ItemKind::Regulator, 72, 18, {}},
        {{1095, 1096, 1168, 1154, 1076}, ItemKind::Label, 96, 12, {}},
        {{1093, 1094, 1167, 1153, 1074}, ItemKind::Regulator, 108, 18, {}},
        {{1072, 1073, 1156, 1078, 1077}, ItemKind::Label, 132, 12, {}},
        {{1044, 1050, 1160, 1155, 1107}, ItemKind::Regulator, 144, 18, {}},
        {{1042, 1048, 1223, 1182, 1110}, ItemKind::Button, 168, 18, {true, true, true, true, false}},
    };
    // The few items a size or a place apart from their row.
    const std::map<int, std::pair<int, int>> irregular{// id: y, height
                                                       {1106, {72, 19}},
                                                       {1154, {96, 13}},
                                                       {1156, {132, 13}},
                                                       {1160, {145, 18}}};
    const std::map<int, bool> notBold{{1153, true}, {1155, true}, {1160, true}, {1167, true}};
    for (const Row& r : rows)
        for (int c = 0; c < 5; ++c) {
            PanelItem it{r.ids[std::size_t(c)], r.kind, kColumns[c], r.y, 54, r.cy, r.toggle[std::size_t(c)]};
            // Only y and height are replaced; x still comes from the column. For example 1160
            // moves from 144 down to 145 and keeps its height of 18.
            if (auto i = irregular.find(it.id); i != irregular.end()) {
                it.y = i->second.first;
                it.cy = i->second.second;
            }
            it.bold = !notBold.count(it.id);
            t.push_back(it);
        }
    // The row below the screen: the four buttons run from x 6 to 252, the screen's own edges. The
    // trailing flags are toggle, bold and hidden in that order, so 1127 is a toggle that is not
    // bold.
    t.push_back({1127, ItemKind::Button, 6, 168, 55, 18, true, false});
    t.push_back({1100, ItemKind::Button, 66, 168, 60, 18, true});
    t.push_back({1099, ItemKind::Button, 132, 168, 60, 18, true});
    t.push_back({1158, ItemKind::Button, 198, 168, 54, 18, true});
    // The last flag hides these four. They are in neither panel layout, so a layout change does
    // not move them.
    t.push_back({1267, ItemKind::Directories, 336, 12, 36, 12, false, false, true});
    t.push_back({1269, ItemKind::Automation, 0, 0, 60, 25, false, false, true});
    t.push_back({1, ItemKind::Command, 511, 0, 36, 12, false, false, true});
    t.push_back({2, ItemKind::Command, 511, 22, 36, 12, false, false, true});
    return t;
}

const std::map<int, const char*>& labels() {
    static const std::map<int, const char*> m{
        {1059, "  Позиция  "},  {1060, "  Позиция  "},   {1061, "  Позиция  "},  {1062, "  Позиция  "},
        {1108, "  Уровень  "},  {1064, " Вольт/дел "},   {1065, " Вольт/дел "},  {1071, "  Операция  "},
        {1066, "  Сек/дел  "},  {1075, "  Источник  "},  {1095, "   Вход    "},  {1096, "   Вход    "},
        {1168, "Интерполяция"}, {1154, " Сбор данных "}, {1076, "   Фронт   "},  {1072, "  Пробник  "},
        {1073, "  Пробник  "},  {1156, "  Свечение  "},  {1078, " Усреднения "}, {1077, "   Режим   "}};
    return m;
}

const std::map<int, const char*>& captions() {
    static const std::map<int, const char*> m{
        {1034, "КАНАЛ 1"},    {1035, "КАНАЛ 2"},  {1036, "МАТЕМАТ"}, {1037, "ГОРИЗОНТ"},  {1038, "ЗАПУСК"},
        {1042, "ИНВЕРСИЯ"},   {1048, "ИНВЕРСИЯ"}, {1099, "ПУСК"},    {1100, "ИЗМЕРЕНИЯ"}, {1110, "ВЫХОД"},
        {1127, "РАЗВЕРНУТЬ"}, {1158, "ЗАПИСЬ"},   {1182, "СПЕКТР"},  {1223, "ВИД"}};
    return m;
}

} // namespace

const std::vector<PanelItem>& MainTemplate() {
    static const std::vector<PanelItem> t = buildTemplate();
    return t;
}

// The pointer stays valid for the life of the program because the template vector never changes
// once built. An unknown id gives null, which the caller must check.
const PanelItem* FindItem(int id) {
    for (const PanelItem& it : MainTemplate())
        if (it.id == id) return &it;
    return nullptr;
}

IndicatorLimits LimitsOf(int id) {
    return id == 1054 ? IndicatorLimits{-10.0, 5.0} : IndicatorLimits{-99.99, 99.99};
}

// An id without a label gives an empty string and never null, so the result can be used as text
// directly. ButtonCaption does the same.
const char* LabelText(int id) {
    auto i = labels().find(id);
    return i == labels().end() ? "" : i->second;
}

const char* ButtonCaption(int id) {
    auto i = captions().find(id);
    return i == captions().end() ? "" : i->second;
}

// The position of a text in its list is the index the rest of the program works with, so
// reordering changes meanings: entry 3 of 1160, for instance, is the one AfterglowFor maps to 50
// traces. An id without a list shares one static empty vector.
const std::vector<std::string>& RegulatorEntries(int id) {
    static const std::vector<std::string> none;
    static const std::map<int, std::vector<std::string>> m{
        {1093, {"ПОСТ. ТОК", "ПЕРЕМ. ТОК"}},
        {1094, {"ПОСТ. ТОК", "ПЕРЕМ. ТОК"}},
        {1044, {"1x", "10x"}},
        {1050, {"1x", "10x"}},
        {1105, {"К1 + К2", "К1 - К2", "К2 - К1"}},
        {1106, {"КАНАЛ 1", "КАНАЛ 2"}},
        {1074, {"НАРАСТАЮЩ", "УБЫВАЮЩ"}},
        {1107, {"АВТО", "ОБЫЧНЫЙ"}},
        {1153, {"УСРЕДНЕНИЕ", "ПИКОВЫЙ", "ВЫБОРКА"}},
        {1155, {"4", "8", "16", "32", "64"}},
        {1160, {"ВЫКЛ", "1 с", "2 с", "5 с", "БЕСК", "ЦИФР"}},
        {1167, {"НЕТ", "ЛИНЕЙНАЯ", "SIN(X) / X"}}};
    auto i = m.find(id);
    return i == m.end() ? none : i->second;
}

const std::vector<std::string>& OtherTexts() {
    static const std::vector<std::string> t{
        // Screen legends.
        "К", "Мат.", "Гор", "Триг", "Поз", "верт.поз.", "дел",
        // Measurement kinds, marker kinds, sources.
        "Частота", "Период", "Среднее", "Размах", "СКЗ", "Минимум", "Максимум", "Нарастание", "Спад",
        "Пол.импульс", "Отр.импульс", "Пол.выброс", "Отр.выброс", "Высокое", "Низкое", "Фаза", "Нет",
        "Разность,В", "Разность,с", "Курсор1,с", "Курсор1,В", "Курсор2,с", "Курсор2,В", "Курсор1", "Курсор2",
        "Канал 1", "Канал 2",
        // The measurement dialog.
        "Измерения", " Источник ", "  Тип  ", "  Поле", "Гор.курсоры", "Верт.курсоры", "Установить", "Отмена",
        // Signal recording.
        "Временная реализация сигнала\n", "Дата", "Время", "Канал", "Мат.канал", "мкc",
        "Записать сигнал в файл", "Все файлы", "Файл результатов",
        // The spectrum window.
        "Спектр", "Гц", "Частота ", " уровень(СКЗ) ", "мВ", "Прямоугольное", "Хана", "Хэмминга", "Блэкмана",
        "Блэкмана стд", "Барлета", "Весовое окно"};
    return t;
}

// The lists stand in the order of the ColourKind values, since the kind is used directly as the
// index: kIndicators is 3 and gets the list that begins with 1039. A new kind needs its list at
// the same position.
const std::vector<int>& ControlList(ColourKind kind) {
    static const std::array<std::vector<int>, 5> lists{
        std::vector<int>{1034, 1035, 1036, 1037, 1038},
        std::vector<int>{1127, 1042, 1048, 1099, 1100, 1110, 1158, 1182, 1223},
        std::vector<int>{1044, 1050, 1102, 1103, 1104, 1093, 1094, 1105, 1106, 1107, 1074, 1153, 1155, 1160,
                         1167},
        std::vector<int>{1039, 1045, 1051, 1054, 1040},
        std::vector<int>{1059, 1060, 1061, 1062, 1064, 1065, 1066, 1071, 1072, 1073,
                         1075, 1076, 1077, 1095, 1096, 1108, 1154, 1078, 1156, 1168}};
    return lists[std::size_t(kind)];
}

// Every template item except the four hidden ones, the screen 1000 included: 50 grid items, 4
// buttons below the screen and the screen make 55.
const std::vector<int>& NormalLayout() {
    static const std::vector<int> l{1034, 1035, 1036, 1037, 1038, 1042, 1048, 1099, 1100, 1110, 1127,
                                    1158, 1182, 1223, 1059, 1060, 1061, 1062, 1064, 1065, 1066, 1071,
                                    1095, 1096, 1072, 1073, 1108, 1075, 1076, 1077, 1154, 1078, 1156,
                                    1168, 1039, 1045, 1051, 1054, 1040, 1102, 1103, 1105, 1104, 1093,
                                    1094, 1044, 1050, 1106, 1074, 1107, 1153, 1155, 1160, 1167, 1000};
    return l;
}

// The screen and the seven buttons of kCompactRowIds. The order here differs from the
// left-to-right order that CompactRow uses, so the two must not be paired by index.
const std::vector<int>& CompactLayout() {
    static const std::vector<int> l{1099, 1100, 1110, 1127, 1158, 1000, 1182, 1223};
    return l;
}

// All five kinds share the same disabled text and face. Only the two button kinds have a pressed
// colour; the others leave it at 0.
void COscColor::SetDefaultColours() {
    on[kHeadButtons] = {0x00FF80, 0x000000, 0x004000};
    off[kHeadButtons] = {0xC8C8C8, 0x808080, 0x808080};
    on[kFuncButtons] = {0x008000, 0x000000, 0x004000};
    off[kFuncButtons] = {0xC8C8C8, 0x808080, 0x808080};
    on[kIndicators] = {0x20A5DA, 0x000000, 0};
    off[kIndicators] = {0xC8C8C8, 0x808080, 0};
    on[kRegulators] = {0x008000, 0x000000, 0};
    off[kRegulators] = {0xC8C8C8, 0x808080, 0};
    on[kLabels] = {0x00FFFF, 0x000000, 0};
    off[kLabels] = {0xC8C8C8, 0x808080, 0};
    channel[0] = 0x0000FF;
    channel[1] = 0x8CE6F0;
    channel[2] = 0xFACE87;
    markerX = 0x0000FF;
    markerY = 0xFF0000;
    delay = 0x8CE6F0;
    grid = 0x696969;
    background = 0x000000;
    text = 0xFFFFFF;
}

// Entry 0 of inverted, volts, coupling and probe keeps its earlier value, as the loop and the
// assignments cover channels 1 and 2. The time base of 250 microseconds per division is neither
// fast nor rolling by the predicates below.
void COscData::ResetSettings() {
    version = 2;
    pos[0] = 0;
    pos[1] = 2.5f;
    pos[2] = -2.5f;
    markerX1 = 0.3f;
    markerX2 = -0.1f;
    markerY1 = 0.1f;
    markerY2 = -0.1f;
    level = 3.0f;
    delay = 0;
    shown[0] = 0;
    shown[1] = shown[2] = 1;
    reserved[0] = reserved[1] = 1;
    layout = 1;
    spectrum = runState = 0;
    inverted[1] = inverted[2] = 0;
    for (int c = 1; c < 3; ++c) {
        volts[c] = 0.2f;
        coupling[c] = probe[c] = 0;
    }
    math = 0;
    timeBase = 0.00025f;
    trigSource = trigEdge = trigMode = acqMode = 0;
    averages = 0;
    afterglow = 0;
    interpolation = 1;
}

// Bits 4 and 8 keep the right and bottom margins in proportion, bits 1 and 2 scale the top and
// left. A clear bit 4 or 8 leaves that edge where it was. With flags 15 and a width going from 556
// to 1112, a control at 258..312 gets right 1112 - 244 x 2 = 624 and left 516. The initial right
// and bottom must not be zero, as they are divisors.
Box ResizeBox(const Box& r, const Box& i, const Box& c, int flags) {
    const float rx = float(c.right) / float(i.right), ry = float(c.bottom) / float(i.bottom);
    Box o;
    o.right = (flags & 4) ? c.right - int(float(i.right - r.right - i.left) * rx) : r.right;
    o.bottom = (flags & 8) ? c.bottom - int(float(i.bottom - r.bottom - i.top) * ry) : r.bottom;
    // Without bit 1 or 2 the control keeps its size and hangs from the edge computed above, so
    // right and bottom have to be settled first.
    o.top = (flags & 1) ? int(float(r.top) * ry) + c.top : o.bottom - (r.bottom - r.top);
    o.left = (flags & 2) ? int(float(r.left) * rx) + c.left : o.right - (r.right - r.left);
    return o;
}

// The step divides the whole span by seven, rounded down, while the width is that of r2 and the
// vertical place that of r1. With r1.left 6 and r2 at 498..552 the step is 546 / 7 = 78, so the
// buttons start at 6, 84 and so on to 474, each 54 wide.
std::array<Box, 7> CompactRow(const Box& r1, const Box& r2) {
    const int step = (r2.right - r1.left) / 7, width = r2.right - r2.left;
    std::array<Box, 7> row;
    for (int n = 0; n < 7; ++n) {
        const int left = r1.left + n * step;
        row[std::size_t(n)] = {left, r1.top, left + width, r1.bottom};
    }
    return row;
}

// The limit itself counts as fast: the test is "not above", so 1e-5 gives true.
bool IsFastTimebase(float t) {
    return !(kFastTimebase < t);
}

// True when ten divisions last about a second or more. The bound just under 1 absorbs float
// rounding at 0.1 s per division; 0.05 gives 0.5 and is false.
bool IsRollTimebase(float t) {
    return double(t * 10.0f) >= 0.999999;
}

// Entry 0 (off) and any index outside the table keep a single trace with style 0.
Afterglow AfterglowFor(int e) {
    static const std::map<int, Afterglow> m{
        {1, {10, 0}}, {2, {20, 0}}, {3, {50, 0}}, {4, {10, 1}}, {5, {10, 2}}};
    auto i = m.find(e);
    return i == m.end() ? Afterglow{1, 0} : i->second;
}

double TriggerMarker(double P, double L, bool inverted) {
    return ((inverted ? P - L : P + L) / 10) + 0.5;
}

// The probe argument is the entry's index, used as a power of ten: entry 0 (1x) gives 0.002..5 and
// entry 1 (10x) gives 0.02..50.
IndicatorLimits ProbeRange(int probe) {
    const double f = std::pow(10.0, probe);
    return {0.002 * f, 5 * f};
}

// The column's head button (1036, 1034 or 1035) is not listed, so enabling or disabling a column
// by this list leaves its switch alone. A k outside 0..2 gives an empty list.
const std::vector<int>& ChannelColumn(int k) {
    static const std::array<std::vector<int>, 3> cols{
        std::vector<int>{1051, 1105, 1061, 1071},
        std::vector<int>{1039, 1102, 1093, 1044, 1042, 1059, 1064, 1095, 1072},
        std::vector<int>{1045, 1103, 1094, 1050, 1048, 1060, 1065, 1096, 1073}};
    static const std::vector<int> none;
    return k >= 0 && k < 3 ? cols[std::size_t(k)] : none;
}

const std::vector<int>& TriggerColumn() {
    static const std::vector<int> c{1040, 1106, 1074, 1107, 1108, 1075, 1076, 1077};
    return c;
}

// Replaces the first four "%d" in order and copies everything else as it stands, including other
// conversions and any further "%d". For example "%d.%d" with 1 and 2 gives "1.2", and unused
// numbers are dropped.
std::string AboutLine(const std::string& format, int a, int b, int c, int d) {
    // The format is the program's own string resource with four integer conversions.
    std::string out;
    const int parts[4] = {a, b, c, d};
    int n = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && n < 4) {
            out += std::to_string(parts[n++]);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Sizes are fractions of the client area truncated to whole pixels. At H = 500 the graphs start at
// y 57; one alone is 432 high, two are 211 each with 10 between them, and both arrangements end at
// 489.
SpectrumLayout LayOutSpectrum(int W, int H, const int flags[2]) {
    SpectrumLayout l;
    const double top = 0.02, row = 0.075, below = 0.02, bottom = 0.02, between = 0.02;
    const int n = (flags[0] > 0) + (flags[1] > 0);
    const double free = 1 - top - row - below - bottom;
    // The check on n avoids a division by zero when neither channel is shown.
    const int h = n > 0 ? int(std::trunc((free - (n - 1) * between) * H)) / n : 0;
    const int x = int(std::trunc(0.02 * W)), width = int(std::trunc((1 - 0.02 - 0.02) * W));
    const int y0 = int(std::trunc((top + row + below) * H)), g = int(std::trunc(between * H));
    int k = 0;
    for (int c = 0; c < 2; ++c) {
        l.shown[c] = flags[c] > 0;
        if (!l.shown[c]) continue;
        // The slot number k advances only for a shown channel, which lets channel 2 move up to the
        // first place when it is alone.
        const int y = y0 + k * (h + g);
        l.graph[c] = {x, y, x + width, y + h};
        ++k;
    }
    const int ry = int(std::trunc(top * H)), rh = int(std::trunc(row * H));
    const int bw = int(std::trunc(0.15 * W)), gap = int(std::trunc(0.05 * W));
    int bx = int(std::trunc(0.05 * W));
    for (int c = 0; c < 2; ++c) {
        l.button[c] = {bx, ry, bx + bw, ry + rh};
        bx += bw + gap;
    }
    // The loop has already moved bx one gap past the second button, so the caption stands two gaps
    // away. At W = 1000 the buttons are 50..200 and 250..400, the caption 500..650 and the
    // regulator 650..850.
    const int cx = bx + gap, cw = int(std::trunc(0.15 * W)), rw = int(std::trunc(0.2 * W));
    l.caption = {cx, ry, cx + cw, ry + rh};
    l.regulator = {cx + cw, ry, cx + cw + rw, ry + rh};
    return l;
}

} // namespace quillmar
