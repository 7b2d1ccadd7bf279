#pragma once

// "MatFX": a placed model whose material effects follow the level. Its
// bump-mapped materials take the level's bump light's frame, and its
// environment-mapped materials an environment frame of the entity's own:
// fixed at the identity in mode 0, following the rendering camera in mode 1
// (other modes leave it alone). The materials are shared with the model's
// resource, so every user of the model sees the effect.
//
// Model data the effects cannot be set up on is reported, naming the
// entity, and skipped. When the entity goes, its materials get the
// engine's default environment frame back (none) rather than a frame that
// no longer exists. Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "framework/core/graphics/qvobjectptr.h"

struct QpClump;
struct QvFrame;

class MatFX : public Base {
public:
    static const ClassID s_classId;  // "MatFX"
    enum : uint32_t { CMD_RenderMessage = 0, CMD_Mode = 1 };
    enum : int32_t { MODE_FIXED = 0, MODE_FOLLOW_CAMERA = 1 };

    explicit MatFX(const AttributePacket* pPacket);
    ~MatFX() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    int32_t mode = MODE_FOLLOW_CAMERA;
    QpClump* GetClump() const { return m_clump.Get(); }
    QvFrame* GetEnvironmentFrame() const { return m_environmentFrame; }

private:
    CQvObjectPtr<QpClump> m_clump;
    QvFrame* m_environmentFrame = nullptr;
    CEventId m_renderMsg;
};
