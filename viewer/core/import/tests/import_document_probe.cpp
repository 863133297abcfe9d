// Imports one channel of an archive server on 127.0.0.1 into a core
// document, as the viewer's document does, and prints the document's
// columns as JSON for the numpy comparison.
//
//   import-document-probe PORT CHANNEL FROM DURATION [mean|rms|max|min INTERVAL]
//
// FROM is seconds after 2026-01-01 00:00:00 UTC. Exit 0 when the import
// ended without an error, 1 otherwise, 2 for a wrong call.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/LorvaneDocCore.h"
#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/NetworkDataModule.h"
#include "queue_sink.h"
#include "SourceLanguage.h"

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1". It adds no terminating zero, so the string is built up to
// r.ptr.
std::string number(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

void printArray(const char* name, const std::vector<double>& values) {
    std::printf("\"%s\":[", name);
    for (std::size_t i = 0; i < values.size(); ++i)
        std::printf("%s%s", i ? "," : "", number(values[i]).c_str());
    std::printf("]");
}

// Escapes quotes and backslashes and drops control characters, which JSON forbids inside a string.
// The cast matters for UTF-8 text: where char is signed, the bytes of a Cyrillic letter are
// negative and would be dropped as if below 0x20.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: import-document-probe PORT CHANNEL FROM DURATION [KIND INTERVAL]\n");
        return 2;
    }
    lorvane::testing::useSourceLanguage();
    SignalDescription request;
    request.headerLine = argv[2];
    request.frequency = 1;
    request.startTime = 1767225600 + std::atoll(argv[3]);
    request.duration = std::atof(argv[4]);
    // The kind sets at most one flag, and an unknown word sets none. A request for which
    // AveragingOn() is false then ends as a wrong call, before anything is dialled.
    if (argc == 7) {
        const std::string kind = argv[5];
        request.averageMean = kind == "mean";
        request.averageRms = kind == "rms";
        request.averageMax = kind == "max";
        request.averageMin = kind == "min";
        request.averagingTime = std::atof(argv[6]);
        if (!request.AveragingOn()) return 2;
    }
    auto module = std::make_shared<NetworkDataModule>();
    module->SetPort(static_cast<uint16_t>(std::atoi(argv[1])));
    const int32_t source = module->ParseSourceAddress("probe", "127.0.0.1");
    auto sink = std::make_shared<import_test::QueueSink>();
    CLorvaneDocCore doc;
    // StartImportRequest gets just the document and the sink, so the source and the request must
    // be recorded in the document first.
    RecordImportSource(doc, module, static_cast<uint32_t>(source), request, request);
    if (!StartImportRequest(doc, sink)) {
        std::fprintf(stderr, "the request could not be started\n");
        return 1;
    }
    // The import counts as ended at full progress or at the first error line; rfind with position
    // 0 is a plain prefix test.
    const bool ended = sink->DrainUntil([](const std::vector<std::string>& log) {
        for (const std::string& s : log)
            if (s == "progress:1:100" || s.rfind("error:", 0) == 0) return true;
        return false;
    });
    // Drained once more before the document and the log are read, for posts that came after the
    // line that ended the wait.
    sink->Drain();
    const DocArrayStructure& d = doc.m_data;
    std::printf("{\"dateAxis\":%s,", d.progressCallback && d.progressCallback->DateAxis() ? "true" : "false");
    std::printf("\"names\":[");
    for (std::size_t i = 0; i < d.columnNames.size(); ++i)
        std::printf("%s%s", i ? "," : "", quoted(d.columnNames[i]).c_str());
    std::printf("],\"posts\":[");
    const std::vector<std::string> log = sink->Log();
    bool error = false;
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::printf("%s%s", i ? "," : "", quoted(log[i]).c_str());
        // Looks through the whole log, so an error posted after full progress still turns the exit
        // code into 1.
        error = error || log[i].rfind("error:", 0) == 0;
    }
    std::printf("],");
    printArray("dates", d.dates);
    for (std::size_t c = 0; c < d.columns.size(); ++c) {
        std::printf(",");
        // The last column is the signal and is named "y"; one before it is "x". A document with a
        // single column therefore prints just "y".
        printArray(c + 1 == d.columns.size() ? "y" : "x", d.columns[c]);
    }
    std::printf(",\"startTime\":%lld,\"step\":%s}\n", static_cast<long long>(d.currentRequest.startTime),
                number(CLorvaneDocCore::SampleStep(d.currentRequest)).c_str());
    return ended && !error ? 0 : 1;
}
