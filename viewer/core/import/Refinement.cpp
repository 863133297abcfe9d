/*
 * Compares a document's current request with its first one, from the cheapest difference to the
 * averaging kind, and treats an attached module as the sign that refining is possible.
 */
#include "import/Refinement.h"

#include <cmath>

#include "document/LorvaneDocCore.h"

int AveragingKindCode(const SignalDescription& d) {
    if (d.averageMean) return 1;
    if (d.averageRms) return 2;
    if (d.averageMax) return 4;
    if (d.averageMin) return 8;
    return 0;
}

bool CanRefine(const std::shared_ptr<DataModuleInterface>& module) {
    return module != nullptr;
}

bool IsRefined(const std::shared_ptr<DataModuleInterface>& module, const SignalDescription& initial,
               const SignalDescription& current) {
    if (!module) return false;
    const double s1 = CLorvaneDocCore::SampleStep(current);
    const double s0 = CLorvaneDocCore::SampleStep(initial);
    // Steps are computed doubles, so they count as equal within 0.1 % of their mean: 1 and 1.0005
    // match, 1 and 1.002 differ.
    if (std::fabs(s0 - s1) > 0.0005 * std::fabs(s0 + s1)) return true;
    if (initial.startTime != current.startTime) return true;
    const int64_t end0 = initial.startTime + static_cast<int64_t>(initial.duration);
    const int64_t end1 = current.startTime + static_cast<int64_t>(current.duration);
    if (end0 != end1) return true;
    return AveragingKindCode(initial) != AveragingKindCode(current);
}
