#pragma once

// Level objects that change a viewport's camera by message: PushCamera
// pushes a named camera description when its message arrives, PopCamera
// pops one. The viewport is that of the player the message is about (its
// data's object), or player 0's when the message is about no live player.
// Packet commands of "PushCamera" and "PopCamera": 0 the message's name,
// 1 the description's GUID, 2 the blend time, 3 the blend type, and for
// PopCamera 4 the start flag. Unset values are 0: a cut, no restart.
//
// Failures: a command 1 without a GUID asserts "pGuid" and is skipped; a
// GUID that names no live description asserts "handler" when the message
// arrives and nothing changes. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"

class CameraInfo;

// What the two share: the message, the description and the blend.
class CameraStackEntity : public Base {
public:
    enum : uint32_t { CMD_Message = 0, CMD_CameraTarget = 1, CMD_BlendTime = 2, CMD_BlendType = 3 };

    explicit CameraStackEntity(const AttributePacket* pPacket) : Base(pPacket) {}
    ~CameraStackEntity() override;

    void HandleEvents(const CMsg& msg) override;

    const Guid& GetCameraTarget() const { return m_cameraTarget; }
    float GetBlendTime() const { return m_blendTime; }
    uint32_t GetBlendType() const { return m_blendType; }

protected:
    // The commands both classes share, from the class's own section.
    void HandleStackAttributes(const AttributePacket* pPacket, ClassID classId);
    // Carries the push or pop out for the player.
    virtual void Apply(uint32_t player, CameraInfo* pInfo) = 0;

    CEventId m_message;
    Guid m_cameraTarget;
    float m_blendTime = 0.0f;
    uint32_t m_blendType = 0;
};

class PushCamera : public CameraStackEntity {
public:
    static const ClassID s_classId;  // "PushCamera": its command section

    explicit PushCamera(const AttributePacket* pPacket) : CameraStackEntity(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;

protected:
    void Apply(uint32_t player, CameraInfo* pInfo) override;
};

// The player a camera message is about: the player index of its data's
// object, or 0 when it carries none, the object died or is no player.
uint32_t CameraMessagePlayer(const CMsg& msg);

// Command data as a GUID; false (asserted "pGuid") when it carries none.
bool ReadCameraGuid(const class AttributeCommand& command, Guid& out);
