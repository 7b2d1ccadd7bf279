#pragma once

// Handles to running effects. An owner never holds a sequencer directly: it
// holds a handle, one pointer that the library nulls when the sequencer
// dies, moves to a respawned sequencer after a reload, or cuts when a
// one-per-attachment spawn hands the sequencer to a new owner. A handle is
// move-only; at most one refers to a sequencer, which points back at it.
// Dropping a handle leaves the effect running. Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "pyra/src/tfxsequencer.h"

class Entity;
class VFXInit;
class VFXRCBase;
struct QvMatrix;

class VFXBaseHandle {
public:
    VFXBaseHandle() = default;
    ~VFXBaseHandle() { Unlink(); }
    VFXBaseHandle(VFXBaseHandle&& a) noexcept { Take(a); }
    VFXBaseHandle& operator=(VFXBaseHandle&& a) noexcept {
        if (this != &a) {
            Unlink();
            Take(a);
        }
        return *this;
    }
    VFXBaseHandle(const VFXBaseHandle&) = delete;
    VFXBaseHandle& operator=(const VFXBaseHandle&) = delete;

    bool IsNull() const { return p == nullptr; }
    TFXSequencer* Get() const { return p; }

    // The sequencer's handle is cut; the effect runs on.
    void Unlink() {
        if (p == nullptr) return;
        ZU_ASSERT(p->ppHandle == &p);
        p->ppHandle = nullptr;
        p = nullptr;
    }
    // Binds a sequencer that has no handle yet (null unbinds).
    void Bind(TFXSequencer* seq) {
        Unlink();
        if (seq == nullptr) return;
        ZU_ASSERT(!seq->ppHandle);
        // Keep the one-handle rule: take the sequencer from its old handle.
        seq->CutHandle();
        p = seq;
        p->ppHandle = &p;
    }

protected:
    TFXSequencer* p = nullptr;

private:
    void Take(VFXBaseHandle& a) {
        p = a.p;
        a.p = nullptr;
        if (p != nullptr) p->ppHandle = &p;
    }
};

class VFXHandle : public VFXBaseHandle {
public:
    VFXHandle() = default;
    VFXHandle(VFXHandle&&) noexcept = default;
    VFXHandle& operator=(VFXHandle&&) noexcept = default;

    // Each does nothing on a null handle.
    void Stop();
    void Release();
    void SetTransform(QvMatrix* matrix);
    // A null handle writes the identity.
    void GetTransform(QvMatrix* matrix) const;
    void SetUserObject(VFXRCBase* object);
    void SetIntensity(float intensity);
};

// Spawns an init (null gives a null handle) at an engine matrix; the owner
// and bone make the attachment key ({null, -1} without an owner).
VFXHandle VFXSpawn(VFXInit* init, QvMatrix* matrix, uint32_t spawnFlags, Entity* owner, int32_t bone,
                   const float* offset = nullptr);
// Stops every sequencer with this key (and this init when given); bone -1
// of an owner stops its effects on every bone.
void VFXStopByAttachment(VFXInit* init, Entity* owner, int32_t bone);
