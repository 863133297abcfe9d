// lorvane-convert [--formula TEXT --target ID] IN OUT
//
// Opens IN as the results viewer opens a file (the load worker's table of
// extensions and its readers) and saves the document as OUT in the kind
// OUT's name asks for, as the viewer's Save As does: the text form (".dtu",
// ".dtn" and any other name), ".dtx", ".xls", ".csv" or an ".anp"/".ana"
// pair with its companion ".xml". Spectrogram files are refused: the
// spectrogram control reads and writes those. Notices of the readers go to
// standard error.
//
// With --formula, the formula (as the table page's formula line takes it:
// "(<Y1>+<Y2>)*ln(<Y3>)") is evaluated over the loaded columns into the
// column with id ID, created when missing, before the save.
//
// Exit status: 0 when OUT was written whole; 1 when IN cannot be opened or
// OUT cannot be written (the old OUT is then as it was); 2 for a wrong call,
// a file kind the viewer does not read, or a spectrogram; 3 when the
// worksheet had no room for every row or column (what fits is saved); 4
// when the formula is refused or gives no column (nothing is saved).
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "calc/Calculation.h"
#include "calc/FormulaLine.h"
#include "calc/Postfix.h"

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
    std::fputs("usage: lorvane-convert [--formula TEXT --target ID] IN OUT\n", stderr);
    return 2;
}

const char* whyRefused(ExpressionStatus status) {
    switch (status) {
    case ExpressionStatus::NoRows:
        return "it references no column and no row numbers";
    case ExpressionStatus::NoSingleResult:
        return "it does not reduce to one result (an operator such as ^, a number with a comma, or a missing "
               "column)";
    case ExpressionStatus::TooManyIntermediates:
        return "it needs more than ten intermediate results at once";
    case ExpressionStatus::NoMemory:
        return "there is no memory for its columns";
    case ExpressionStatus::Written:
        break;
    }
    return "";
}

// Applies the formula; 0 when the target column was written, else 4 with the reason.
int applyFormula(DocArrayStructure& d, const std::string& formula, int32_t target) {
    CCalculation calculation;
    const std::optional<ExpressionOutcome> outcome =
        ApplyTableFormula(d, calculation, formula, StandardFunctionNames(), target);
    if (!outcome) {
        std::fprintf(stderr, "lorvane-convert: the formula %s has unpaired brackets\n", formula.c_str());
        return 4;
    }
    if (outcome->status != ExpressionStatus::Written) {
        std::fprintf(stderr, "lorvane-convert: the formula %s gives no column: %s\n", formula.c_str(),
                     whyRefused(outcome->status));
        return 4;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> files;
        std::optional<std::string> formula;
        std::optional<int32_t> target;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--formula" && i + 1 < argc) {
                formula = argv[++i];
            } else if (a == "--target" && i + 1 < argc) {
                const std::string t = argv[++i];
                int32_t v = -1;
                const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
                if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < 0) return usage();
                target = v;
            } else if (a.rfind("--", 0) == 0) {
                return usage();
            } else {
                files.push_back(a);
            }
        }
        if (files.size() != 2 || files[0].empty() || files[1].empty() ||
            formula.has_value() != target.has_value())
            return usage();
        const std::string in = files[0], out = files[1];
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
        if (formula)
            if (const int e = applyFormula(doc.m_data, *formula, *target); e != 0) return e;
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
