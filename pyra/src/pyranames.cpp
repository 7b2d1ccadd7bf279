// Effect identifiers by init GUID.
#include "pyra/src/pyranames.h"

#include <cstring>

#include "common/assert.h"
#include "common/guid.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"

namespace Pyra {
namespace {
// Turns an init's GUID into its effect identifier, through an installed finder or else the loaded
// resources.
InitFinder s_finder = nullptr;

bool FindInResources(const Guid& guid, VFXGuid* pName) {
    const char* type = nullptr;
    const void* object = VFXGlue_FindResource(guid, &type);
    if (object == nullptr || type == nullptr || std::strcmp(type, "VFX") != 0) return false;
    *pName = VFXGuidFromBytes(object);
    return true;
}

}  // namespace

InitFinder SetInitFinder(InitFinder finder) {
    InitFinder previous = s_finder;
    s_finder = finder;
    return previous;
}

bool GetNameFromGUID(const Guid* pGUID, VFXGuid* pName) {
    ZU_ASSERT(pGUID);
    if (pName == nullptr) return false;
    pName->Clear();
    if (pGUID == nullptr || pGUID->IsNull()) return false;
    // An installed finder replaces the resource search: when it fails, the resources are not tried
    // as well.
    if (s_finder != nullptr ? s_finder(*pGUID, pName) : FindInResources(*pGUID, pName)) return true;
    // Cleared again because a finder may have written part of a name before it failed, and callers
    // are promised an empty one.
    pName->Clear();
    guidstr_t text;
    ReportWarning("Pyra::GetNameFromGUID cannot find init %s", pGUID->ToString(text).c_str());
    return false;
}

}  // namespace Pyra
