// Any bytes as a settings file: the reader refuses or fills a record, and a
// record that passes the check holds only entries its regulators have.
#include <cstdint>
#include <cstdlib>

#include "settings_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillmar::CGlobalSaves g;
    if (!quillmar::ReadSettings({data, size}, g)) return 0;
    quillmar::PanelLimits p;
    p.range = [](int id) -> std::optional<quillmar::IndicatorLimits> { return quillmar::LimitsOf(id); };
    p.entries = [](int) -> std::optional<int> { return 3; };
    if (!quillmar::CheckSettings(g, p)) return 0;
    if (g.tableMode < 0 || g.tableMode > 3 || g.data.trigSource < 0 || g.data.trigSource > 2 ||
        uint16_t(g.data.averages) > 2 || g.spectrum.window < 0 || g.spectrum.window > 5)
        std::abort();
    for (const auto& r : g.rows)
        for (int m = 1; m <= 3; ++m)
            if (r.SourceIn(m) < 0 || r.SourceIn(m) > 1 || r.KindIn(m) < 0 ||
                r.KindIn(m) >= quillmar::kKindCount[std::size_t(m)])
                std::abort();
    return 0;
}
