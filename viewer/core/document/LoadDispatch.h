// What the load worker does with a file: the extension of the load path
// (from the last dot of its file name, the dot included) picks a reader from
// one table, compared with case except ".ana" and ".anp", which are matched
// without it (a signal pair named "X.ANA" opens). The spectrogram kinds are
// not read: the document is marked as a spectrogram and the hosted
// spectrogram control reads the file itself. Any other name leaves the
// document empty.
//
// Whatever the reader does, the load ends with the progress closed: the
// readers close it themselves, the branches without a reader close it here,
// and a reader left by an exception is caught here, the progress closed and
// the error kept for the user, the document keeping what was read.
#pragma once

#include <string>
#include <string_view>

class CLorvaneDocCore;

enum class LoadAction { Dtn, Dtu, Signal, Dtx, Spectrogram, None };

LoadAction LoadActionOf(std::string_view path);

struct LoadOutcome {
    LoadAction action = LoadAction::None;
    bool failed = false; // a reader was left by an exception
    std::string error;   // its text (UTF-8), for the import-error message
};

// Reads doc.m_loadPath into the document on the calling (worker) thread.
LoadOutcome RunDocumentLoad(CLorvaneDocCore& doc) noexcept;
