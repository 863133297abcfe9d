// The load worker's table of extensions.
#include "document/LoadDispatch.h"

#include <exception>

#include "document/LorvaneDocCore.h"
#include "varnik/os/text.h"

namespace {

// Looks the extension of a path up in one constant table, for the plain query of an action and for
// the load itself, so both give the same answer for a path. A load calls the row's reader on the
// document through a member pointer, or sets the spectrogram mark when the row has none.
// Exceptions become a failed outcome.
struct LoadRule {
    std::string_view extension;
    LoadAction action;
    bool withoutCase;
    void (CLorvaneDocCore::*read)(); // null: nothing is read
};

constexpr LoadRule kRules[] = {
    {".dtn", LoadAction::Dtn, false, &CLorvaneDocCore::ReadDTNDocument},
    {".dtu", LoadAction::Dtu, false, &CLorvaneDocCore::ReadDTUDocument},
    {".ana", LoadAction::Signal, true, &CLorvaneDocCore::ReadSignalDocument},
    {".anp", LoadAction::Signal, true, &CLorvaneDocCore::ReadSignalDocument},
    {".dtx", LoadAction::Dtx, false, &CLorvaneDocCore::ReadDTXDocument},
    {".grn", LoadAction::Spectrogram, false, nullptr},
    {".gru", LoadAction::Spectrogram, false, nullptr},
    {".grx", LoadAction::Spectrogram, false, nullptr},
    {".sgy", LoadAction::Spectrogram, false, nullptr},
};

const LoadRule* ruleOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is sought in the file name alone: "/a.dtn/b" has none there and gets no rule.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view extension = name.substr(dot);
    for (const LoadRule& rule : kRules)
        if (rule.withoutCase ? varnik::os::equalsNoCase(rule.extension, extension)
                             : rule.extension == extension)
            return &rule;
    return nullptr;
}

} // namespace

LoadAction LoadActionOf(std::string_view path) {
    const LoadRule* rule = ruleOf(path);
    return rule ? rule->action : LoadAction::None;
}

LoadOutcome RunDocumentLoad(CLorvaneDocCore& doc) noexcept {
    LoadOutcome outcome;
    try {
        const LoadRule* rule = ruleOf(doc.m_loadPath);
        outcome.action = rule ? rule->action : LoadAction::None;
        if (rule && rule->read) {
            (doc.*(rule->read))();
            // Leaves before the close at the end, as the reader has closed the progress by now.
            return outcome;
        }
        if (outcome.action == LoadAction::Spectrogram) doc.m_data.spectrogram = 1;
    } catch (const std::exception& e) {
        outcome.failed = true;
        // Copying the text may throw for want of memory, and an exception leaving a noexcept
        // function ends the process. The load then counts as failed with an empty text.
        try {
            outcome.error = e.what();
        } catch (...) {
        }
    } catch (...) {
        outcome.failed = true;
    }
    doc.Feedback().ProgressClose();
    return outcome;
}
