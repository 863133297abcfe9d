// The settings file from outside: `store FILE` writes a record whose every
// item differs from its reset default; `load FILE` reads and checks a file
// against the panel limits of a fresh main window and prints every item as
// "name=value" lines (or "failed" and status 1). The python reader and writer
// check the byte layout through it.
#include <cstdio>
#include <cstring>
#include <string>

#include "settings_archive.h"

using namespace quillmar;

namespace {

// The limits of template 102's indicators and the fixed lists' counts.
PanelLimits Limits() {
    // A regulator without fixed entries gives nullopt, not a count of 0: 1155 gives 5, while 1104,
    // whose list is empty, gives nullopt. The lambdas capture nothing, so the result can outlive
    // this call.
    PanelLimits p;
    p.range = [](int id) -> std::optional<IndicatorLimits> { return LimitsOf(id); };
    p.entries = [](int id) -> std::optional<int> {
        const auto& e = RegulatorEntries(id);
        if (e.empty()) return std::nullopt;
        return int(e.size());
    };
    return p;
}

CGlobalSaves Sample() {
    CGlobalSaves g;
    COscData& d = g.data;
    // The reset comes first, so that entries not written below, such as coupling[2], hold its
    // values and the later lines are not overwritten.
    d.ResetSettings();
    d.pos[0] = 1.5f, d.pos[1] = -3.25f, d.pos[2] = 4.75f;
    d.markerX1 = 0.4f, d.markerX2 = -0.2f, d.markerY1 = 0.15f, d.markerY2 = -0.35f;
    d.level = -1.5f, d.delay = 2.5f;
    d.shown[0] = 1, d.shown[1] = 0, d.shown[2] = 1;
    d.reserved[0] = 7, d.reserved[1] = 9;
    d.layout = 0, d.spectrum = 1, d.runState = 1;
    d.inverted[0] = 0, d.inverted[1] = 1, d.inverted[2] = 0;
    d.volts[0] = 0.5f, d.volts[1] = 0.05f, d.volts[2] = 2.0f;
    d.coupling[1] = 1, d.probe[2] = 1;
    d.math = 2, d.timeBase = 0.001f, d.trigSource = 1, d.trigEdge = 1, d.trigMode = 1, d.acqMode = 2;
    d.averages = 3, d.afterglow = 4, d.interpolation = 2;
    // Measurements count from 1 here, though Print reads the same rows as arrays from 0. The
    // remainder keeps a kind below the count for its m. Row 0 gets the sources 1, 0, 1, and row 1
    // gets 0, 1, 0, so neighbouring rows differ.
    for (int r = 0; r < 5; ++r)
        for (int m = 1; m <= 3; ++m) {
            g.rows[std::size_t(r)].SourceIn(m) = (r + m) % 2;
            g.rows[std::size_t(r)].KindIn(m) = (r * m + 1) % kKindCount[std::size_t(m)];
        }
    g.tableMode = 3;
    g.spectrum.channel = {0, 1};
    g.spectrum.window = 5;
    // Different blocks and different places in them, so that a shifted or swapped colour shows in
    // the output.
    g.spectrum.blocks[1].graph_color[0] = 0x123456;
    g.spectrum.blocks[2].graph_color[1] = 0x654321;
    // Has to stay ahead of the two single colours below, which are changes on top of the defaults.
    g.colours.SetDefaultColours();
    g.colours.channel[0] = 0x00AA00;
    g.colours.off[kLabels].face = 0x111111;
    // The Cyrillic letters take two bytes each in UTF-8, so the byte length of these paths differs
    // from their number of letters.
    g.record = {"osc_signal_", "/tmp/результаты/osc_signal.dtu", "/tmp/результаты/"};
    return g;
}

// The output is an interface: names, order and separators are what a reader of the lines parses.
// %g keeps six significant digits, so 0.05f prints as 0.05 without its float tail, but a value
// with more digits would be rounded.
void Print(const CGlobalSaves& g) {
    const COscData& d = g.data;
    std::printf("version=%d\npos=%g,%g,%g\nmarkers=%g,%g,%g,%g\nlevel=%g\ndelay=%g\n", d.version, d.pos[0],
                d.pos[1], d.pos[2], d.markerX1, d.markerX2, d.markerY1, d.markerY2, d.level, d.delay);
    std::printf("shown=%d,%d,%d\nreserved=%d,%d\nlayout=%d\nspectrum=%d\nrunState=%d\ninverted=%d,%d,%d\n",
                d.shown[0], d.shown[1], d.shown[2], d.reserved[0], d.reserved[1], d.layout, d.spectrum,
                d.runState, d.inverted[0], d.inverted[1], d.inverted[2]);
    for (int c = 0; c < 3; ++c)
        std::printf("channel%d=%g,%d,%d\n", c, d.volts[c], d.coupling[c], d.probe[c]);
    std::printf("math=%d\ntimeBase=%g\ntrigger=%d,%d,%d\nacqMode=%d\naverages=%d\nafterglow=%d\n"
                "interpolation=%d\nsizeWord=%u\ntableMode=%d\n",
                d.math, d.timeBase, d.trigSource, d.trigEdge, d.trigMode, d.acqMode, d.averages, d.afterglow,
                d.interpolation, g.sizeWord, g.tableMode);
    for (int r = 0; r < 5; ++r) {
        const MeasureRow& m = g.rows[std::size_t(r)];
        std::printf("row%d=%d,%d,%d,%d,%d,%d\n", r, m.source[0], m.source[1], m.source[2], m.kind[0],
                    m.kind[1], m.kind[2]);
    }
    std::printf("spectrumWords=%d,%d,%d\n", g.spectrum.channel[0], g.spectrum.channel[1], g.spectrum.window);
    // Colours come out in decimal: the sample's 0x123456 in block 1 reads 1193046.
    for (int k = 0; k < 3; ++k)
        std::printf("block%d=%u,%u,%u\n", k, g.spectrum.blocks[std::size_t(k)].sizeofgrid,
                    g.spectrum.blocks[std::size_t(k)].graph_color[0],
                    g.spectrum.blocks[std::size_t(k)].graph_color[1]);
    const COscColor& c = g.colours;
    std::printf("colours=");
    // One line of 33 numbers: twelve for the buttons, with a pressed colour in each state, twelve
    // for the other kinds without one, then nine single colours. On comes before off. The sample's
    // label face, 0x111111, is the 24th number, 1118481. Each group ends in a comma, which joins
    // it to the next.
    for (int k : {kHeadButtons, kFuncButtons})
        for (const auto* s : {&c.on[std::size_t(k)], &c.off[std::size_t(k)]})
            std::printf("%u,%u,%u,", s->text, s->face, s->pressed);
    for (int k : {kIndicators, kRegulators, kLabels})
        for (const auto* s : {&c.on[std::size_t(k)], &c.off[std::size_t(k)]})
            std::printf("%u,%u,", s->text, s->face);
    std::printf("%u,%u,%u,%u,%u,%u,%u,%u,%u\n", c.channel[0], c.channel[1], c.channel[2], c.markerX,
                c.markerY, c.delay, c.grid, c.background, c.text);
    std::printf("record=%s|%s|%s\n", g.record.baseName.c_str(), g.record.filePath.c_str(),
                g.record.resultDir.c_str());
}

} // namespace

// Status 2 means a wrong number of arguments, 1 a file that could not be stored or loaded, 0
// success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmar_settings_probe store|load FILE\n");
        return 2;
    }
    if (std::strcmp(argv[1], "store") == 0) {
        std::string why;
        if (!SaveSettingsFile(argv[2], Sample(), &why)) {
            std::fprintf(stderr, "quillmar_settings_probe: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    CGlobalSaves g;
    // The record is printed only after a successful load, so a partly filled one never reaches the
    // output. The word "failed" goes to standard output, where the item lines would have been.
    if (!LoadSettingsFile(argv[2], g, Limits())) {
        std::printf("failed\n");
        return 1;
    }
    Print(g);
    return 0;
}
