#pragma once

// Light entities: each owns one engine light, configured by attribute
// packets. BaseLight takes the type, cone angle, radius and flags; ColorLight
// adds a colour and joins the active world; TOVULight takes a colour and an
// intensity of its own. A type change swaps the engine light but keeps its
// frame, radius, colour, cone and flags. Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"

struct QpAtomic;
struct QpLight;

class BaseLight : public Base {
public:
    static const ClassID ClassName;  // "BaseLight"

    // Makes the model atomic when the packet names a resource, then a light
    // of type 0 (none) with its frame and the defaults.
    explicit BaseLight(const AttributePacket* pPacket);
    ~BaseLight() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    QpLight* GetLight() const { return m_pLight; }
    uint32_t GetLightType() const { return m_lightType; }
    // 0 takes the light out of its world; another type swaps the engine light.
    void SetLightType(uint32_t type);
    // A light of a type other than 0 that is in no world joins the active one.
    void AddToWorld();

protected:
    struct NoModel {};
    BaseLight(const AttributePacket* pPacket, NoModel);
    // The system commands, then this class's commands of `classId`.
    void HandleBaseCommands(const AttributePacket* pPacket, ClassID classId, const char* illegalText);

    QpAtomic* m_pModel = nullptr;
    QpLight* m_pLight = nullptr;
    uint32_t m_lightType = 0;

private:
    void CreateLight();
};

class ColorLight : public BaseLight {
public:
    static const ClassID ClassName;  // "ColorLight"

    explicit ColorLight(const AttributePacket* pPacket) : BaseLight(pPacket) {}
    // BaseLight's commands, then command 0 (RGBA bytes), then AddToWorld.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
};

class TOVULight : public BaseLight {
public:
    static const ClassID ClassName;  // "TOVULight"

    // As BaseLight, without a model atomic; white at intensity 1.
    explicit TOVULight(const AttributePacket* pPacket);
    // Commands 0-3 as BaseLight's, 4 colour (RGBA bytes), 5 intensity; then AddToWorld.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

private:
    uint32_t m_colour = 0xFFFFFFFF;  // R, G, B, A bytes from the low one
    float m_intensity = 1.0f;
};

// The class rows of the three light classes.
void RegisterLightClasses();
