/*
 * Resolves a class id or ProgID to one row of a fixed table and acts on that row. Registration and
 * error wording both start from FindHostedClass, so they agree on which ids are known; an id of no
 * row cannot be registered here, and its message shows the id in place of a translated name. The
 * table is constant, so the pointers and spans handed out stay valid while the program runs.
 */
#include "ControlRegistry.h"

#include "varnik/com/module.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace lorvane::controls {

namespace {

// Each class id repeats a wrapper's kClassId in HostedControls.h. Both must change together, or
// the wrapper loses its library registration and its name in messages.
constexpr std::array<HostedClass, 7> kClasses{{
    {"{4B8E1D20-7C3A-4F95-B2E6-91A0C5D37002}", "BELVAR.BelvarCtrl.1", "libBelvar.so", u"график"},
    {"{2F7B9C30-6A1D-4E83-B5C2-7D4E0A9F1002}", "CINDRAL.CindralCtrl.1", "libCindral.so", u"спектрограмма"},
    {"{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C5002}", "WENDRA.WendraCtrl.1", "libWendra.so", u"цветовая шкала"},
    {"{4D7E19C2-58A3-4F0B-8E16-2B9C0A7D3102}", "DURNEL.DurnelCtrl.1", "libDurnel.so",
     u"стандартные директории"},
    {"{0ECD9B64-23AA-11D0-B351-00A0C9055D8E}", "VARNIKGRID.VarnikGridCtrl.1", "libVarnikGrid.so", u"таблица"},
    {"{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B8002}", "VARNIKXYPLOTTER.VarnikXYPlotterCtrl.1",
     "libVarnikXYPlotter.so", u"XY-график"},
    {"{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9002}", "VARNIKDATASERVER.VarnikDataServerCtrl.1",
     "libVarnikDataServer.so", u"сервер данных"},
}};

// Class ids compare without case, ProgIDs as written.
bool sameId(std::string_view a, std::string_view b) {
    return varnik::os::toUpperUtf8(std::string(a)) == varnik::os::toUpperUtf8(std::string(b));
}

std::u16string u16(std::string_view s) {
    return varnik::os::utf8ToUtf16(s);
}

// `pattern` with each "%s" replaced by the next of `parts`.
std::u16string fill(std::u16string pattern, std::initializer_list<std::u16string> parts) {
    // The search resumes behind the inserted text, so a name that itself contains "%s" is not
    // filled in again. Parts are used in order, so a translation must keep the name before the
    // library or code.
    std::size_t at = 0;
    for (const std::u16string& p : parts) {
        at = pattern.find(u"%s", at);
        if (at == std::u16string::npos) break;
        pattern.replace(at, 2, p);
        at += p.size();
    }
    return pattern;
}

} // namespace

std::span<const HostedClass> HostedClasses() {
    return kClasses;
}

const HostedClass* FindHostedClass(std::string_view id) {
    const auto* it = std::find_if(kClasses.begin(), kClasses.end(), [id](const HostedClass& c) {
        return sameId(c.clsid, id) || c.progId == id;
    });
    return it == kClasses.end() ? nullptr : &*it;
}

bool EnsureRegistered(std::string_view id) {
    const HostedClass* c = FindHostedClass(id);
    // Registration goes by the row's ProgID even when the caller passed a class id.
    return c && varnik::com::ensureClassRegistered(c->progId, c->library);
}

std::u16string CreationError(std::string_view id, varnik::com::HRESULT why) {
    const HostedClass* c = FindHostedClass(id);
    const std::u16string name = c ? TranslateText(c->name) : u16(id);
    if (why == varnik::com::REGDB_E_CLASSNOTREG) {
        if (c)
            return fill(TranslateText(u"Элемент управления «%s» не зарегистрирован: нет библиотеки %s."),
                        {name, u16(c->library)});
        return fill(TranslateText(u"Элемент управления «%s» не зарегистрирован."), {name});
    }
    if (why == varnik::com::CO_E_ERRORINDLL)
        return fill(TranslateText(u"Элемент управления «%s» не создан: его библиотека не загружается."),
                    {name});
    // "0x", eight hex digits and the end mark take 11 of the 16 characters, as in 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(why));
    return fill(TranslateText(u"Элемент управления «%s» не создан (ошибка %s)."), {name, u16(code)});
}

} // namespace lorvane::controls
