#pragma once

// "UvAnimEntity": a placed model whose already UV-animated materials also
// play the first animation of a UV-animation dictionary, advanced by the
// game clock on every render message (twice a frame with two cameras). The
// packet names the model (an atomic or a clump resource) and the dictionary
// (a "UVA" resource). The animation takes each material's first free slot
// of eight; a full material is reported and left alone. The materials are
// shared with the model's resource, so two entities of one model add the
// animation twice. When the entity goes it takes its animations back out of
// the materials. Main thread only.

#include <cstdint>
#include <vector>

#include "framework/core/entity/base.h"
#include "framework/core/graphics/qvobjectptr.h"

struct QpClump;
struct QpMaterial;
struct QzAnimInterpolator;
struct QzDict;

class UvAnimEntity : public Base {
public:
    static const ClassID s_classId;  // "UvAnimEntity"
    enum : uint32_t { CMD_RenderMessage = 0 };

    explicit UvAnimEntity(const AttributePacket* pPacket);
    ~UvAnimEntity() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // Builds the clump from the packet's resources and attaches the
    // dictionary's first animation; false with nothing attached when the
    // packet lacks a model, a dictionary or an animation.
    bool CreateClump(const AttributePacket* pPacket);
    QpClump* GetClump() const { return m_clump.Get(); }

private:
    struct Added {
        QpMaterial* material;
        int32_t slot;
        QzAnimInterpolator* interpolator;
    };
    void AttachAnimation(void* animation);

    CQvObjectPtr<QpClump> m_clump;
    CEventId m_renderMsg;
    std::vector<Added> m_added;
};
