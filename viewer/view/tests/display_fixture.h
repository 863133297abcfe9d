// What the display tests share: documents made in memory, a frame that
// hosts the wrapped controls, and the call log in short forms that a test
// can compare with the sequence the push must make.
#pragma once

#include "GraphDisplay.h"
#include "RecordingLog.h"

#include "varnik/os/text.h"

#include <memory>
#include <string>
#include <vector>

class wxFrame;

namespace display_test {

// A document whose column 0 is X (ids 0, 1, ...), read and ready.
void SetNumeric(CLorvaneDocCore& doc, std::vector<std::vector<double>> columns,
                std::vector<std::string> names = {}, std::vector<std::string> units = {});
// A document on a date axis: every column a curve (ids 1, 2, ...).
void SetDates(CLorvaneDocCore& doc, std::vector<double> dates, std::vector<std::vector<double>> columns,
              std::vector<std::string> names = {}, std::vector<std::string> units = {});
// x0, x0 + step, ... (n values).
std::vector<double> Ramp(std::size_t n, double x0 = 0, double step = 1);

// A shown frame with a graph, a spectrogram and an XY plotter created by
// class id, the targets wired to them and to a page range of its own.
class Host {
public:
    Host();
    ~Host();
    bool Created(std::string* why) const;

    wxFrame* frame = nullptr;
    CBelvarctrl1 graph;
    CCindralctrl1 spectrogram;
    CPlotterxyctrl1 plotter;
    GraphPageRange range;
    int scrollBarUpdates = 0;
    GraphDisplayTargets targets;
};

// The recorded calls of one control, short: "Size=500000" for a put,
// "Xfirst?" for a get, "Paint(float[3])" or "PutChnText(\"U\",0)" for a call.
std::vector<std::string> Calls(const std::string& control);
std::string Brief(const varnik::fakes::RecordedCall& call);
// The recorded calls of one control (full).
std::vector<varnik::fakes::RecordedCall> Recorded(const std::string& control);

} // namespace display_test
