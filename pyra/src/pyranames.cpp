// Effect identifiers by init GUID.
#include "pyra/src/pyranames.h"

#include "common/assert.h"
#include "common/guid.h"
#include "pyra/src/pyradebug.h"

namespace Pyra {
namespace {
InitFinder s_finder = nullptr;
}  // namespace

InitFinder SetInitFinder(InitFinder finder) {
    InitFinder previous = s_finder;
    s_finder = finder;
    return previous;
}

void GetNameFromGUID(const Guid* pGUID, VFXGuid* pName) {
    ZU_ASSERT(pGUID);
    if (pName == nullptr) return;
    pName->Clear();
    if (pGUID == nullptr || pGUID->IsNull()) return;
    if (s_finder != nullptr && s_finder(*pGUID, pName)) return;
    pName->Clear();
    guidstr_t text;
    ReportWarning("Pyra::GetNameFromGUID cannot find init %s", pGUID->ToString(text).c_str());
}

}  // namespace Pyra
