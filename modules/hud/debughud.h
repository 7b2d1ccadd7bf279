#pragma once

// The debug HUD: the game's working heads-up display. Game code feeds it
// small per-player records every frame (weapon, meters, prompts, markers,
// gadget range, vehicle weapons, other players' positions); each record
// keeps its last values until fed again. On every render message it shows
// the records of the camera's player: effect markers in the world (or
// coloured squares when no effect is named), bars, arrows toward the other
// players and a frame in split screen, then the HUD elements of the loaded
// layout and plain debug texts. A player index of 4 or more is refused with
// a report. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"
#include "vandre/src/qvvector.h"

class Display2DManager;
struct QvCamera;

constexpr uint32_t MAX_PLAYERS = 4;

struct DebugHUDAmmoInfo {
    uint32_t active = 0;
    const char* pName = nullptr;  // the item's display name
    uint32_t kind = 0;            // 1 gun, 2 countable item, 0 other
    int32_t count = 0;            // rounds in the clip, or the item's amount
    int32_t reserve = 0;          // a gun's rounds outside the clip
    int32_t clipSize = 0;
};

struct DebugHUDMarker {
    uint32_t active = 0;
    uint32_t locked = 0;
    QvV3d point = {0.0f, 0.0f, 0.0f};
};

struct DebugHUDMeterInfo {
    uint32_t active = 0;
    float health = 0.0f;
    float maxHealth = 0.0f;
    float armour = 0.0f;
    float maxArmour = 0.0f;
};

struct DebugHUDBarInfo {
    uint32_t active = 0;
    float value1 = 0.0f;
    float value2 = 0.0f;
};

struct DebugHUDMultiTargetInfo {
    static constexpr uint32_t kMaxTargets = 8;
    uint32_t active = 0;
    QvV3d points[kMaxTargets] = {};
    uint32_t count = 0;  // above kMaxTargets counts as kMaxTargets
};

struct DebugHUDGadgetRange {
    uint32_t active = 0;
    float range = 0.0f;
    float maximum = 0.0f;
    float warning = 0.0f;
};

struct DebugHUDVehicleWeaponInfo {
    uint32_t active = 0;
    uint32_t targetHeld = 0;  // stored, not shown
    float lockOn = 0.0f;      // 0-1
    QvV3d targetPoint = {0.0f, 0.0f, 0.0f};  // stored, not shown
    int32_t missiles = 0;
    int32_t missileMax = 0;
};

// Where an arrow toward another player goes: screen fractions (y downward),
// its angle in degrees and whether it was pushed to the screen margin.
struct DebugHUDIndicator {
    float x;
    float y;
    float angle;
    bool clamped;
};

// The arrow for a point in the viewer's view space (depth along z, x and y
// over the depth running 0..1 across the screen).
DebugHUDIndicator ComputePlayerIndicator(const QvV3d& viewPoint);

class DebugHUD : public CEventHandler, public Singleton<DebugHUD> {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;
    // The hero's standard pistol: its item name and its icon element.
    static constexpr const char* kPistolName = "Halden P9";
    static constexpr const char* kPistolIcon = "p9z";
    static constexpr const char* kStenName = "Sten Gun";

    DebugHUD();
    ~DebugHUD() override;
    void HandleEvents(const CMsg& msg) override;

    // Each copies the record into the player's slot.
    void SetAmmoInfo(const DebugHUDAmmoInfo& info, uint32_t player);
    void SetAimMarker(uint32_t active, const QvV3d& point, uint32_t player);
    void SetPrompt(uint32_t active, const char* pText, uint32_t player);
    void SetMeterInfo(const DebugHUDMeterInfo& info, uint32_t player);
    void SetSecondaryMeterInfo(const DebugHUDMeterInfo& info, uint32_t player);
    void SetBarInfo(const DebugHUDBarInfo& info, uint32_t player);
    void SetGadgetRange(const DebugHUDGadgetRange& info, uint32_t player);
    void SetVehicleWeaponInfo(const DebugHUDVehicleWeaponInfo& info, uint32_t player);
    void SetPlayerPosition(const QvV3d& position, uint32_t player);
    void SetCollisionId(uint32_t id, uint32_t player);
    // Index + 1 of the player this one has targeted, 0 for none.
    void SetTargetedPlayer(uint32_t target, uint32_t player);
    // For filling in place; a bad index gets a scratch record nothing reads.
    DebugHUDMarker* GetPlayerHUD(uint32_t player);
    DebugHUDMultiTargetInfo* GetMultiTargetInfo(uint32_t player);

    // The effect names the markers use (cleared: squares are drawn).
    void SetTargetMarkerEffect(const VFXGuid& name) { m_targetEffect = name; }
    void SetLockMarkerEffect(const VFXGuid& name) { m_lockEffect = name; }
    void SetMultiTargetEffect(const VFXGuid& name) { m_multiEffect = name; }

    // The multiplayer game's say on the arrows toward other players, asked
    // on every render (none: they are drawn); the game layer above sets it,
    // since this module cannot see the game.
    void SetIndicatorGate(bool (*gate)()) { m_indicatorGate = gate; }

    // Show links the render message when it is not linked; Hide unlinks it.
    void Show();
    void Hide();
    bool IsShown() const { return IsLinkedToMsg(m_renderMsg); }

    // The camera's 3D pass (markers, arrows, bars, frame) and 2D pass for
    // the player of viewport `viewport`.
    void Render(QvCamera* pCamera, uint32_t viewport);
    // The 2D pass's parts, over the HUD manager's elements.
    void DrawWeapon(uint32_t player);
    void DrawPrompt(uint32_t player);
    void DrawMeters(uint32_t player);
    void DrawGadgetRange(uint32_t player);
    void DrawVehicleWeapons(uint32_t player);

    // Screen primitives in pixels of the camera raster, virtual so that a
    // recording double can stand in.
    virtual void DrawRect(QvCamera* pCamera, float x, float y, float w, float h, uint32_t rgba);
    virtual void DrawArrow(QvCamera* pCamera, float x, float y, float size, float angle, uint32_t rgba);
    virtual void DrawText(float x, float y, const char* pText);

    bool HasEffect(uint32_t player, uint32_t slot) const;  // multi-target effect running
    bool HasLockEffect(uint32_t player) const { return player < MAX_PLAYERS && !m_lockHandles[player].IsNull(); }
    bool HasTargetEffect(uint32_t player) const { return player < MAX_PLAYERS && !m_targetHandles[player].IsNull(); }
    const char* GetRoundsText() const { return m_rounds; }

private:
    bool CheckPlayer(uint32_t player) const;
    // A marker's effect: created at the point on the first frame it is on
    // and moved there on later frames; stopped while it is off or has no
    // name. True when it is on without a name: its square stands in.
    bool UpdateMarker(bool on, const VFXGuid& name, VFXHandle& handle, const QvV3d& point);
    void DrawMarkerSquares(QvCamera* pCamera, uint32_t player);
    void DrawPlayerIndicators(QvCamera* pCamera, uint32_t viewport);
    void DrawBars(QvCamera* pCamera, uint32_t player);
    void DrawFrame(QvCamera* pCamera);
    void Draw2D(QvCamera* pCamera, uint32_t player);

    Display2DManager* m_pHud;
    bool (*m_indicatorGate)() = nullptr;
    CEventId m_renderMsg;
    DebugHUDAmmoInfo m_ammo[MAX_PLAYERS];
    DebugHUDMarker m_markers[MAX_PLAYERS];
    DebugHUDMarker m_aimMarkers[MAX_PLAYERS];
    struct Prompt {
        uint32_t active = 0;
        const char* pText = nullptr;
    } m_prompts[MAX_PLAYERS];
    DebugHUDMeterInfo m_meters[MAX_PLAYERS];
    DebugHUDMeterInfo m_secondaryMeters[MAX_PLAYERS];
    DebugHUDBarInfo m_bars[MAX_PLAYERS];
    DebugHUDMultiTargetInfo m_multiTargets[MAX_PLAYERS];
    DebugHUDGadgetRange m_gadgets[MAX_PLAYERS];
    DebugHUDVehicleWeaponInfo m_vehicles[MAX_PLAYERS];
    QvV3d m_positions[MAX_PLAYERS] = {};
    uint32_t m_collisionIds[MAX_PLAYERS] = {};
    uint32_t m_targetedPlayers[MAX_PLAYERS] = {};
    VFXGuid m_targetEffect;
    VFXHandle m_targetHandles[MAX_PLAYERS];
    VFXGuid m_lockEffect;
    VFXHandle m_lockHandles[MAX_PLAYERS];
    VFXGuid m_multiEffect;
    VFXHandle m_multiHandles[MAX_PLAYERS][DebugHUDMultiTargetInfo::kMaxTargets];
    DebugHUDMarker m_scratchMarker;
    DebugHUDMultiTargetInfo m_scratchMulti;
    // HUD text elements keep the pointer they are given, so the rounds text
    // lives here.
    char m_rounds[32] = {};
};

// A level's names for the debug HUD's marker effects: command 0 the target
// marker, 1 the lock marker, 2 the multi-target marker, each a GUID.
class DebugHUDAttrs : public Base {
public:
    static const ClassID s_classId;  // "DebugHUDAttrs"
    explicit DebugHUDAttrs(const AttributePacket* pPacket) : Base(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
};
