// Where a loading document reports: the progress position, the end of the
// load and the notices a user must read. The viewer's shell answers with its
// progress window and message boxes, lorvane-load with standard error; the
// default answers nothing. Calls come from the load worker thread.
#pragma once

#include <string>

class DocFeedback {
public:
    virtual ~DocFeedback() = default;
    // WM_PROGRESS_POS: the position 0..100 of the load.
    virtual void ProgressPosition(int /*position*/) {}
    // WM_PROGRESS_CLOSE: the load is over, whatever it read.
    virtual void ProgressClose() {}
    // A message box: text and caption (empty: none), already translated.
    virtual void Notice(const std::u16string& /*text*/, const std::u16string& /*caption*/) {}
};
