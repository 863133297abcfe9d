#include "durnel.h"

using namespace varnik::com;

CDurnelCtrl::CDurnelCtrl() : COleControl(durnelApp()) {}

namespace {

using C = CDurnelCtrl;

DispatchMember textOf(DispId id, std::string name) {
    return dispMethod<C>(id, std::move(name), VarType::Text, {VarType::Text},
                         [](C& c, std::span<Variant> a) { return Variant(c.dirs().Durnel(a[0].asText())); });
}

DispatchMember change(DispId id, std::string name,
                      int32_t (durnel::DurnelDirs::*fn)(std::u16string_view, std::u16string_view)) {
    return dispMethod<C>(
        id, std::move(name), VarType::I4, {VarType::Text, VarType::Text},
        [fn](C& c, std::span<Variant> a) { return Variant((c.dirs().*fn)(a[0].asText(), a[1].asText())); });
}

} // namespace

const DispatchMap& CDurnelCtrl::GetDispatchMap() const {
    using D = durnel::DurnelDirs;
    static const DispatchMap map{
        textOf(3, "Durnel"),
        change(4, "KytLetPath", &D::KytLetPath),
        dispMethod<C>(5, "GetNextFileInDir", VarType::Text, {VarType::Text, VarType::Text, VarType::Text},
                      [](C& c, std::span<Variant> a) {
                          return Variant(
                              c.dirs().GetNextFileInDir(a[0].asText(), a[1].asText(), a[2].asText()));
                      }),
        textOf(6, "DurnelW"),
        change(7, "KytLetPathW", &D::KytLetPathW),
        change(8, "KytSetPath", &D::KytSetPath),
        dispMethod<C>(9, "GetNextSignals", VarType::Text, {},
                      [](C& c, std::span<Variant>) { return Variant(c.dirs().GetNextSignals()); }),
        dispMethod<C>(
            10, "GetNextSignalsByDate", VarType::Text, {VarType::I8},
            [](C& c, std::span<Variant> a) { return Variant(c.dirs().GetNextSignalsByDate(a[0].asInt())); }),
        dispMethod<C>(
            11, "GetNextSignalsChange", VarType::Text, {VarType::Text},
            [](C& c, std::span<Variant> a) { return Variant(c.dirs().GetNextSignalsChange(a[0].asText())); }),
    };
    return map;
}

const EventMap& CDurnelCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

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
