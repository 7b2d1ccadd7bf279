#pragma once

// The animated camera plays a camera move authored as curves over time:
// position x, y, z, focal length and rotation x, y, z, each a channel of
// cubic segments. When the move is over the camera pops its description
// from its own viewport (when asked to) and sends the end message.
//
// "CAM" resources are loaded by AnimCameraResourceHandler and stay as they
// were read: CamImage checks the whole image once at load and then resolves
// each 32-bit offset against the image's start, so one image may be shared
// by any number of descriptions and is never written. Image layout (little-
// endian words): 8 bytes not read, the animation count N, the offset of the
// fix-up table (offsets of every pointer field, ended by 0), then N
// animation offsets. An animation: a word not read, then 7 channel offsets.
// A channel: its key count K, then the offset of K keys of 20 bytes (time,
// then the cubic's a, b, c, d).
//
// AnimCameraInfo's packet: commands of "AnimCameraInfo" 0 the end message's
// name, 1 pop when done, 2 the pop's blend time; the system command 0 names
// the "CAM" resource, whose last animation the description plays.
//
// Failures: an image that is short, whose fix-up table or any field the
// camera reads lies outside it, is unaligned or is missing from the table,
// is refused with a report naming the resource and the field. A resource of
// another type, or none, leaves the description without animation. A
// channel without keys evaluates to 0. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/camera/camera.h"
#include "framework/core/resourcemanager/resourcehandler.h"

// One channel of an animation: K keys of 20 bytes inside a checked image.
struct CamChannel {
    uint32_t keyCount = 0;
    const uint8_t* keys = nullptr;

    float KeyTime(uint32_t i) const;
    // The cubic's coefficient (0 a, 1 b, 2 c, 3 d) of key i.
    float KeyCoefficient(uint32_t i, uint32_t which) const;
};

// The seven channels of one move, resolved from an image; what a
// description keeps of its resource.
struct CamAnimation {
    enum : uint32_t { kPositionX, kPositionY, kPositionZ, kFocalLength, kRotationX, kRotationY, kRotationZ, kCount };
    CamChannel channels[kCount];
};

// A checked, loaded "CAM" image.
class CamImage {
public:
    static constexpr uint32_t kKeyBytes = 20;

    // Null when the image is sound, else what is wrong with it.
    static const char* Check(const uint8_t* bytes, uint32_t size);
    // Over a block Check accepted; the block stays the caller's.
    CamImage(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}

    uint32_t GetAnimationCount() const;
    CamAnimation GetAnimation(uint32_t index) const;
    const uint8_t* GetBlock() const { return m_bytes; }
    uint32_t GetSize() const { return m_size; }

private:
    uint32_t Word(uint32_t offset) const;

    const uint8_t* m_bytes;
    uint32_t m_size;
};

class AnimCameraResourceHandler : public CResourceHandler, public Singleton<AnimCameraResourceHandler> {
public:
    explicit AnimCameraResourceHandler(Zu::Allocator::IAllocator* pAllocator);
    ~AnimCameraResourceHandler() override;

    // Answers the image's CamImage, or null (refused input is reported).
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

private:
    Zu::Allocator::IAllocator* m_pAllocator;
};

class AnimCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "AnimCameraInfo"
    enum : uint32_t { CMD_EndMessage = 0, CMD_PopWhenDone = 1, CMD_PopBlendTime = 2 };

    AnimCameraInfo() = default;
    explicit AnimCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~AnimCameraInfo() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Anim Camera"; }

    bool HasAnimation() const { return m_hasAnimation; }
    const CamAnimation& GetAnimation() const { return m_animation; }
    void SetAnimation(const CamAnimation& animation) {
        m_animation = animation;
        m_hasAnimation = true;
    }
    const CEventId& GetEndMessage() const { return m_endMessage; }
    float GetPopBlendTime() const { return m_popBlendTime; }
    bool GetPopWhenDone() const { return m_popWhenDone; }

protected:
    // The camera's copy of the settings.
    void Configure(class AnimCamera& camera) const;

    CamAnimation m_animation;
    bool m_hasAnimation = false;
    CEventId m_endMessage;
    float m_popBlendTime = 0.0f;
    bool m_popWhenDone = true;
};

class AnimCamera : public Camera {
public:
    explicit AnimCamera(AnimCameraInfo* pInfo) : Camera(pInfo) {}
    ~AnimCamera() override = default;

    // Both arguments are ignored: the move plays from its start.
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;

    // The channel's value at t: constant before the first and after the last
    // key, the cubic between; 0 for a channel without keys.
    static float EvaluateChannelAtTime(const CamChannel& channel, float t);
    // The field of view of a focal length in mm (0 gives 60 degrees).
    static float FocalLengthToFov(float focalLength);

    void SetAnimation(const CamAnimation& animation) { m_animation = animation; }
    void SetPopBlendTime(float seconds) { m_popBlendTime = seconds; }
    void SetPopWhenDone(bool pop) { m_popWhenDone = pop; }
    float GetCurrentTime() const { return m_currentTime; }
    float GetEndTime() const { return m_endTime; }

private:
    void Advance(float dt, float* values);
    void Apply(const float* values);

    CamAnimation m_animation;
    float m_currentTime = 0.0f;
    float m_endTime = 0.0f;
    float m_popBlendTime = 0.0f;
    bool m_popWhenDone = true;
    bool m_ended = false;  // the end of this move was handled
    uint32_t m_viewport = 0;
};
