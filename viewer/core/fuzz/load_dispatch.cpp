// Fuzz target of the load worker's table and every reader it reaches: the
// first byte picks the file name (each kind of the table, names in other
// case, a name with a second extension, none), the next two the length of
// the file (little-endian), which follows; the rest is the sample file of a
// signal pair. Whatever the bytes, the load closes the progress exactly
// once and keeps the data set's invariants, and the document it leaves can
// be saved as text (a spectrogram is left to its control).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "document/DocumentSave.h"
#include "document/LoadDispatch.h"
#include "document/LorvaneDocCore.h"
#include "fuzz_input.h"

namespace {

struct Closes : DocFeedback {
    void ProgressClose() override { ++closes; }
    int closes = 0;
};

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"in.dtu", "in.dtn", "in.dtx", "in.anp",     "in.ana", "IN.ANP",
                                         "in.gru", "in.sgy", "in.DTU", "in.dtx.bak", "in",     "in.grx"};
    varnik::fuzz::Input input(data, size);
    const std::string name = kNames[input.byte() % std::size(kNames)];
    const std::string_view all = input.rest().substr(0);
    const std::size_t length =
        all.size() < 2 ? 0 : static_cast<uint8_t>(all[0]) | static_cast<uint8_t>(all[1]) << 8;
    const std::string_view tail = all.substr(std::min<std::size_t>(2, all.size()));
    const std::string_view file = tail.substr(0, std::min(length, tail.size()));
    const std::string_view samples = tail.substr(file.size());
    const std::filesystem::path dir = varnik::fuzz::scratchDir();
    std::error_code ec;
    for (const char* leftover : {"in.anp", "in.ana", "IN.ANP", "IN.ANA"})
        std::filesystem::remove(dir / leftover, ec);
    const std::string path = (dir / name).string();
    writeFile(path, file);
    if (name == "in.anp") writeFile((dir / "in.ana").string(), samples);
    if (name == "in.ana") writeFile((dir / "in.anp").string(), samples);
    if (name == "IN.ANP") writeFile((dir / "IN.ANA").string(), samples);

    Closes feedback;
    CLorvaneDocCore doc;
    doc.SetFeedback(&feedback);
    doc.m_loadPath = path;
    const LoadOutcome outcome = RunDocumentLoad(doc);
    if (feedback.closes != 1) std::abort();
    if (outcome.action != LoadActionOf(path)) std::abort();
    const DocArrayStructure& d = doc.m_data;
    if (outcome.action == LoadAction::Spectrogram && d.spectrogram != 1) std::abort();
    if (outcome.action == LoadAction::None && !d.columns.empty()) std::abort();
    if (d.dataReady && d.spectrogram == 0 && d.columnIds.size() != d.columns.size()) std::abort();

    SaveRequest request;
    request.path = (dir / "out.dtu").string();
    const SaveOutcome saved = SaveDocumentData(doc, request);
    if (saved.saved == saved.spectrogram || saved.spectrogram != (d.spectrogram != 0)) std::abort();
    return 0;
}
