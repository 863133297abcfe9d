// What a document may ask of the source of an imported signal: whether it
// can refine the shown part from the server, and whether the current request
// differs from the one the user first made.
#pragma once

#include <memory>

#include "formats/SignalDescription.h"
#include "import/DataModuleInterface.h"

// mean 1, rms 2, max 4, min 8, none 0: the first set flag in this order.
int AveragingKindCode(const SignalDescription& d);
// True when a data module is attached.
bool CanRefine(const std::shared_ptr<DataModuleInterface>& module);
// True when the current request's step, start second, end second or
// averaging kind differs from the initial request's; false without a module.
bool IsRefined(const std::shared_ptr<DataModuleInterface>& module, const SignalDescription& initial,
               const SignalDescription& current);
