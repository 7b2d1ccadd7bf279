#pragma once

// The UI layer's module: its settings and the five interfaces through which
// the UI player calls back into the game (sound, input, locale, custom
// controls, video). So far it holds them. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

// The ids of the UI layer's activation, tick and deactivation messages (no
// data).
inline CEventId iMsgLumoActivate;
inline CEventId iMsgLumoTick;
inline CEventId iMsgLumoDeactivate;

// The UI layer's settings, passed unchanged: a flag (one byte in a 32-bit
// slot), the stage's width and height, then six one-byte flags.
struct LumoSettings {
    uint8_t flag;
    uint8_t pad[3];
    float stageWidth;
    float stageHeight;
    uint8_t flags[6];
};
static_assert(sizeof(LumoSettings) == 20, "u8 in a u32 slot, two f32, six u8 and padding");

// What every interface the UI player calls back into shares.
class LumoInterface {
public:
    virtual ~LumoInterface() = default;
};

class LumoModule : public Singleton<LumoModule> {
public:
    enum Slot : uint32_t { SOUND, INPUT, LOCALE, CUSTOM, VIDEO, NUM_SLOTS };

    LumoModule(IAllocator* pAllocator, const LumoSettings& settings) : m_pAllocator(pAllocator), m_settings(settings) {}
    ~LumoModule() override = default;

    const LumoSettings& GetSettings() const { return m_settings; }
    // Each asserts that no interface of its kind is set and keeps the first.
    void SetSoundHandler(LumoInterface* p) { Set(SOUND, p); }
    void SetInputHandler(LumoInterface* p) { Set(INPUT, p); }
    void SetLocaleHandler(LumoInterface* p) { Set(LOCALE, p); }
    void SetCustomHandler(LumoInterface* p) { Set(CUSTOM, p); }
    void SetVideoHandler(LumoInterface* p) { Set(VIDEO, p); }
    void ClearHandler(Slot slot) { m_handlers[slot] = nullptr; }
    LumoInterface* GetHandler(Slot slot) const { return m_handlers[slot]; }

private:
    void Set(Slot slot, LumoInterface* p) {
        ZU_ASSERT(m_handlers[slot] == nullptr && p != nullptr);
        if (m_handlers[slot] == nullptr) m_handlers[slot] = p;
    }

    IAllocator* m_pAllocator;
    LumoSettings m_settings;
    LumoInterface* m_handlers[NUM_SLOTS] = {};
};
