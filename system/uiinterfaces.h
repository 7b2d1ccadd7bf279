#pragma once

// The game's side of the five interfaces through which the UI player calls
// back into the game: sounds and streams, pad input, locale strings, custom
// controls that show a game entity, and videos. The game services create
// one of each (each a singleton of its own class) and hand them to the UI
// module in the order sound, input, locale, custom, video.
//
// Main thread only, inside the UI module's frame and its movie callbacks.
// Missing strings, unknown entities, unplayable streams and bad video
// parameters are reported and leave the game running.

#include <cstdint>

#include "common/guid.h"
#include "common/singleton.h"
#include "framework/modules/videomanager/videomanager.h"
#include "lumo_layer/lumomanager.h"
#include "system/uientitytable.h"
#include "vandre/src/qvvector.h"

class UISoundInterface : public LumoSoundInterface, public Singleton<UISoundInterface> {
public:
    // Through the game's sound façade with default parameters.
    bool PlaySound(const char* sound) override;
    // Through the game's stream manager, looping when `flag` is set, at the
    // volume `value` and priority 10; "Can't play stream %s from the User
    // Interface.\n" (report code 3) and 0 when no stream started.
    uint32_t PlayStream(const char* path, uint8_t flag, float value) override;
};

class UIInputInterface : public LumoInputInterface, public Singleton<UIInputInterface> {
public:
    enum : uint32_t { NUM_BUTTONS = 14, NUM_STICKS = 2, NUM_PORTS = 4, FIRST_SOURCE = 2 };
    enum : uint32_t { STATE_PRESS = 0, STATE_RELEASE = 1, STICK_CODE = 501, STICK_KIND = 2 };

    struct ButtonEntry {
        int32_t button;  // the controller manager's logical button
        uint32_t uiCode;
        int32_t feedback;  // told to the UI layer's listeners with each press
        uint8_t enabled;
    };
    struct StickEntry {
        int32_t stick;
        uint32_t uiCode;
        uint8_t enabled;
    };
    // What the movie player's analog input receives.
    struct StickRecord {
        float vertical;
        float horizontal;
        uint8_t kind;
        uint32_t uiCode;
    };
    // The movie player's two inputs; tests put recorders in their place.
    struct PlayerInput {
        void (*addInput)(uint32_t uiCode, uint32_t state, uint32_t source);
        void (*addAnalog)(const StickRecord& record, uint32_t source);
    };

    // The input layer's press queue while it lives: the presses it will post
    // to a listener are held for the screens from their birth.
    UIInputInterface();
    ~UIInputInterface() override;

    // Every port 0-3 (source port + 2) while enabled: enabled buttons just
    // pressed and just released, then enabled sticks that are active.
    void Update() override;
    void Enable() override { m_enabled = 1; }
    void Disable() override { m_enabled = 0; }
    void EnableAllButtons() override { SetAllButtons(1); }
    void DisableAllButtons() override { SetAllButtons(0); }
    // The first entry with the code.
    void EnableButton(uint32_t uiCode) override { SetButton(uiCode, 1); }
    void DisableButton(uint32_t uiCode) override { SetButton(uiCode, 0); }
    void EnableAllSticks() override { SetAllSticks(1); }
    void DisableAllSticks() override { SetAllSticks(0); }
    // Every entry with the code.
    void EnableStick(uint32_t uiCode) override { SetStick(uiCode, 1); }
    void DisableStick(uint32_t uiCode) override { SetStick(uiCode, 0); }

    bool IsEnabled() const { return m_enabled != 0; }
    // The class's tables, one copy for the program; null past the end.
    static const ButtonEntry* GetButtonEntry(uint32_t index);
    static const StickEntry* GetStickEntry(uint32_t index);
    // Null restores the movie player.
    static void SetPlayerInput(const PlayerInput* pInput);

private:
    static void SetAllButtons(uint8_t enabled);
    static void SetButton(uint32_t uiCode, uint8_t enabled);
    static void SetAllSticks(uint8_t enabled);
    static void SetStick(uint32_t uiCode, uint8_t enabled);

    uint8_t m_enabled = 0;
    StickRecord m_sticks[NUM_STICKS];
};

class UILocaleInterface : public LumoLocaleInterface, public Singleton<UILocaleInterface> {
public:
    // Null for a null or empty name, an unknown one or without strings.
    const char* GetStringByName(const char* name) override;
    const char* GetString(uint16_t id) override;
    int32_t GetLanguage() override;
    // A negative language asserts "langID >= 0" and changes nothing.
    void SetLanguage(int32_t langID) override;
    // Each 16-bit character's low byte, the terminator included, in a block
    // from the allocator (the caller frees it there); null for a null or
    // empty text, or when the block cannot be had.
    char* ConvertString(const uint16_t* text, Zu::Allocator::IAllocator* allocator) override;
};

class UICustomInterface : public LumoCustomInterface, public Singleton<UICustomInterface> {
public:
    // The whole data of a "UIE" resource, read in place while it stays
    // loaded (see UIEntityTable); a refused table leaves the one in use.
    void SetEntityTable(const void* pTable, uint32_t tableSize) override { m_table.Set(pTable, tableSize); }
    void ClearEntityTable() override { m_table.Clear(); }
    uint32_t GetEntryCount() const { return m_table.GetCount(); }
    bool FindEntity(uint32_t nameHash, Guid* pGuid) const { return m_table.Find(nameHash, pGuid); }

    // Looks the entity up on the control's first render, then places it
    // in front of the current camera, turns it one degree further and draws
    // it scaled. Nothing is drawn without an entity, clump, camera, z-raster
    // or a positive view window.
    void Render(const char* szParmString, LumoCustomControl* pControl) override;
    bool Accepts(const char*, LumoCustomControl*) override { return true; }

private:
    void Lookup(const char* szParmString, LumoCustomControl* pControl);

    UIEntityTable m_table;
    int32_t m_rasterWidth = 0;
    int32_t m_rasterHeight = 0;
    QvV2d m_ViewWindow{0.0f, 0.0f};
    const QvMatrix* m_pCameraMatrix = nullptr;
};

class UIVideoInterface : public LumoVideoInterface, public Singleton<UIVideoInterface> {
public:
    // Parses the text into the play parameters and, when it is valid, sends
    // "Video Start" with them. Answers whether the text was valid.
    bool Start(const char* parms) override;
    // Sends "VideoClose" with a word holding 1.
    void Close() override;
    // The one record every start reuses.
    static const VideoPlayParams& GetParams();
};
