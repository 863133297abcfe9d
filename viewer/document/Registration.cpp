// The viewer's document in the templates' class table: linked into the
// program as an object, so it registers before the templates are made.
#include "DocTemplates.h"
#include "LorvaneDoc.h"

namespace {
const LorvaneClassRegistration kLorvaneDocument{[] { return new CLorvaneDoc; }, {}};
}
