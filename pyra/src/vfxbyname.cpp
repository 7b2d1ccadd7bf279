// Effects by name: lookup and creation.
#include "pyra/src/vfxbyname.h"

#include "common/report.h"
#include "pyra/src/vfxhandle.h"

namespace {
// A warning of the general channel: effects have no channel of their own yet.
enum : uint32_t { kReportVfxWarning = REPORT_WARNING | REPORT_VERBOSITY_2 };
}  // namespace

VFXInit* FindEffectInitByName(const VFXGuid& /*name*/) { return nullptr; }

VFXHandle* Create_ByName(VFXHandle* pHandle, const VFXGuid& name, QvMatrix* pMatrix, uint32_t spawnFlags,
                         Entity* pOwner, int32_t attachIndex) {
    char text[VFXName::TEXTSIZE];
    VFXName::ToText(name, text);
    Pyra::GetByNameCalls().push_back({text, pOwner, attachIndex});
    VFXInit* pInit = FindEffectInitByName(name);
    if (pInit == nullptr) ReportPrintf(kReportVfxWarning, "Create_ByName cannot find init\n");
    if (pHandle == nullptr) return pHandle;
    *pHandle = VFXSpawn(pInit, pMatrix, spawnFlags, pOwner, attachIndex);
    return pHandle;
}

std::vector<Pyra::ByNameCall>& Pyra::GetByNameCalls() {
    static std::vector<ByNameCall> calls;
    return calls;
}
