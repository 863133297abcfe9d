// A stored bag read into the colour scale's properties, then everything the
// control computes from them: the ticks and labels for several bar heights,
// the bar's colours, the zones, and clicks and wheel turns in every zone
// followed by the ticks again. Marks always lie on the bar and are at most
// 1000 a run; a bag that loads must save and load again to the same values.
#include "wendra_scale.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

using namespace varnik::com;

namespace {

constexpr uint32_t kFon = 0xF0F0F0, kGrd = 0x0F700F;

WendraProperties load(const PropertyBag& bag) {
    PropertyBag copy = bag;
    CPropExchange px(copy, true);
    uint32_t version = 0;
    px.ExchangeVersion(version, makeVersion(1, 0));
    WendraProperties p;
    p.exchangeProperties(&px, kFon, kGrd);
    return p;
}

bool sameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

void marks(double mathly, double mathdy, int m) {
    const WendraSteps s = wendraSteps(mathdy, m);
    const std::pair<WendraRun, double> runs[] = {
        {WendraRun::Minor, s.minor}, {WendraRun::Major, s.major}, {WendraRun::Label, s.label}};
    for (const auto& [run, step] : runs) {
        const auto got = wendraMarks(run, mathly, mathdy, m, step);
        if (got.size() > 1000) std::abort();
        for (const WendraMark& k : got) {
            if (!(k.y >= 0 && k.y < m)) std::abort();
            if (run == WendraRun::Label) wendraLabel(k.k, step);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bag = PropertyBag::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bag) return 0;
    const WendraProperties loaded = load(*bag);

    PropertyBag saved;
    CPropExchange out(saved, false);
    uint32_t version = 0;
    out.ExchangeVersion(version, makeVersion(1, 0));
    WendraProperties copy = loaded;
    copy.exchangeProperties(&out, kFon, kGrd);
    auto again = PropertyBag::fromText(saved.toText());
    if (!again) std::abort();
    const WendraProperties back = load(*again);
    if (!sameNumber(back.m_Mathly, loaded.m_Mathly) || !sameNumber(back.m_Mathdy, loaded.m_Mathdy) ||
        back.m_Black != loaded.m_Black || back.m_ClrFon != loaded.m_ClrFon ||
        back.m_ClrGrd != loaded.m_ClrGrd || back.m_ClrDig != loaded.m_ClrDig)
        std::abort();

    for (int m : {7, 12, 180, 1000})
        marks(loaded.m_Mathly, loaded.m_Mathdy, m);
    for (int t = 1; t <= 180; ++t)
        wendraBarColour(static_cast<double>(t) / 180, loaded.m_Black != 0, t % 2 == 0);

    double mathly = loaded.m_Mathly, mathdy = loaded.m_Mathdy;
    int32_t autoColor = 0;
    for (int y = -1; y <= 182; y += 7) {
        const int zone = wendraZone(y, 2, 180);
        if (zone < -1 || zone >= kWendraZones) std::abort();
        wendraClick(zone, mathly, mathdy, autoColor);
        wendraKeepSpan(mathdy);
        wendraWheel(zone, y % 2 ? 120 : -120, mathly, mathdy);
        wendraKeepSpan(mathdy);
        marks(mathly, mathdy, 180);
    }
    return 0;
}
