// The load worker's extension table: which reader a name reaches, the
// spectrogram kinds, names it leaves empty, and a progress that is closed
// exactly once whatever the reader does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document/LoadDispatch.h"
#include "fixture.h"

namespace {

using lorvane_test::RecordingFeedback;
using lorvane_test::TempDir;

const std::string kTable = "Title\nt\tv\ns\tV\n0\t1\n1\t2\n";
const std::string kDtx = "<?xml version=\"1.0\"?>\n<Config>\n</Config>\nt\tv\ns\tV\n0\t1\n1\t2\n";
const std::string kAnp = "Signal\r\nFRQ 10\r\nFORMAT f2\r\n";
const std::string kFloats("\x00\x00\x80\x3F\x00\x00\x00\x40", 8); // 1, 2

TEST(LoadDispatch, ExtensionTable) {
    const struct {
        const char* name;
        const std::string* bytes;
        LoadAction action;
        bool columns;    // the document got columns
        int spectrogram; // the flag afterwards
    } cases[] = {
        {"a.dtu", &kTable, LoadAction::Dtu, true, 0},
        {"a.dtn", nullptr, LoadAction::Dtn, true, 0}, // UTF-16 written below
        {"a.dtx", &kDtx, LoadAction::Dtx, true, 0},
        {"s.anp", &kAnp, LoadAction::Signal, true, 0},
        {"s.ana", &kFloats, LoadAction::Signal, true, 0},
        {"S.ANA", &kFloats, LoadAction::Signal, true, 0}, // the signal pair without case
        {"S.ANP", &kAnp, LoadAction::Signal, true, 0},
        {"a.grn", &kTable, LoadAction::Spectrogram, false, 1},
        {"a.gru", &kTable, LoadAction::Spectrogram, false, 1},
        {"a.grx", &kTable, LoadAction::Spectrogram, false, 1},
        {"a.sgy", &kTable, LoadAction::Spectrogram, false, 1},
        {"x.DTU", &kTable, LoadAction::None, false, 0}, // other kinds keep their case
        {"a.GRU", &kTable, LoadAction::None, false, 0},
        {"archive.dtx.bak", &kDtx, LoadAction::None, false, 0},
        {"noextension", &kTable, LoadAction::None, false, 0},
        {"a.dtu.d/noextension", &kTable, LoadAction::None, false, 0}, // the folder's dot does not count
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path;
        const std::string name = c.name;
        if (const std::size_t slash = name.find('/'); slash != std::string::npos)
            std::filesystem::create_directory(dir.path() + "/" + name.substr(0, slash));
        if (c.bytes) {
            path = dir.write(name, *c.bytes);
        } else {
            path = dir.write(name, lorvane_test::utf16le(kTable, true));
        }
        // The signal pair's partner, so either name opens it.
        if (c.action == LoadAction::Signal) {
            const std::string base = name.substr(0, name.size() - 4);
            const bool upper = name.back() == 'A' || name.back() == 'P';
            dir.write(base + (upper ? ".ANP" : ".anp"), kAnp);
            dir.write(base + (upper ? ".ANA" : ".ana"), kFloats);
        }
        EXPECT_EQ(LoadActionOf(path), c.action) << c.name;
        RecordingFeedback feedback;
        CLorvaneDocCore doc;
        doc.SetFeedback(&feedback);
        doc.m_loadPath = path;
        const LoadOutcome outcome = RunDocumentLoad(doc);
        EXPECT_EQ(outcome.action, c.action) << c.name;
        EXPECT_FALSE(outcome.failed) << c.name;
        EXPECT_EQ(feedback.closes, 1) << c.name;
        EXPECT_EQ(!doc.m_data.columns.empty(), c.columns) << c.name;
        EXPECT_EQ(doc.m_data.spectrogram, c.spectrogram) << c.name;
    }
}

// Progress positions that throw leave the reader by an exception it does
// not catch: the load still ends with the progress closed once.
TEST(LoadDispatch, ReaderLeftByAnExceptionClosesTheProgress) {
    struct Throwing : RecordingFeedback {
        void ProgressPosition(int) override { throw 7; }
    };
    TempDir dir;
    std::string rows = "t\tv\ns\tV\n";
    for (int i = 0; i < 500; ++i)
        rows += std::to_string(i) + "\t1\n";
    const std::string path = dir.write("a.dtu", rows);
    Throwing feedback;
    CLorvaneDocCore doc;
    doc.SetFeedback(&feedback);
    doc.m_loadPath = path;
    const LoadOutcome outcome = RunDocumentLoad(doc);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.action, LoadAction::Dtu);
    EXPECT_EQ(feedback.closes, 1);
}

TEST(LoadDispatch, MissingFileClosesTheProgress) {
    for (const char* name : {"/nonexistent/a.dtu", "/nonexistent/a.anp", "/nonexistent/a.dtx"}) {
        RecordingFeedback feedback;
        CLorvaneDocCore doc;
        doc.SetFeedback(&feedback);
        doc.m_loadPath = name;
        const LoadOutcome outcome = RunDocumentLoad(doc);
        EXPECT_FALSE(outcome.failed) << name;
        EXPECT_EQ(feedback.closes, 1) << name;
        EXPECT_TRUE(doc.m_data.columns.empty() || doc.m_data.columns[0].empty()) << name;
    }
}

} // namespace
