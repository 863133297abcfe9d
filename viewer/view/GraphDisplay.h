// Pushing a document into the graph page's graph control and into the XY
// page's plotter, the display settings the push uses, and the re-send of the
// curves from a start fraction when the graph page scrolls through data
// longer than the graph control holds.
//
// The push reads the document's data set and never changes it. It sends at
// most 500,000 points per curve and at most 240 curves (the graph control's
// limit); every array it hands over holds at least as many values as the
// control's point count, padded with zeros past a column's end, so the
// control never reads past a buffer. Addresses travel as the Variant's
// pointer kind (the wrappers' typed members). The settings block is the
// view's own copy, taken once by TakeDisplaySettings and handed over by
// address. Everything here runs on the user-interface thread.
#pragma once

#include "document/LorvaneDocCore.h"
#include "GraphPageRange.h"
#include "HostedControls.h"
#include "ViewGraphData.h"

#include "varnik/ui/afx.h"

#include <cstdint>
#include <functional>

// The most points per curve the graph control is given.
inline constexpr int32_t kGraphPushPoints = 500000;
// The most curves the graph control takes.
inline constexpr int kGraphPushCurves = kBelvarMaxGraphs;

// What the push reaches: every pointer may be null (that page is absent).
struct GraphDisplayTargets {
    CBelvarctrl1* graph = nullptr;                                        // the graph page's control
    GraphPageRange* range = nullptr;                                      // the graph page's data range
    std::function<void()> updateScrollBar;                                // the graph page's UpdateScrollBar
    CCindralctrl1* spectrogram = nullptr;                                 // the spectrogram page's control
    CPlotterxyctrl1* plotter = nullptr;                                   // the XY page's control
    std::function<void(const float* x, const float* y, int n)> setXYData; // the XY page's SetXYData
};

// Fills the view's display settings from the document.
void TakeDisplaySettings(const CLorvaneDocCore& doc, ViewGraphData& g);
// The push; true when the document was shown (the view sets m_bDocumentShown).
// A spectrogram document (data not ready) only registers the spectrogram
// window for linked X axes and answers false, as does a graph control that
// was never created.
bool ShowDocumentInGraph(const CLorvaneDocCore& doc, ViewGraphData& g, const GraphDisplayTargets& t);
// Columns 1 and 2 into the XY plotter (with more than two columns and three
// names and units; else nothing).
void ShowDocumentInXYPlot(const CLorvaneDocCore& doc, const GraphDisplayTargets& t);
// Re-sends every curve from `fraction` / 1,000,000 of its length (the lParam
// of WM_TABLE_COLUMN_SCROLL with wParam 1); answers the first row sent, which
// the view keeps in m_graphStartRow.
int ResendFromFraction(const CLorvaneDocCore& doc, LPARAM fraction, const GraphDisplayTargets& t);
