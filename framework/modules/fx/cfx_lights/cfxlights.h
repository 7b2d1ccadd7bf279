#pragma once

// Effect lights: a placed object that owns one engine light and one model
// atomic, both placed by the packet's placement matrix. CFXBaseLight takes
// the light's kind, cone angle, radius and flags; CFXColorLight adds the
// colour and puts a light that has a kind into the active world. A kind
// change swaps the engine light but keeps its frame and settings. Without a
// light (its creation failed) the setting commands are skipped. Main thread
// only.

#include <cstdint>

#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/graphics/qvobjectptr.h"

class AttributePacket;
struct QpAtomic;
struct QpLight;

class CFXBaseLight : public CAttributeHandler {
public:
    static const char* const ClassName;  // "CFXBaseLight"

    // The model atomic of the packet (asserted), then a light of no kind
    // with its frame and the defaults.
    explicit CFXBaseLight(const AttributePacket* pPacket);
    // The light (with its frame, out of its world), then the atomic.
    ~CFXBaseLight() override;
    // The base's commands, the placement of the atomic and of the light,
    // then this class's commands in packet order.
    void HandleAttributes(const AttributePacket* pPacket) override;

    QpLight* GetLight() const { return m_pLight; }
    QpAtomic* GetAtomic() const { return m_pAtomic.Get(); }
    uint32_t GetLightType() const { return m_lightType; }

protected:
    CQvObjectPtr<QpAtomic> m_pAtomic;
    QpLight* m_pLight = nullptr;
    uint32_t m_lightType = 0;
};

class CFXColorLight : public CFXBaseLight {
public:
    static const char* const ClassName;  // "CFXColorLight"

    explicit CFXColorLight(const AttributePacket* pPacket) : CFXBaseLight(pPacket) {}
    // CFXBaseLight's commands, command 0 (RGBA bytes), then a light with a
    // kind and no world joins the active one.
    void HandleAttributes(const AttributePacket* pPacket) override;
};
