// lorvane-convert IN OUT
//
// Opens IN as the results viewer opens a file (the load worker's table of
// extensions and its readers) and saves the document as OUT in the kind
// OUT's name asks for, as the viewer's Save As does: the text form (".dtu",
// ".dtn" and any other name), ".dtx", ".xls", ".csv" or an ".anp"/".ana"
// pair with its companion ".xml". Spectrogram files are refused: the
// spectrogram control reads and writes those. Notices of the readers go to
// standard error.
//
// Exit status: 0 when OUT was written whole; 1 when IN cannot be opened or
// OUT cannot be written (the old OUT is then as it was); 2 for a wrong call,
// a file kind the viewer does not read, or a spectrogram; 3 when the
// worksheet had no room for every row or column (what fits is saved).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "document/DocumentSave.h"
#include "document/LoadDispatch.h"
#include "document/LorvaneDocCore.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

namespace {

class StderrFeedback : public DocFeedback {
public:
    void Notice(const std::u16string& text, const std::u16string& caption) override {
        const std::string t = varnik::os::utf16ToUtf8(text), c = varnik::os::utf16ToUtf8(caption);
        std::fprintf(stderr, "lorvane-convert: %s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
    }
};

int usage() {
    std::fputs("usage: lorvane-convert IN OUT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') return usage();
        const std::string in = argv[1], out = argv[2];
        InitTranslation();
        struct stat st {};
        if (::stat(in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "lorvane-convert: %s: %s\n", in.c_str(),
                         std::strerror(errno ? errno : ENOENT));
            return 1;
        }
        StderrFeedback feedback;
        CLorvaneDocCore doc;
        doc.SetFeedback(&feedback);
        doc.m_loadPath = in;
        const LoadOutcome load = RunDocumentLoad(doc);
        if (load.action == LoadAction::None) {
            std::fprintf(stderr, "lorvane-convert: %s: not a file kind the viewer reads\n", in.c_str());
            return 2;
        }
        if (doc.m_data.spectrogram != 0) {
            std::fprintf(stderr, "lorvane-convert: %s: a spectrogram; the spectrogram control writes those\n",
                         in.c_str());
            return 2;
        }
        if (load.failed) {
            std::fprintf(stderr, "lorvane-convert: %s: %s\n", in.c_str(),
                         load.error.empty() ? "the reader failed" : load.error.c_str());
            return 1;
        }
        if (doc.m_loadPath.empty()) return 1; // the reader said why
        SaveRequest request;
        request.path = out;
        request.previousPath = in;
        const SaveOutcome saved = SaveDocumentData(doc, request);
        if (!saved.saved) {
            std::fprintf(stderr, "lorvane-convert: %s\n", varnik::os::utf16ToUtf8(saved.message).c_str());
            return 1;
        }
        if (saved.cut) {
            std::fprintf(stderr, "lorvane-convert: %s: %s\n", out.c_str(),
                         varnik::os::utf16ToUtf8(SaveCutText()).c_str());
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lorvane-convert: %s\n", e.what());
        return 1;
    }
}
