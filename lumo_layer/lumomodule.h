#pragma once

// The UI layer's module: its settings, its listener registry and the five
// interfaces through which the UI player calls back into the game (sound,
// input, locale, custom controls, video). So far it holds them; installing
// the input interface switches it on with all its buttons, and clearing it
// switches it off again. Activation is recorded, not carried out yet: the
// screens' first active movie activates and their last deactivates. Main
// thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "lumo_layer/lumocustomcontrol.h"
#include "lumo_layer/lumolistener.h"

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

// Sounds and streams started by movies.
class LumoSoundInterface : public LumoInterface {
public:
    // True when a sound handle came back.
    virtual bool PlaySound(const char* sound) = 0;
    // The stream handle, 0 when none started.
    virtual uint32_t PlayStream(const char* path, uint8_t flag, float value) = 0;
};

// Pad input for the movies: buttons and sticks, each entry enabled on its own.
class LumoInputInterface : public LumoInterface {
public:
    virtual void Update() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual void EnableAllButtons() = 0;
    virtual void DisableAllButtons() = 0;
    virtual void EnableButton(uint32_t uiCode) = 0;
    virtual void DisableButton(uint32_t uiCode) = 0;
    virtual void EnableAllSticks() = 0;
    virtual void DisableAllSticks() = 0;
    virtual void EnableStick(uint32_t uiCode) = 0;
    virtual void DisableStick(uint32_t uiCode) = 0;
};

// The movies' strings and language.
class LumoLocaleInterface : public LumoInterface {
public:
    virtual const char* GetStringByName(const char* name) = 0;
    virtual const char* GetString(uint16_t id) = 0;
    virtual int32_t GetLanguage() = 0;
    virtual void SetLanguage(int32_t langID) = 0;
    // A new 8-bit copy from the allocator; null for an empty text.
    virtual char* ConvertString(const uint16_t* text, Zu::Allocator::IAllocator* allocator) = 0;
};

// Custom controls that show a game entity, found through a table of
// entities that a UI resource supplies.
class LumoCustomInterface : public LumoInterface {
public:
    virtual void SetEntityTable(const void* table, uint32_t tableSize) = 0;
    virtual void ClearEntityTable() = 0;
    virtual void Render(const char* szParmString, LumoCustomControl* pControl) = 0;
    virtual bool Accepts(const char* szParmString, LumoCustomControl* pControl) = 0;
};

// Videos started and closed by movie commands.
class LumoVideoInterface : public LumoInterface {
public:
    // Whether the parameter text was valid.
    virtual bool Start(const char* parms) = 0;
    virtual void Close() = 0;
};

class LumoModule : public Singleton<LumoModule> {
public:
    enum Slot : uint32_t { SOUND, INPUT, LOCALE, CUSTOM, VIDEO, NUM_SLOTS };

    LumoModule(IAllocator* pAllocator, const LumoSettings& settings) : m_pAllocator(pAllocator), m_settings(settings) {}
    ~LumoModule() override = default;

    const LumoSettings& GetSettings() const { return m_settings; }
    IAllocator* GetAllocator() const { return m_pAllocator; }
    // Each asserts that no interface of its kind is set and keeps the first.
    void SetSoundHandler(LumoSoundInterface* p) { Set(SOUND, p); }
    // Enables every button of the interface, then the interface.
    void SetInputHandler(LumoInputInterface* p) {
        if (!Set(INPUT, p)) return;
        p->EnableAllButtons();
        p->Enable();
    }
    void SetLocaleHandler(LumoLocaleInterface* p) { Set(LOCALE, p); }
    void SetCustomHandler(LumoCustomInterface* p) { Set(CUSTOM, p); }
    void SetVideoHandler(LumoVideoInterface* p) { Set(VIDEO, p); }
    // Without checks: the slot is simply forgotten.
    void ClearHandler(Slot slot) { m_handlers[slot] = nullptr; }
    // Disables every button of the input interface, then the interface, and
    // forgets it; nothing when none is set.
    void ClearInputHandler() {
        auto* p = static_cast<LumoInputInterface*>(m_handlers[INPUT]);
        if (p == nullptr) return;
        p->DisableAllButtons();
        p->Disable();
        m_handlers[INPUT] = nullptr;
    }
    LumoInterface* GetHandler(Slot slot) const { return m_handlers[slot]; }
    LumoCustomInterface* GetCustomHandler() const { return static_cast<LumoCustomInterface*>(m_handlers[CUSTOM]); }
    LumoListenerRegistry& GetListenerRegistry() { return m_listeners; }

    // Recorded in order as "Activate", "Activate test" and "Deactivate".
    void Activate(bool test) { m_activationCalls.emplace_back(test ? "Activate test" : "Activate"); }
    void Deactivate() { m_activationCalls.emplace_back("Deactivate"); }
    const std::vector<std::string>& GetActivationCalls() const { return m_activationCalls; }

private:
    bool Set(Slot slot, LumoInterface* handler) {
        ZU_CHECK(m_handlers[slot] == 0, false);
        ZU_CHECK(handler, false);
        m_handlers[slot] = handler;
        return true;
    }

    IAllocator* m_pAllocator;
    LumoSettings m_settings;
    LumoInterface* m_handlers[NUM_SLOTS] = {};
    LumoListenerRegistry m_listeners;
    std::vector<std::string> m_activationCalls;
};
