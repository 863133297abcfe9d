/*
 * Binds the members callable through dispatch to the DurnelDirs object each control owns. One
 * table of rows feeds both the dispatch map here and the module's type library, so a member is
 * added or changed in one place. A call arrives with its arguments as Variants, a lambda unpacks
 * them and forwards to dirs(), and the result goes back as a Variant. The control itself only
 * exchanges its version and draws a face in design mode.
 */
#include "durnel.h"

using namespace varnik::com;

CDurnelCtrl::CDurnelCtrl() : COleControl(durnelApp()) {}

namespace {

using C = CDurnelCtrl;

// Serves DISPIDs 3 and 6, which differ in name alone: both end in DurnelDirs::Durnel.
DispatchMember textOf(DispId id, std::string name) {
    return dispMethod<C>(id, std::move(name), VarType::Text, {VarType::Text},
                         [](C& c, std::span<Variant> a) { return Variant(c.dirs().Durnel(a[0].asText())); });
}

// The member pointer is captured by value, so the three changing members share this shape (two
// texts in, a 32-bit result out) and differ just in the function called.
DispatchMember change(DispId id, std::string name,
                      int32_t (durnel::DurnelDirs::*fn)(std::u16string_view, std::u16string_view)) {
    return dispMethod<C>(
        id, std::move(name), VarType::I4, {VarType::Text, VarType::Text},
        [fn](C& c, std::span<Variant> a) { return Variant((c.dirs().*fn)(a[0].asText(), a[1].asText())); });
}

struct DurnelRows : MemberTable<CDurnelCtrl> {
    static std::vector<MemberRow> buildMembers() {
        using D = durnel::DurnelDirs;
        return {
            row(textOf(3, "Durnel"), "BSTR", {{"param", "BSTR*"}}, "Стандартная директория по имени"),
            row(change(4, "KytLetPath", &D::KytLetPath), "long", {{"param", "BSTR*"}, {"path", "BSTR*"}},
                "Изменить директорию (кроме DirCorrect, DirHelp, InstallLocation)"),
            method(
                5, "GetNextFileInDir", VarType::Text, {VarType::Text, VarType::Text, VarType::Text},
                [](C& c, std::span<Variant> a) {
                    return Variant(c.dirs().GetNextFileInDir(a[0].asText(), a[1].asText(), a[2].asText()));
                },
                "BSTR", {{"dir", "BSTR*"}, {"file", "BSTR*"}, {"ext", "BSTR*"}},
                "Следующее свободное имя файла в директории"),
            row(textOf(6, "DurnelW"), "BSTR", {{"param", "BSTR*"}}, "Стандартная директория по имени"),
            row(change(7, "KytLetPathW", &D::KytLetPathW), "long", {{"param", "BSTR*"}, {"path", "BSTR*"}},
                "Изменить директорию (кроме DirCorrect, DirHelp, InstallLocation)"),
            row(change(8, "KytSetPath", &D::KytSetPath), "long", {{"param", "BSTR*"}, {"path", "BSTR*"}},
                "Изменить директорию"),
            method(
                9, "GetNextSignals", VarType::Text, {},
                [](C& c, std::span<Variant>) { return Variant(c.dirs().GetNextSignals()); }, "BSTR", {},
                "Новая папка сигналов"),
            method(
                10, "GetNextSignalsByDate", VarType::Text, {VarType::I8},
                [](C& c, std::span<Variant> a) {
                    // The date is a 64-bit count of seconds; one out of range is not a dispatch
                    // error but comes back as an empty text.
                    return Variant(c.dirs().GetNextSignalsByDate(a[0].asInt()));
                },
                "BSTR", {{"date", "hyper"}}, "Новая папка сигналов по дате"),
            // Answered, though the type library does not describe it.
            method(
                11, "GetNextSignalsChange", VarType::Text, {VarType::Text},
                [](C& c, std::span<Variant> a) {
                    return Variant(c.dirs().GetNextSignalsChange(a[0].asText()));
                },
                "", {}, "", false),
        };
    }
};

} // namespace

// Built at the first call and kept, so the returned reference stays valid for the dispatch map and
// the type library made from it.
const std::vector<MemberRow>& durnelMembers() {
    static const std::vector<MemberRow> rows = DurnelRows::buildMembers();
    return rows;
}

// One map serves every control of the process: its handlers receive the control as an argument and
// hold none themselves.
const DispatchMap& CDurnelCtrl::GetDispatchMap() const {
    static const DispatchMap map = dispatchMapOf(durnelMembers());
    return map;
}

const EventMap& CDurnelCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

// The version written matches the type library's 3.1 and is exchanged before the base class's
// properties; the two calls must keep this order for stored data to be read back.
void CDurnelCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, makeVersion(3, 1));
    COleControl::DoPropExchange(pPX);
}

void CDurnelCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    if (AmbientUserMode()) return;
    CBrush white(RGB(255, 255, 255));
    pdc->FillRect(rcBounds, &white);
    pdc->TextOut(rcBounds.left, rcBounds.top, u"Durnel");
}
