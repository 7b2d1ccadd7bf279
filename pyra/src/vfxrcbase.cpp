// The user object base and its counted pointer.
#include "pyra/src/vfxrcbase.h"

#include "common/assert.h"

VFXRCBase::~VFXRCBase() { ZU_ASSERT(!refs); }

void VFXRCBase::Destroy() { delete this; }

SplinePath* VFXRCBase::GetSplinePath() { return nullptr; }

void VFXRCBase::SetColour(float, float, float, float) {}

bool VFXRCBase::GetColour(float*, float*, float*, float*) { return false; }

void VFXRCBase::SetScale(float) {}

float VFXRCBase::GetScale() { return 1.0f; }

void VFXRCBase::GetStart(vec4flt* out) { vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, out); }

void VFXRCBase::GetEnd(vec4flt* out) { vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, out); }

Entity* VFXRCBase::GetAttachEntity() { return nullptr; }

int32_t VFXRCBase::GetAttachBone() { return -1; }

const void* VFXRCBase::GetPackedData() { return nullptr; }

VFXRCPtr& VFXRCPtr::operator=(VFXRCBase* p) {
    // Take the new reference first so that re-assigning the held object
    // never lets its count touch 0 in between.
    if (p != nullptr) {
        ZU_ASSERT(p->VFXRCBase::refs >= 0);
        ++p->refs;
    }
    Release();
    m_p = p;
    return *this;
}

void VFXRCPtr::Release() {
    VFXRCBase* p = m_p;
    if (p == nullptr) return;
    m_p = nullptr;
    ZU_ASSERT(p->VFXRCBase::refs > 0);
    if (--p->refs <= 0) {
        p->refs = 0;
        p->Destroy();
    }
}
