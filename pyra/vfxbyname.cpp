// Effects by name: the recording least form.
#include "pyra/vfxbyname.h"

#include <cstring>

#include "common/report.h"

namespace {
// A warning of the general channel: effects have no channel of their own yet.
enum : uint32_t { kReportVfxWarning = REPORT_WARNING | REPORT_VERBOSITY_2 };
}

VFXName VFXName::FromGuidText(const char* text) {
    VFXName name;
    if (text == nullptr) return name;
    // Long names keep their last 15 characters.
    const size_t length = std::strlen(text);
    const char* tail = length > 15 ? text + length - 15 : text;
    std::strncpy(name.m_text, tail, sizeof(name.m_text) - 1);
    return name;
}

VFXHandle* Create_ByName(VFXHandle* pHandle, const VFXName& name, const QvMatrix* /*pMatrix*/, uint32_t /*word*/,
                         Entity* pOwner, int32_t attachIndex, uint32_t /*word2*/) {
    Pyra::GetByNameCalls().push_back({"create", name.m_text, pOwner, attachIndex});
    if (FindEffectInitByName(name) == nullptr) ReportPrintf(kReportVfxWarning, "Create_ByName cannot find init\n");
    if (pHandle != nullptr) pHandle->m_id = 0;
    return pHandle;
}

const EffectInit* FindEffectInitByName(const VFXName& /*name*/) { return nullptr; }

void VFXStopByAttachment(const EffectInit* /*pInit*/, Entity* pOwner, int32_t attachIndex) {
    Pyra::GetByNameCalls().push_back({"stop", "", pOwner, attachIndex});
}

std::vector<Pyra::ByNameCall>& Pyra::GetByNameCalls() {
    static std::vector<ByNameCall> calls;
    return calls;
}
