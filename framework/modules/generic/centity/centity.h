#pragma once

// "CEntity": a bare engine object placed by a level without game logic. The
// packet's "CSystemCommands" command 0 names its resource; by the resource's
// type it becomes an atomic entity, a clump entity (a skinned clump is put
// in its default pose and its hierarchy bound) or a world entity (the
// level's active world, drawn on iMsgDoRender). None of them is a Base. A
// packet without a resource, or of another type, yields nothing.
//
// Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/eventhandler/eventhandler.h"

class AttributePacket;
struct QpAtomic;
struct QpClump;
struct QpWorld;

class CAtomicEntity : public CAttributeHandler {
public:
    explicit CAtomicEntity(const AttributePacket* pPacket);
    ~CAtomicEntity() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    QpAtomic* GetAtomic() const { return m_pAtomic; }

private:
    QpAtomic* m_pAtomic = nullptr;
};

class CClumpEntity : public CAttributeHandler {
public:
    explicit CClumpEntity(const AttributePacket* pPacket);
    ~CClumpEntity() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    QpClump* GetClump() const { return m_pClump; }

private:
    QpClump* m_pClump = nullptr;
};

class CWorldEntity : public CEventHandler, public CAttributeHandler {
public:
    enum : uint16_t { RENDER_PRIORITY = 32768 };
    explicit CWorldEntity(const AttributePacket* pPacket);
    ~CWorldEntity() override;
    // On iMsgDoRender with a camera: far clip 1.5 x the world box's diagonal,
    // the camera cleared to (0, 0, 128) and the world rendered through it.
    void HandleEvents(const CMsg& msg) override;
    QpWorld* GetWorld() const { return m_pWorld; }

private:
    QpWorld* m_pWorld = nullptr;
};

class CEntity {
public:
    static const char* const ClassName;  // "CEntity"
    static CAttributeHandler* Create(const AttributePacket* pPacket);
    static uint32_t GetMaxSize();
    // Registers "CEntity" with the class factory (its static registrar does
    // this before main).
    static void Register();
};
