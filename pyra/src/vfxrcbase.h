#pragma once

// Reference-counted user objects: what an owner hands to a running effect
// (through VFXHandle::SetUserObject) for its effect types to read. The
// object is shared by count and destroys itself when the last holder lets
// go. Main thread only.

#include <cstdint>

#include "rt_math/umatflt.h"

class Entity;
struct SplinePath;

class VFXRCBase {
public:
    VFXRCBase() = default;
    VFXRCBase(const VFXRCBase&) = delete;
    VFXRCBase& operator=(const VFXRCBase&) = delete;
    // Development builds assert that no reference is left.
    virtual ~VFXRCBase();
    virtual void Destroy();
    // The path effects emit along (null in the base); a holder takes a
    // reference with SplinePath_AddRef.
    virtual SplinePath* GetSplinePath();
    virtual void SetColour(float r, float g, float b, float a);
    virtual bool GetColour(float* r, float* g, float* b, float* a);
    virtual void SetScale(float scale);
    virtual float GetScale();
    // The base writes the identity rotation (0, 0, 0, 1); effect types read
    // points of the owner through them (a path's start and end).
    virtual void GetStart(vec4flt* out);
    virtual void GetEnd(vec4flt* out);
    // The entity the effect is attached to (none in the base) and the bone
    // beside it (-1 in the base): what an impact hands its decal.
    virtual Entity* GetAttachEntity();
    virtual int32_t GetAttachBone();
    // The owner's packed data block (SFXHub_BuildPackedData), read by
    // effect types for values the owner sets while they run; null in the
    // base.
    virtual const void* GetPackedData();

    int32_t refs = 0;
};

// Holds one reference.
class VFXRCPtr {
public:
    VFXRCPtr() = default;
    ~VFXRCPtr() { Release(); }
    VFXRCPtr(const VFXRCPtr&) = delete;
    VFXRCPtr& operator=(const VFXRCPtr&) = delete;
    // Drops the held reference (destroying the object at 0), then takes one on `p`.
    VFXRCPtr& operator=(VFXRCBase* p);
    void Release();
    VFXRCBase* Get() const { return m_p; }

private:
    VFXRCBase* m_p = nullptr;
};
