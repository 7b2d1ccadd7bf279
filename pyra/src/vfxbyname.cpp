// Effects by name: lookup and creation.
#include "pyra/src/vfxbyname.h"

#include "common/report.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/src/vfxmanager.h"
#include "vandre/src/qvmatrix.h"

namespace {
// A warning of the general channel: effects have no channel of their own yet.
enum : uint32_t { kReportVfxWarning = REPORT_WARNING | REPORT_VERBOSITY_2 };
// While null, FindEffectInitByName asks the effect manager.
Pyra::InitByNameFinder s_byNameFinder = nullptr;
bool s_recordByNameCalls = false;

void RecordCall(const VFXGuid& name, const QvMatrix* pMatrix, const Entity* pOwner, int32_t attachIndex) {
    Pyra::ByNameCall call{{}, pOwner, attachIndex, {0.0f, 0.0f, 0.0f}};
    VFXName::ToText(name, call.name);
    if (pMatrix != nullptr) {
        call.pos[0] = pMatrix->pos.x;
        call.pos[1] = pMatrix->pos.y;
        call.pos[2] = pMatrix->pos.z;
    }
    std::vector<Pyra::ByNameCall>& calls = Pyra::GetByNameCalls();
    // Leaves one place free for the push below: with 64 calls held, the erase drops the oldest and
    // keeps 63, so the list never passes kByNameCallsKept.
    if (calls.size() >= Pyra::kByNameCallsKept) calls.erase(calls.begin(), calls.end() - (Pyra::kByNameCallsKept - 1));
    calls.push_back(call);
}
}  // namespace

void Pyra::RecordByNameCalls(bool on) {
    s_recordByNameCalls = on;
    std::vector<ByNameCall>& calls = GetByNameCalls();
    calls.clear();
    // Room for every kept call while on, so that recording a creation never
    // grows the list in a running frame; none while off.
    if (on) calls.reserve(kByNameCallsKept);
    else calls.shrink_to_fit();
}

// The caller gets the old finder back so that it can install it again afterwards.
Pyra::InitByNameFinder Pyra::SetInitByNameFinder(InitByNameFinder finder) {
    InitByNameFinder previous = s_byNameFinder;
    s_byNameFinder = finder;
    return previous;
}

VFXInit* FindEffectInitByName(const VFXGuid& name) {
    return s_byNameFinder != nullptr ? s_byNameFinder(name) : VFXManager::FindInit(name);
}

// The call is recorded before the lookup, so unknown names and calls with a null handle appear in
// the record too. With a null pHandle nothing is spawned, though a missing init is still reported.
VFXHandle* Create_ByName(VFXHandle* pHandle, const VFXGuid& name, QvMatrix* pMatrix, uint32_t spawnFlags,
                         Entity* pOwner, int32_t attachIndex, const float* offset) {
    if (s_recordByNameCalls) RecordCall(name, pMatrix, pOwner, attachIndex);
    VFXInit* pInit = FindEffectInitByName(name);
    // No early return is needed: VFXSpawn answers an empty handle for a null init, and that
    // replaces whatever *pHandle held.
    if (pInit == nullptr) ReportPrintf(kReportVfxWarning, "Create_ByName cannot find init\n");
    if (pHandle == nullptr) return pHandle;
    *pHandle = VFXSpawn(pInit, pMatrix, spawnFlags, pOwner, attachIndex, offset);
    return pHandle;
}

// Unlike Create_ByName, this leaves no entry in the record and stops at once when the init is
// missing.
TFXSequencer* SpawnByName(const VFXGuid& name, const mat44flt* matrix, uint32_t spawnFlags, VFXAttachKey key,
                          const vec4flt* offset) {
    VFXInit* init = FindEffectInitByName(name);
    if (init == nullptr) {
        Pyra::ReportWarning("SpawnByName: Unable to find init", name);
        return nullptr;
    }
    return TFXSequencer::Spawn(init, matrix, spawnFlags, key, offset);
}

// The list is built on the first call and shared by reference, so a caller's changes to it are
// changes to the record itself.
std::vector<Pyra::ByNameCall>& Pyra::GetByNameCalls() {
    static std::vector<ByNameCall> calls;
    return calls;
}
