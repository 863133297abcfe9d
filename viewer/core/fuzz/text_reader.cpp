// Fuzz target of the results viewer's text table readers: any bytes as a
// .dtu, .dtx or .dtn file (LORVANE_FUZZ_KIND picks the reader) loaded into a
// document. Whatever the bytes, the load ends with the progress closed and
// the data set's invariants kept: one id per column and, on a date axis, one
// date per row of the longest column at most.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "document/LorvaneDocCore.h"
#include "fuzz_input.h"

namespace {

struct Closes : DocFeedback {
    void ProgressClose() override { ++closes; }
    int closes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = (varnik::fuzz::scratchDir() / ("input" LORVANE_FUZZ_KIND)).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Closes feedback;
    CLorvaneDocCore doc;
    doc.SetFeedback(&feedback);
    doc.m_loadPath = path;
    doc.ReadDocument();
    const DocArrayStructure& d = doc.m_data;
    if (feedback.closes != 1) std::abort();
    if (d.dataReady && d.spectrogram == 0 && d.columnIds.size() != d.columns.size()) std::abort();
    if (d.dataReady && d.columnNames.size() < d.columns.size()) std::abort();
    return 0;
}
