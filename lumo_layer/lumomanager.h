#pragma once

// The root of the game-side UI layer. The one module builds the layer's
// single-instance objects, fills the game's share of the player's callback
// table, starts the player and registers the script objects; then it drives
// the player from the logic ticks and renders it on its full-screen render
// message. The layer is active while a screen with a movie is open: only
// then is the player updated; otherwise every tick goes to the screen
// sequences and the listener registry as `iMsgLumoTick`. The game's five
// handlers (sound, input, locale, custom controls, video) are held, not
// owned. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "lumo_layer/lumoexterndata.h"
#include "lumo_layer/lumocustomcontrol.h"

// The ids of the UI layer's activation, tick and deactivation messages (no
// data).
inline CEventId iMsgLumoActivate;
inline CEventId iMsgLumoTick;
inline CEventId iMsgLumoDeactivate;

// The module's configuration, copied whole by its constructor.
struct LumoModuleConfig {
    // Texts are flowed into their boxes by the 2D toolkit.
    uint8_t textFlow;
    float stageWidth;
    float stageHeight;
    // Builds the test callback object and attaches it on activation in place
    // of loading "base".
    uint8_t test;
    // Builds the extern-variable entries and the module's extern data.
    uint8_t externs;
    // Registers the three activation messages, builds the listener registry
    // and links `iMsgLumoTick`.
    uint8_t messages;
    // Builds and registers the "LumoMsgHandler" script object.
    uint8_t msgHandler;
    // Builds and registers the "system" script object.
    uint8_t system;
    // Builds and registers the "text" script object.
    uint8_t text;
};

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

struct QvCamera;

class LumoModule : public CEventHandler, public Singleton<LumoModule> {
public:
    enum Slot : uint32_t { SOUND, INPUT, LOCALE, CUSTOM, VIDEO, NUM_SLOTS };

    static constexpr uint32_t COMMAND_CAPACITY = 16;
    static constexpr uint32_t EXTERN_CAPACITY = 32;
    static constexpr uint32_t ALLOCATOR_SIZE = 16384;

    // Builds the layer; see the source for the steps and their order.
    LumoModule(IAllocator* pAllocator, const LumoModuleConfig& config);
    // Deactivates, stops the player and its allocators, then deletes what it
    // built in the reverse of the order the layer needs.
    ~LumoModule() override;

    // Logic ticks, the full-screen render and the UI tick.
    void HandleEvents(const CMsg& msg) override;

    // Nothing when already active. With `test`, builds (once) the extern
    // entries, the module's extern data, the test callback object and the
    // message handler, then attaches the test object; otherwise loads "base"
    // into "_level0". Sends `iMsgLumoActivate` with the message flag.
    void Activate(bool test);
    // Nothing when inactive. Sends `iMsgLumoDeactivate` with the message
    // flag, then detaches the callback object or unloads "_level0".
    void Deactivate();
    bool IsActive() const { return m_Active != 0; }
    // Whether the "base" movie, the one activation loads, is in memory.
    static bool IsSafeToActivate() { return IsAnimationLoaded("base"); }
    static bool IsAnimationLoaded(const char* name);

    // Detaches the attached callback object (its Unload, the extern entries
    // and the message handler let go of it), then attaches `object` when not
    // null and loads its movie.
    void SetCallbackObject(LumoCallbackObject* object);
    LumoCallbackObject* GetCallbackObject() const { return m_pCallbackObject; }
    LumoExternData* GetExternData() const { return m_pExternData; }

    // Through the UI allocator holder; null when there is none.
    static void* Alloc(uint32_t size);
    static void Free(void* block);

    // Each is set once, right after the handler is built: a second one is a
    // failed check and replaces the first; a null handler is refused and the
    // slot keeps what it had.
    void SetSoundHandler(LumoSoundInterface* handler) { Set(SOUND, handler, "m_pSoundHandler == 0"); }
    // Stores it, then enables all its buttons and the handler itself.
    void SetInputHandler(LumoInputInterface* handler);
    void SetLocaleHandler(LumoLocaleInterface* handler) { Set(LOCALE, handler, "m_pLocaleHandler == 0"); }
    void SetCustomHandler(LumoCustomInterface* handler) { Set(CUSTOM, handler, "m_pCustomHandler == 0"); }
    void SetVideoHandler(LumoVideoInterface* handler) { Set(VIDEO, handler, "m_pVideoHandler == 0"); }
    // Without checks: the slot is simply forgotten (the input handler goes
    // through ClearInputHandler, which switches it off).
    void ClearHandler(Slot slot) { m_handlers[slot] = nullptr; }
    // Disables every button of the input handler, then the handler, and
    // forgets it; nothing when none is set.
    void ClearInputHandler();
    LumoInterface* GetHandler(Slot slot) const { return m_handlers[slot]; }
    LumoSoundInterface* GetSoundHandler() const { return static_cast<LumoSoundInterface*>(m_handlers[SOUND]); }
    LumoInputInterface* GetInputHandler() const { return static_cast<LumoInputInterface*>(m_handlers[INPUT]); }
    LumoLocaleInterface* GetLocaleHandler() const { return static_cast<LumoLocaleInterface*>(m_handlers[LOCALE]); }
    LumoCustomInterface* GetCustomHandler() const { return static_cast<LumoCustomInterface*>(m_handlers[CUSTOM]); }
    LumoVideoInterface* GetVideoHandler() const { return static_cast<LumoVideoInterface*>(m_handlers[VIDEO]); }

    const LumoModuleConfig& GetConfig() const { return m_Config; }

private:
    void Set(Slot slot, LumoInterface* handler, const char* unsetCheck);
    void BuildTestObjects();
    void MakeExternData();

    CEventId m_RenderFullScreenMsg;
    uint8_t m_Active = 0;
    LumoExternData* m_pExternData = nullptr;
    LumoCallbackObject* m_pCallbackObject = nullptr;
    LumoInterface* m_handlers[NUM_SLOTS] = {};
    LumoModuleConfig m_Config;
};
