// The results viewer's document without its window layer: the data set, the
// text lines, the load path and the sample buffer, and the readers that fill
// them from every file kind the viewer reads itself (".dtu", ".dtx", ".dtn"
// text tables and ".anp"/".ana" signal pairs). CLorvaneDoc derives from it
// and adds the framework's document; lorvane-load uses it as it is.
//
// The readers run on the load worker: they report progress, the end of the
// load and notices through DocFeedback, never throw, and always end by
// closing the progress. A file that cannot be opened leaves the document
// empty but ready. Text reading goes through the base file layer's text
// modes (a UTF-8 or UTF-16 file, CR LF or LF, arrives as UTF-8 lines ending
// in LF), streamed in chunks, so a large table is read in bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/DocArrayStructure.h"
#include "document/DocFeedback.h"
#include "formats/AnaSamples.h"

class CLorvaneView;

class CLorvaneDocCore {
public:
    CLorvaneDocCore();
    virtual ~CLorvaneDocCore();

    DocArrayStructure m_data;
    std::vector<std::string> m_textLines; // UTF-8
    std::string m_loadPath;               // UTF-8
    SampleVector m_samples;
    // Whether the signal's header texts are code page 1251 (else UTF-8).
    bool m_signalTextsCp1251 = false;

    void SetFeedback(DocFeedback* feedback) { m_feedback = feedback ? feedback : &m_silent; }
    DocFeedback& Feedback() const { return *m_feedback; }

    // Reads the file the load path names by its extension (without regard to
    // case): ".dtu", ".dtx", ".dtn", ".anp" or ".ana"; false for another kind.
    bool ReadDocument();

    void ReadDTUDocument();
    void ReadDTXDocument();
    void ReadDTNDocument();
    void ReadSignalDocument();

    // Lays out the columns of a signal; true when it gets a date axis.
    bool PrepareSignalLayout(const SignalDescription& signal);
    void AppendSignalInfo(const SignalDescription& signal);

    static void FillTimeAxis(std::vector<double>& dates, std::size_t first, std::size_t count,
                             int64_t startSeconds, double step);
    static void FillUniformAxis(std::vector<double>& values, std::size_t first, std::size_t count,
                                double step);
    static double SampleStep(const SignalDescription& signal);
    // Checks and consumes one UTF-8 multi-byte sequence at p (end bounds it).
    static bool IsUtf8Sequence(const unsigned char*& p, const unsigned char* end);

    // What sets the three text readers apart (TextReaders.cpp).
    struct TextTraits;

    // A signal text as UTF-8, converted from code page 1251 when the header is.
    std::string SignalText(const std::string& bytes) const;

protected:
    // The document's first view, for a data set that has none yet.
    virtual CLorvaneView* FirstView() const { return nullptr; }

private:
    void readTextDocument(const TextTraits& traits);

    DocFeedback m_silent;
    DocFeedback* m_feedback = &m_silent;
};

// The OLE automation date of wall-clock fields (no zone).
double OleDateFromFields(int64_t year, int month, int day, int hour, int minute, double seconds);
// Back to fields; false for a date outside the years 1..9999.
bool FieldsFromOleDate(double date, int& year, int& month, int& day, int& hour, int& minute, double& seconds);
