#pragma once

// The AI sound message (iMsgAISound, format "AISoundData*"): something
// audible happened at a point of the world. It is broadcast to every
// linked listener, which decides by the radius rule of HeardBy whether it
// notices. Effect sequences emit such sounds through the effect type
// ".ais", whose instances send one sound, on their first update, from the
// entity their sequence is attached to or else from their own world
// position. The message and the type are registered for the life of a
// level; the type record itself lives for the whole run. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "pyra/src/teffect.h"
#include "vandre/src/qvvector.h"

inline CEventId iMsgAISound;
inline constexpr const char* kAISoundMsgFormat = "AISoundData*";

class AISoundData : public OwnedMsgData {
public:
    AISoundData() = default;
    AISoundData(const AISoundData&) = default;
    AISoundData& operator=(const AISoundData&) = default;

    uintptr_t AsMsgData() { return reinterpret_cast<uintptr_t>(static_cast<OwnedMsgData*>(this)); }
    static AISoundData* FromMsg(const CMsg& msg) {
        return static_cast<AISoundData*>(reinterpret_cast<OwnedMsgData*>(msg.Data));
    }

    // Whether a listener with the given hearing range hears the sound at
    // squared distance d2: within the range, and within the sound's own
    // radius when it has one (below the float epsilon it has none). Strict.
    bool HeardBy(float d2, float hearingRange) const;

    SafePtr<Base> m_pSource;  // what made the sound; may be null
    QvV3d m_position = {0.0f, 0.0f, 0.0f};
    uint32_t m_info[3] = {0, 0, 0};  // word 0 the sound kind; 1 and 2 carried along
    float m_fRadius = -1.0f;         // -1: no radius of its own
};

// The effect type that makes AI sounds; its data block is 16 bytes: kind,
// two carried words (u32 each) and the radius (f32), little-endian.
class AISoundEffect : public TEffect {
public:
    static constexpr uint32_t kTypeId = 0x2E616973;  // ".ais"
    static constexpr uint32_t kDataSize = 16;

    class TType : public TEffect::TType {
    public:
        TType();
        uint32_t GetInitSize() override { return kDataSize; }
        uint32_t GetInstanceSize(const void* data, uint32_t* alignment) override;
        TEffect* CreateInstance(CreateParams* params, void* memory) override;
        void DestroyInstance(TEffect* instance) override;
        const char* CheckInit(const uint8_t* data, uint64_t room) override;
    };

    AISoundEffect(const CreateParams* params, const void* pData);
    ~AISoundEffect() override = default;

    TEffect::TType* GetType() override;
    // Sends the sound once; later updates do nothing. The frame time is unused.
    void Update(float dt) override;

    bool HasSent() const { return m_bSent != 0; }
    static TType& GetTypeRecord();

private:
    uint32_t m_bSent = 0;
    const uint8_t* m_pData;  // the block inside the init; not owned
};

// The message, then the effect type; undone in the reverse order.
void RegisterAISoundMsg();
void UnregisterAISoundMsg();
