// Small files made by the tests, the Russian interface for every test, and a
// document that records what it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/LorvaneDocCore.h"

namespace lorvane_test {

// A folder of its own for one test, removed with its files afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes the bytes to name in the folder; gives the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// LF line ends turned into CR LF when crlf.
std::string lineEnds(const std::string& text, bool crlf);
// UTF-8 text as UTF-16LE bytes, with the byte-order mark FF FE when bom.
std::string utf16le(const std::string& text, bool bom);

struct RecordingFeedback : DocFeedback {
    void ProgressPosition(int position) override { positions.push_back(position); }
    void ProgressClose() override { ++closes; }
    void Notice(const std::u16string& text, const std::u16string& caption) override {
        notices.push_back(text);
        captions.push_back(caption);
    }
    std::vector<int> positions;
    int closes = 0;
    std::vector<std::u16string> notices, captions;
};

// A document loaded from path with a recording feedback.
struct Loaded {
    explicit Loaded(const std::string& path);
    CLorvaneDocCore doc;
    RecordingFeedback feedback;
    const DocArrayStructure& d() const { return doc.m_data; }
};

// Sets the environment's time zone for the process (and back in the destructor).
class TimeZone {
public:
    explicit TimeZone(const char* zone);
    ~TimeZone();

private:
    std::string old_;
    bool had_;
};

} // namespace lorvane_test
