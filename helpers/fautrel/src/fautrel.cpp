/*
 * Turns a device error code into a text and a warning level from two compiled-in tables. The
 * constructor spreads the short list of level ranges over an array with one entry per code, so a
 * level lookup is a bounds check and an index. Texts are searched for in their table on each call
 * and do not depend on the object's state. The array belongs to one object: it is allocated in
 * both constructors, overwritten by assignment and freed by the destructor.
 */
#include "fautrel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// String resources 1000 + code of the original library; codes not listed hold a
// single blank.
struct ErrorText {
    int code;
    const wchar_t* text;
};

// The lookup takes the first row with a matching code, so a second row for the same code would not
// be reached. Row order does not matter otherwise.
constexpr ErrorText kErrorTexts[] = {
    {39, L"Заряд аккумулятора ниже 20%"},
    {92, L"Ошибка при обращении к устройству"},
    {93, L"Перезапуск АЦП из-за сдвига каналов"},
    {94, L"Обнаружены проблемы при подключении оборудования по интерфейсу USB. Проверьте соединения кабеля "
         L"USB и при необходимости произведите переподключение оборудования"},
    {95, L"Отсутствует драйвер для устройства. Установите драйвер"},
    {96, L"Ошибка синхронизации устройства по PTP (проверьте задан ли Master и Slave)"},
    {97, L"Ошибка синхронизации устройства по PTP (большая разница по времени) "},
    {98, L"Ошибка синхронизации устройства по PTP (необходимо задать одинаковые домены)"},
    {99, L"Ошибка синхронизации устройства по PTP (устарела по цифровому порту)"},
    {100, L"Неравномерная передача данных от устройства"},
    {101, L"Пропажа данных по всем каналам устройства"},
    {102, L"Избыточные данные по всем каналам устройства"},
    {103, L"Разность времен прихода PPS по устройствам больше 100 мс"},
    {104, L"Отсутствует подключение по Ethernet"},
    {105, L"Несинхронность АЦП и ЦАП устройства"},
    {106, L"Ошибка RTC"},
    {107, L"Устройство не откалибровано"},
    {108, L"Некорректная директория"},
    {109, L"Отсутствует подключение по Ethernet"},
    {110, L"Нехватка данных для ЦАП"},
    {111, L"Переполнение буфера АЦП"},
    {112, L"Значительная разница потенциалов между землями АЦП и ЦАП"},
    {113, L"Один из каналов устройства находится в сервисном режиме"},
    {120, L"Потери данных"},
    {121, L"Нарушена синхронизация"},
    {122, L"Неисправно электропитание устройства"},
    {123, L"Данные от устройства не достоверны"},
    {124, L"Для корректной работы программы закройте Brenvik"},
    {125, L"Потеряна связь с устройством"},
    {126, L"Возникла ошибка при обмене данными по Modbus"},
    {127, L"Ошибка интерфейсного модуля, необходим ремонт"},
    {128, L"Загрузка шины CAN выше 95%"},
    {129, L"Проблемы в линии CAN"},
    {191, L"Ошибка подключения KytVesk-xW3"},
    {192, L"Проблема WaterMarks"},
    {193, L"Ошибка проверки версии прошивки"},
    {194, L"Неправильные аргументы"},
    {195, L"Ошибка SD карты"},
    {196, L"Отсутствуют файлы для конвертации"},
    {197, L"SD карта пуста"},
    {198, L"Неподдерживаемое устройство"},
    {199, L"Ошибка входа в эксклюзивный режим"},
    {210, L"Заряд аккумулятора ниже 50%"},
    {250, L"Подключенные устройства не обнаружены, программа работает в DEMO режиме"},
    {349, L"/"},
};

// Ranges of equal level, first to last code inclusive. Code 99 is a PTP
// synchronisation error like 96 to 98 and takes their level.
struct LevelRange {
    int first;
    int last;
    int level;
};

// The ranges follow one another without a gap from 0 to 599. The constructor writes them into an
// array of kCodeCount entries without a check, so no last code may exceed 599.
constexpr LevelRange kLevelRanges[] = {
    {0, 38, 2},    {39, 39, 1},   {40, 95, 2},   {96, 99, 1},   {100, 100, 1}, {101, 102, 2},
    {103, 103, 1}, {104, 105, 2}, {106, 108, 1}, {109, 109, 2}, {110, 111, 1}, {112, 112, 2},
    {113, 113, 1}, {114, 119, 2}, {120, 124, 1}, {125, 125, 2}, {126, 126, 1}, {127, 128, 2},
    {129, 129, 1}, {130, 199, 2}, {200, 399, 1}, {400, 599, 0},
};

} // namespace

CFautrel::CFautrel() : m_Levels(new int[kCodeCount]) {
    // new int[] leaves the entries uninitialised; this gives level 0 to a code that no range would
    // cover.
    std::fill(m_Levels, m_Levels + kCodeCount, 0);
    // std::fill stops before its end pointer, hence last + 1: {96, 99, 1} writes entries 96 to 99.
    // Where ranges overlapped, the later row would win.
    for (const LevelRange& r : kLevelRanges)
        std::fill(m_Levels + r.first, m_Levels + r.last + 1, r.level);
}

// A fresh array is needed because each destructor deletes its own; a copied pointer would be
// deleted twice.
CFautrel::CFautrel(const CFautrel& other) : m_Levels(new int[kCodeCount]) {
    std::memcpy(m_Levels, other.m_Levels, sizeof(int) * kCodeCount);
}

CFautrel::~CFautrel() {
    delete[] m_Levels;
}

CFautrel& CFautrel::operator=(const CFautrel& other) {
    // Both arrays hold kCodeCount entries, so the old one is reused without allocating. The test
    // keeps memcpy from being given the same memory as source and destination, which it does not
    // allow.
    if (this != &other) std::memcpy(m_Levels, other.m_Levels, sizeof(int) * kCodeCount);
    return *this;
}

std::wstring CFautrel::kdeErrorHelpString(int code) {
    if (code < 0 || code >= kCodeCount) return {};
    // A linear search over the listed codes; code 114 has no row, so it reaches the end and gets
    // the blank.
    auto it = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                           [code](const ErrorText& e) { return e.code == code; });
    return it != std::end(kErrorTexts) ? std::wstring(it->text) : std::wstring(L" ");
}

int CFautrel::kdeGetWarningLevel(int code) {
    // The check must come before the index: code 600 would read one past the end of the array.
    if (code < 0 || code >= kCodeCount) return -1;
    return m_Levels[code];
}
