// The channel menu's texts, the dispatch calls to the channel server, the
// number texts and the map page.
#include "columntree/MenuEx.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "orbisk.h"
#include "varnik/os/dirs.h"
#include "varnik/os/log.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace columntree {

using varnik::com::DispId;
using varnik::com::Variant;
using varnik::com::VarType;

namespace {

// Builds the popup menu that describes a channel, or one from a list of given texts, formats its
// numbers and shows a channel's position on a map page. BuildItemMenu prefers the model's own
// texts and otherwise finds the channel by its id, after which BuildChannelMenu reads one property
// after another through ChannelServer. A failed call yields -101 or empty text instead of an
// exception, so the menu is still completed. BuildChannelMenu also stores the position that
// ShowMap uses later. The texts below are addressed by index, so their order must not change.
constexpr std::array<std::u16string_view, kPropertyTextCount> kSources{
    u"нет",
    u"есть",
    u"Возможность синхронизации",
    u"Чувствительность",
    u"Смещение пост. составляющей",
    u"Опорное значение",
    u"Минимальный уровень",
    u"Максимальный уровень",
    u"Частота дискретизации",
    u"Координаты",
    u"Долгота",
    u"Широта",
    u"Комментарий",
    u"откл. канал ЦАП",
    u"неактивный виртуальный",
    u"высокоск. датчик",
    u"Откл. интеллектуальный датчик",
    u"интел. датчик",
    u"Канал",
    u"ЦАП",
    u"АЦП",
    u"виртуальный",
    u"цифровой",
    u"откл. канал АЦП",
    u"канал откл. АЦП",
    u"Объект",
    u"Гц",
    u"мкВ",
    u"мВ",
    u"кВ",
    u"Ом",
    u"В",
};

// The text of each channel kind 0 to 9.
constexpr std::array<int, 10> kKindText{20, 19, 21, 22, 23, 24, 17, 16, 15, 14};

// The mark of each direction p of a position.
struct DirectionMark {
    int32_t p;
    std::u16string_view mark;
};
constexpr std::array<DirectionMark, 8> kDirectionMarks{{
    {0, u"o"},
    {-1, u"o"},
    {1, u"\u2799"},
    {2, u"\u2190"},
    {3, u"\u279A"},
    {4, u"\u2798"},
    {5, u"\u2191"},
    {6, u"\u2193"},
}};

std::u16string_view directionMark(int32_t p) {
    for (const DirectionMark& d : kDirectionMarks)
        if (d.p == p) return d.mark;
    // A direction outside the table gets no mark, so the menu line simply ends after "P: ".
    return {};
}

// Sensitivity units shown in volts: the unit text and its factor to volts.
struct SensitivityFactor {
    int unitText;
    double factor;
};
constexpr std::array<SensitivityFactor, 3> kSensitivityFactors{{{27, 1e6}, {28, 1e3}, {29, 1e-3}}};

const std::u16string& T(int index) {
    return propertyText(index);
}

// Widens byte by byte, which is right only for ASCII, such as the output of std::to_chars.
std::u16string ascii(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

const std::u16string& propertyText(int index) {
    static std::once_flag once;
    static std::array<std::u16string, kPropertyTextCount> texts;
    // Translation happens once, on first use, and the results are kept for the life of the
    // process. The returned references therefore stay valid, but the texts do not follow a later
    // change of language.
    std::call_once(once, [] {
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = TranslateText(kSources[i]);
    });
    static const std::u16string none;
    // An index outside the table gives a shared empty string, so callers need no check of their
    // own.
    return index >= 0 && index < kPropertyTextCount ? texts[static_cast<std::size_t>(index)] : none;
}

// --- the channel server ---------------------------------------------------------------

void ChannelServer::attach(varnik::com::IDispatch* d) {
    // Taking the new reference before dropping the old one keeps the object alive when the same
    // one is attached again. Null just releases the current server.
    if (d) d->addRef();
    if (d_) d_->release();
    d_ = d;
}

bool ChannelServer::call(DispId id, std::initializer_list<Variant> args, VarType kind, Variant& out) const {
    if (!d_) return false;
    // Refusals, results that cannot be converted and exceptions all end as a log line and false.
    // out is meant to be read only after true.
    try {
        std::vector<Variant> a(args);
        Variant result;
        varnik::com::HRESULT h = d_->invoke(id, varnik::com::DISPATCH_METHOD, a, &result);
        if (!varnik::com::failed(h)) h = result.changeType(kind, out);
        if (!varnik::com::failed(h)) return true;
        varnik::os::debugOut("column tree: channel server call " + std::to_string(id) + " failed (" +
                             std::to_string(static_cast<uint32_t>(h)) + ")");
    } catch (...) {
        varnik::os::debugOut("column tree: channel server call " + std::to_string(id) + " threw");
    }
    return false;
}

int32_t ChannelServer::i4(DispId id, std::initializer_list<Variant> args) const {
    Variant v;
    // -101 stands for a failed call. Where a count is expected it acts as none: the loop in
    // FindChannel does not run, and BuildChannelMenu returns -2.
    return call(id, args, VarType::I4, v) ? static_cast<int32_t>(v.asInt()) : -101;
}

float ChannelServer::r4(DispId id, std::initializer_list<Variant> args) const {
    Variant v;
    return call(id, args, VarType::R4, v) ? v.asR4() : -101.0f;
}

std::u16string ChannelServer::bstr(DispId id, std::initializer_list<Variant> args) const {
    Variant v;
    return call(id, args, VarType::Text, v) ? v.asText() : std::u16string();
}

// --- numbers ------------------------------------------------------------------------------

std::u16string trimNumber(std::u16string_view text) {
    if (text.empty()) return {};
    std::size_t e = text.rfind(u'e');
    if (e == std::u16string_view::npos) e = text.rfind(u'E');
    // Mantissa and exponent are trimmed separately: "1.500000e+05" becomes "1.5e+5". An exponent
    // of zeros only keeps a single 0.
    if (e != std::u16string_view::npos) {
        std::u16string mantissa = trimNumber(text.substr(0, e));
        std::u16string_view rest = text.substr(e + 1);
        std::u16string sign;
        if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) {
            sign = rest.front();
            rest.remove_prefix(1);
        }
        while (!rest.empty() && rest.front() == u'0')
            rest.remove_prefix(1);
        return mantissa + text[e] + sign + (rest.empty() ? std::u16string(u"0") : std::u16string(rest));
    }
    std::u16string t(text);
    // Zeros are cut only behind a decimal point, so "100" stays whole while "2.000000" becomes
    // "2". If nothing is left, as with ".0", the result is "0".
    if (t.find(u'.') != std::u16string::npos && t.back() == u'0') {
        while (!t.empty() && t.back() == u'0')
            t.pop_back();
        if (!t.empty() && t.back() == u'.') t.pop_back();
        if (t.empty()) t = u"0";
    }
    return t;
}

namespace {
std::u16string formatWith(double v, std::chars_format f) {
    // The longest fixed output of a double has a sign, 309 digits, the point and 6 decimals, 317
    // characters in all, so the buffer holds it.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, f, 6);
    std::u16string s = ascii(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    // A locale's decimal comma never gets here, but the menu keeps its guard.
    for (char16_t& c : s)
        if (c == u',') c = u'.';
    return s;
}
} // namespace

std::u16string formatFixed(double v) {
    return formatWith(v, std::chars_format::fixed);
}

// Keeps six significant digits and may switch to an exponent: 44100 stays "44100", 1234567 becomes
// "1.23457e+06".
std::u16string formatGeneral(double v) {
    return formatWith(v, std::chars_format::general);
}

// --- the menus -------------------------------------------------------------------------------

int FindChannel(const ChannelServer& server, const ChannelId& id) {
    const int32_t n = server.i4(7);
    ChannelId buffer{};
    for (int32_t i = 0; i < n; ++i) {
        // The id comes back through the buffer's address, and the returned number is not used.
        // Each channel costs one call until a match is found.
        server.i4(115, {Variant(i), Variant(static_cast<const void*>(buffer.data()))});
        if (std::memcmp(buffer.data(), id.data(), id.size()) == 0) return i;
    }
    return -1;
}

int CMenuEx::BuildTextMenu(std::u16string_view text) {
    // Returns before newPopup, so empty text leaves an existing menu as it was.
    if (text.empty()) return -1;
    newPopup();
    while (!text.empty()) {
        const std::size_t semi = text.find(u';');
        const std::u16string_view part = text.substr(0, semi);
        // Empty parts add no line: "A;;B" gives two lines. Without a further semicolon, substr
        // takes all the remaining text.
        if (!part.empty()) append(std::u16string(part), 0);
        if (semi == std::u16string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return 0;
}

int CMenuEx::BuildChannelMenu(int channel, const ChannelServer& server) {
    if (!server.hasWindow()) return -1;
    const int32_t K = channel;
    // Rejects an index outside the server's list with -2 before the old popup is replaced.
    if (K < 0 || K >= server.i4(7)) return -2;
    newPopup();
    const Variant k(K);

    std::u16string u = server.bstr(10, {k});
    // A compound unit is bracketed because the sensitivity line puts it behind a slash: "m/s"
    // becomes "(m/s)".
    if (u.find_first_of(u"*/") != std::u16string::npos) u = u"(" + u + u")";
    const std::u16string unit = TranslateText(std::u16string_view(u));

    // The name line with the channel's kind.
    const int32_t L = server.i4(43, {k});
    int32_t F = 0;
    server.i4(131, {Variant(L), Variant::byRef(VarType::I4, &F)});
    const int32_t stateOfL = server.i4(127, {Variant(L)});
    const int32_t state = server.i4(126, {k});
    std::u16string kind;
    // The first two cases take precedence over the kind number from the server. A number outside 0
    // to 9, including the -101 of a failed call, falls back to text 18.
    if (stateOfL == 1 && state == 1 && F == 1) {
        kind = T(19);
    } else if (state == 1 && F == 0) {
        kind = T(24);
    } else {
        const int32_t value = server.i4(95, {k});
        kind = value >= 0 && value < static_cast<int32_t>(kKindText.size())
                   ? T(kKindText[static_cast<std::size_t>(value)])
                   : T(18) + u":";
    }
    append(T(18) + u": " + server.bstr(9, {k}) + u" (" + kind + u")", 0);

    UINT n = 0;
    const std::u16string comment = server.bstr(165, {k});
    // A comment made up of just the invisible separator U+2063 would look blank, so it counts as
    // none.
    if (!comment.empty() && comment != u"\u2063") {
        append(T(12) + u": " + comment, 1);
        n = 1;
    }
    const std::u16string object = server.bstr(211, {k});
    if (!object.empty()) append(T(25) + u": " + object, n);

    double x = 0, y = 0, z = 0;
    int32_t p = 0;
    server.i4(166, {k, Variant::byRef(VarType::R8, &x), Variant::byRef(VarType::R8, &y),
                    Variant::byRef(VarType::R8, &z), Variant::byRef(VarType::I4, &p)});
    // All zeros with direction 0 or -1 mean that no position is set, and the line is left out. The
    // variables start at 0, so this also holds when the call writes nothing.
    if (!(x == 0 && y == 0 && z == 0 && (p == 0 || p == -1))) {
        ++n;
        // Two non-zero values without height or direction are taken as latitude and longitude and
        // kept for ShowMap. If either is exactly 0, the position is shown as X, Y and Z instead.
        if (z == 0 && p == -1 && x != 0 && y != 0) {
            std::u16string label = server.bstr(83, {k});
            // Only the text behind the last semicolon becomes the map label: "A;B" gives "B".
            if (const std::size_t semi = label.rfind(u';'); semi != std::u16string::npos)
                label.erase(0, semi + 1);
            label_ = std::move(label);
            latitude_ = x;
            longitude_ = y;
            append(T(11) + u": " + formatFixed(x) + u" " + T(10) + u": " + formatFixed(y), n, true);
        } else {
            append(T(9) + u": X: " + trimNumber(formatFixed(x)) + u"; Y: " + trimNumber(formatFixed(y)) +
                       u"; Z: " + trimNumber(formatFixed(z)) + u"; P: " + std::u16string(directionMark(p)),
                   n);
        }
    }

    ++n;
    append(T(8) + u": " + formatGeneral(server.r4(4, {k})) + u" " + T(26), n);

    struct Level {
        int text;
        DispId id;
    };
    // Each pair joins a text index with the call that supplies its value, and the order of the
    // pairs is the order of the lines.
    for (const Level level : {Level{7, 11}, Level{6, 12}, Level{5, 13}, Level{4, 40}}) {
        ++n;
        const float v = server.r4(level.id, {k});
        // Also catches negative zero, which formatGeneral would write as "-0".
        if (level.id == 40 && v == 0)
            append(T(level.text) + u": 0 " + unit, n);
        else
            append(T(level.text) + u": " + formatGeneral(v) + u" " + unit, n);
    }

    double s = server.r4(70, {k});
    std::u16string su = server.bstr(174, {k});
    bool scaled = false;
    for (const SensitivityFactor& f : kSensitivityFactors)
        if (!scaled && su == T(f.unitText)) {
            // Only the number changes and the unit text stays: 0.002 with text 28 is shown as 2.
            s *= f.factor;
            scaled = true;
        }
    if (!scaled && su == T(30)) su = T(31);
    ++n;
    // Zero sensitivity is shown as a dash without units.
    if (s == 0)
        append(T(3) + u": -", n);
    else
        append(T(3) + u": " + formatGeneral(s) + u" " + TranslateText(std::u16string_view(su)) + u"/" + unit,
               n);

    // Starting at 0 makes the line say no when the call writes nothing.
    int32_t sync = 0;
    server.i4(113, {k, Variant::byRef(VarType::I4, &sync)});
    append(T(2) + u": " + (sync != 0 ? T(1) : T(0)), n + 1);
    return 0;
}

bool BuildItemMenu(CMenuEx& menu, const ColumnTreeModel& model, ItemId item, const ChannelServer& server) {
    if (!model.exists(item)) return false;
    // Once the model has menu texts, they alone decide. An item without a text gets false and not
    // the channel menu.
    if (!model.menuTexts().empty()) return menu.BuildTextMenu(model.menuTextOf(item)) == 0;
    if (!server.hasWindow() || model.channelIds().empty()) return false;
    const int k = FindChannel(server, model.channelIdOf(item));
    if (k < 0 || k >= server.i4(7)) return false;
    return menu.BuildChannelMenu(k, server) == 0;
}

// --- the map page ---------------------------------------------------------------------------

namespace {

// Removes the page when the process that made it ends.
struct MapPage {
    std::string path;
    // A forked child inherits this object, and comparing process ids keeps the child's exit from
    // deleting the parent's page.
    pid_t owner = 0;
    ~MapPage() {
        if (!path.empty() && ::getpid() == owner) ::unlink(path.c_str());
    }
};

} // namespace

std::u16string mapPagePath() {
    static std::once_flag once;
    static MapPage page;
    // Runs once per process even if it fails, so after a failure later calls also return an empty
    // path and ShowMap does nothing.
    std::call_once(once, [] {
        std::error_code ec;
        const std::filesystem::path dir = varnik::os::runtimeDir(ec);
        if (ec) {
            varnik::os::debugOut("column tree: no runtime directory for the map page: " + ec.message());
            return;
        }
        const std::string name = (dir / ("mapTemp-" + std::to_string(::getpid()) + ".html")).string();
        // Whatever holds the name (a page left by an earlier process with this
        // id, or a link put there) goes; unlink never follows a link.
        ::unlink(name.c_str());
        // O_EXCL makes the open fail if the name has appeared again since the unlink, so the page
        // is a file this process created. Mode 0600 limits it to the user.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            varnik::os::debugOut("column tree: the map page cannot be made: " +
                                 std::string(std::strerror(errno)));
            return;
        }
        ::close(fd);
        // Set only after the file exists, so the destructor removes nothing this process did not
        // create.
        page.path = name;
        page.owner = ::getpid();
    });
    return varnik::os::utf8ToUtf16(page.path);
}

void CMenuEx::ShowMap() {
    // Both values must be non-zero, the same condition under which BuildChannelMenu stores a
    // position.
    if (latitude_ == 0 || longitude_ == 0) return;
    try {
        const std::u16string path = mapPagePath();
        if (path.empty()) return;
        COrbisk page;
        // An empty result from Init means the page was not written, so there is nothing to show.
        // The bubble has to be added before Show.
        if (page.Init(path).empty()) {
            varnik::os::debugOut("column tree: the map page could not be written");
            return;
        }
        page.AddCustomBubble(latitude_, longitude_, u"", label_);
        page.Show();
    } catch (const std::exception& e) {
        varnik::os::debugOut(std::string("column tree: the map could not be shown: ") + e.what());
    }
}

} // namespace columntree
