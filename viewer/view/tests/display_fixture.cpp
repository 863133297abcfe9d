/*
 * Fills documents in memory, hosts the wrapped controls in a shown frame and turns recorded calls
 * into short strings for comparison. SetNumeric and SetDates pick the X kind and the first column
 * id and leave the rest to SetColumns. Calls takes one control's entries from Recorded and
 * shortens each with Brief. The targets point into their Host, so they are usable only while it
 * lives.
 */
#include "display_fixture.h"
#include "display_language.h"

#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>

using varnik::fakes::CallKind;
using varnik::fakes::RecordedCall;

namespace display_test {

namespace {

// Replaces the columns and the lists that run parallel to them. Ids are rebuilt from firstId, so
// three columns from 1 get 1, 2, 3. Names and units are stored as given and may be shorter than
// the columns.
void SetColumns(DocArrayStructure& d, std::vector<std::vector<double>> columns,
                std::vector<std::string> names, std::vector<std::string> units, int32_t firstId) {
    d.columns = std::move(columns);
    d.columnIds.clear();
    for (std::size_t j = 0; j < d.columns.size(); ++j)
        d.columnIds.push_back(firstId + static_cast<int32_t>(j));
    d.columnNames = std::move(names);
    d.columnUnits = std::move(units);
    d.columnFormulas.assign(d.columns.size(), {});
    d.dataReady = 1;
}

} // namespace

void SetNumeric(CLorvaneDocCore& doc, std::vector<std::vector<double>> columns,
                std::vector<std::string> names, std::vector<std::string> units) {
    doc.m_data.xKind = 1;
    SetColumns(doc.m_data, std::move(columns), std::move(names), std::move(units), 0);
}

void SetDates(CLorvaneDocCore& doc, std::vector<double> dates, std::vector<std::vector<double>> columns,
              std::vector<std::string> names, std::vector<std::string> units) {
    doc.m_data.xKind = 0;
    doc.m_data.dates = std::move(dates);
    SetColumns(doc.m_data, std::move(columns), std::move(names), std::move(units), 1);
}

std::vector<double> Ramp(std::size_t n, double x0, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = x0 + static_cast<double>(i) * step;
    return v;
}

Host::Host() {
    // Must come before any interface text is read, so it precedes the start of wx and the
    // controls.
    UseSourceLanguage();
    varnik::ui::startWxForTests();
    frame = new wxFrame(nullptr, wxID_ANY, "display", wxPoint(0, 0), wxSize(820, 640));
    frame->Show();
    graph.Create(frame, CRect(0, 0, 800, 500), 1007);
    spectrogram.Create(frame, CRect(0, 0, 400, 300), 1010);
    plotter.Create(frame, CRect(400, 0, 800, 300), 1050);
    varnik::ui::pumpWx();
    targets.graph = &graph;
    targets.range = &range;
    targets.updateScrollBar = [this] { ++scrollBarUpdates; };
    targets.spectrogram = &spectrogram;
    targets.plotter = &plotter;
    // What the XY page does with the arrays: hand them over when there are points.
    targets.setXYData = [this](const float* x, const float* y, int) {
        // The count is read back from the plotter, so the push has to write it before it calls
        // this; with no points nothing is sent or drawn.
        if (plotter.GetPointCount() > 0) {
            plotter.SetXYPoints(x, y);
            plotter.DrawPoints();
        }
    };
}

Host::~Host() {
    // wxWidgets defers the deletion of a top-level window, so the events are pumped while the
    // control members still exist.
    frame->Destroy();
    varnik::ui::pumpWx();
}

// Stops at the first control that failed and reports that one only; `why` may be null.
bool Host::Created(std::string* why) const {
    for (const CHostedControlWrapper* w : {static_cast<const CHostedControlWrapper*>(&graph),
                                           static_cast<const CHostedControlWrapper*>(&spectrogram),
                                           static_cast<const CHostedControlWrapper*>(&plotter)})
        if (!w->IsCreated()) {
            if (why) *why = std::string(w->ClassId()) + ": " + varnik::os::utf16ToUtf8(w->LastError());
            return false;
        }
    return true;
}

std::string Brief(const RecordedCall& c) {
    auto arg = [&](std::size_t i) {
        // Arrays and described pointers are shown by the part of their text before the colon:
        // "block:sizeofgrid=294816" becomes "block". Without a colon the whole text stays, because
        // substr takes npos as the full length.
        if ((i < c.arrays.size() && !c.arrays[i].empty()) ||
            (i < c.argTexts.size() && !c.argTexts[i].empty())) {
            const std::string& t = c.argTexts[i];
            return t.substr(0, t.find(':'));
        }
        const varnik::com::Variant& v = c.args[i];
        if (v.type() == varnik::com::VarType::Text) return varnik::fakes::quotedText(v.asText());
        return v.toDisplay();
    };
    switch (c.kind) {
    case CallKind::Get:
        return c.name + "?";
    case CallKind::Put:
        // A put recorded without a value comes out as the name and a bare "=".
        return c.name + "=" + (c.args.empty() ? std::string() : arg(0));
    case CallKind::Call:
        break;
    }
    std::string s = c.name + "(";
    for (std::size_t i = 0; i < c.args.size(); ++i)
        s += (i ? "," : "") + arg(i);
    return s + ")";
}

std::vector<RecordedCall> Recorded(const std::string& control) {
    std::vector<RecordedCall> out;
    for (RecordedCall& c : varnik::fakes::recordedCalls())
        if (c.control == control) out.push_back(std::move(c));
    return out;
}

std::vector<std::string> Calls(const std::string& control) {
    std::vector<std::string> out;
    for (const RecordedCall& c : Recorded(control))
        out.push_back(Brief(c));
    return out;
}

} // namespace display_test
