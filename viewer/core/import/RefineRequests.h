// The arithmetic of refining an imported signal: which part of the archive
// a document asks for when the user zooms in on the graph (a finer step
// over the shown part and 30 % on each side), zooms out (a coarser step
// over a longer window) or moves the shown part to the middle; the offsets
// that place the graph after the new data arrived; and the document's
// title for a request. Plain functions over SignalDescriptions; the
// document applies them and starts the new request.
#pragma once

#include <cstdint>
#include <string>

#include "formats/SignalDescription.h"

struct DocArrayStructure;

// A step rounded to a calendar value: 31,536,000 < x < 63,072,000 gives a
// year, then 30 days, a week, a day, 2 h, 1 h, 2 min, 1 min, 30 s, 1 s and
// 0.1 s each over its band up to twice the value; any other x is kept.
double RoundTimeStep(double seconds);

// The three offsets of the data set, seconds from the file signal's start.
struct RefineOffsets {
    double shownStart = 0;
    double shownEnd = 0;
    double step = 0;
};
// a and b are the shown part as fractions of the current request (a below
// -0.01 and b below 0 leave their offset 0), c the graph's point index
// (negative: none).
RefineOffsets SetRefineRange(const SignalDescription& fileSignal, const SignalDescription& current, double a,
                             double b, int32_t c);
// The same, written into the data set's offsets.
void SetRefineRange(DocArrayStructure& data, double a, double b, int32_t c);

// The request that refines the current one for the shown part a..b: zoom in
// when averaging is on and the part is narrow (w < 0.3, or fewer than 10
// points shown and w < 0.8), zoom out when w > 0.8 and the file signal is
// longer than 10 steps, else centre the shown part.
SignalDescription RefineRequest(const SignalDescription& current, const SignalDescription& fileSignal,
                                double a, double b);
// RefineFromServer's arithmetic on the data set: the offsets, then the new
// current request. The document starts it.
void RefineFromServer(DocArrayStructure& data, double a, double b, int32_t c);
// CancelRefinement's: the current request becomes the initial one and the
// offsets are set for the point index c.
void CancelRefinement(DocArrayStructure& data, int32_t c);

// The averaging interval as the title shows it: "%H:%M:%S" above 60 s, else
// "%g" with "с", "мс" or "мкс", else "%f" with "с" (UTF-8).
std::string AveragingIntervalText(double seconds);
// The document's title for a request: the channel name (code page 1251,
// shown as UTF-8) and, with averaging on, the averaging kind and interval.
std::string ImportTitle(const SignalDescription& request);
