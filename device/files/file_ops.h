// The file exports' entries of a family (KSaveFile, KReadFile, KReadFileEx):
// each call builds the family's transfer table from its operations (its own
// lock pair, or the frame's command lock of the family) and the row's rules,
// and runs the device file transfer with it. An entry stays null where the
// row's rules do not serve it, or the family has no command operations when
// its row fills it (call it after the back-end's fill), so its export answers
// 0xFF00.
#pragma once

#include "core.h"

namespace varnik::quorin {

struct FileRules {
    bool save = true;           // KSaveFile is served (family E only reads)
    bool memoryTargets = false; // ":#3", ":#4", ":#5"
    bool rawEntries = false;    // listing entries as the device sends them
    bool process = false;       // the family's ProcessCommand exchanges a request and its reply
};

void fillFileOperations(Family& f, FileRules rules);

} // namespace varnik::quorin
