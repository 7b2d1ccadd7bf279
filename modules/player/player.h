#pragma once

// The player character: a character driven by a pad. It holds the records
// its state machines share (health, permission flag words, upper-body set,
// animation variables, settings, focus-shot status, the environment
// collision cache), binds its controller configuration, starts at the
// level's checkpoint, takes damage and feeds its status display each tick.
// Its machine tree's root is the master machine, made through the manager
// by class id, so the machines live in a library above this one.
//
// It registers with the player manager while it lives: the index it gets
// is its pad port and its viewport. Without a player manager, or with the
// manager full, the index is PlayerManager::INVALID_ID and it reads no pad.
// Commands whose data is short or missing are skipped with a report naming
// "Player" and the command. Record accessors assert a missing record and
// answer null. Main thread only.

#include <cstdint>

#include "common/bitflags.h"
#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/playerupperbody.h"
#include "modules/player/settings/playersettings.h"
#include "modules/sentient/sentient.h"

class GameMusicEvents;
class EnvCollisionCache;

// The player as the camera, vehicle and trigger code reach it by a query cast.
class BasePlayer {
public:
    static const ClassID s_classId;  // "BasePlayer"
    virtual ~BasePlayer() = default;
    // The pad port of this player (equal to its player index).
    virtual uint32_t GetControllerPort() = 0;
    // The player as an entity.
    virtual Entity* GetEntity() = 0;
};

// Blend inputs the animation variable functions read (the
// character toolkit's table in modules/cct); the ground and jetpack machines
// write them.
struct PlayerCCTVariables {
    enum : uint32_t { NUM_VARIABLES = 8 };
    float values[NUM_VARIABLES] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
};

class Player;

// The focus shot's status: how much focus time is left, the shot's charge,
// whether the indicator shows and how long the charge has been full. The
// player owns it, its focus machine (PlayerFocusStatusSM) keeps it and its
// status display reads it.
struct PlayerFocusShotStatus {
    float meter = 1.0f;   // focus time left, 0 to 1
    float charge = 0.0f;  // 0 after each gun shot and when focus ends
    uint32_t indicator = 0;
    uint32_t fullChargeTicks = 0;
    Player* owner = nullptr;
};

class CameraInfo;

class Player : public Sentient, public BasePlayer, public ControllerClient {
public:
    static const ClassID s_classId;  // "Player"
    static const ClassID pPlayerClassID;  // the same id, under the name machines use

    enum : uint32_t { CMD_ControllerConfig = 0 };
    // Status switches: a set bit stops that element of the status display.
    enum : uint32_t {
        STATUS_HELD_ITEM = 0,
        STATUS_HEALTH = 1,
        STATUS_AIM = 2,
        STATUS_USE_PROMPT = 3,
        STATUS_AWAITING_RESPAWN = 4,
        NUM_STATUS_SWITCHES = 5,
    };
    enum : uint32_t {
        MAX_MODEL_RESOURCES = 2,
        GROUP_PLAYERS = 1,
        SENTIENT_FLAGS = 0xA000,
        // The proxy's layer and the masks it is found by.
        PROXY_LAYER = 2,
        PROXY_LAYER_MASK = 1342,
        PROXY_MATERIAL_MASK = 0x10000,
        // The cache's filter: its own layer and the material it looks for.
        CACHE_LAYER = 15,
        CACHE_MATERIAL_BIT = 16,
        INITIAL_LOWER_BODY_FLAGS = 0xFF,
        INITIAL_LOGICAL_FLAGS = 0x3F,
        STATE_FLAG_FOCUS = 20,
        NUM_BONE_AIM_STATES = 10,
    };
    // Interrupt bits raised at the root of the machine tree.
    enum : uint32_t {
        INTERRUPT_PAIN = 1,
        INTERRUPT_PATH_DONE = 8,
        INTERRUPT_ITEM_SWITCH = 16,
        INTERRUPT_DEATH = 64,
        INTERRUPT_HTH_DEFEND = 128,
        INTERRUPT_HTH_NEXT_BLOW = 256,
    };
    static constexpr uint32_t kMasterMachineClassId = 0xB08AE1F6;
    static constexpr const char* kMasterTableName = "playerMasterStateTable";
    static constexpr uint16_t kMsgPriority = 0x8000;
    static constexpr float kTargetedMarkerHeight = 1.2f;
    static constexpr float kLowHealthFraction = 0.25f;

    // What the player owes the status display each tick, filled in order
    // and handed to the debug HUD.
    struct StatusDisplay {
        enum : uint32_t { ITEM_NAME = 0, ITEM_GUN = 1, ITEM_COUNT = 2 };
        bool itemShown = false;
        uint32_t itemKind = ITEM_NAME;
        const char* itemName = nullptr;
        uint32_t clip = 0, reserve = 0, clipSize = 0, count = 0;
        bool aimShown = false;
        uint32_t aimFocus = 0;
        QvV3d aimPoint{0.0f, 0.0f, 0.0f};
        bool targetedMarkerShown = false;
        QvV3d targetedMarker{0.0f, 0.0f, 0.0f};
        const char* usePrompt = nullptr;
        bool healthShown = false;
        float health = 0.0f, maxHealth = 0.0f, armour = 0.0f, maxArmour = 0.0f;
        bool focusShown = false;
        float focusMeter = 0.0f, focusCharge = 0.0f;
        QvV3d position{0.0f, 0.0f, 0.0f};
        uint32_t collisionId = 0;
        uint32_t targetNumber = 0;
    };

    // The fire notification: an object and its member function, called
    // whenever the player fires.
    struct FireFunctor {
        void* object = nullptr;
        void (*call)(void* object) = nullptr;
        explicit operator bool() const { return call != nullptr; }
    };

    explicit Player(const AttributePacket* pPacket);
    // The tree, the messages, the controller configuration, the player
    // manager, then the records.
    ~Player() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    // "Player" this object, "BasePlayer" its player part, else Sentient's.
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // 0 toward a member of TeamPlayer, 1 otherwise.
    float GetHostility(Entity* pOther) override;
    float GetHealth() override;
    float GetMaxHealth() override;
    bool GetAimTargetPosition(QvV3d& out) override;
    bool GetAimOriginPosition(QvV3d& out) override;
    void EnableBoneAimModes() override;
    // Health exactly 0.
    bool IsDead() override;
    // Locked on to a target or in focus mode.
    bool IsBusy() const;
    bool HasTarget() override { return m_target.Get() != nullptr; }
    virtual void Respawn();
    // Puts the player at a respawn's place (keeping its own scale) and
    // restarts its viewport's cameras behind it.
    void TakeRespawnPlacement(const QvMatrix& matrix);
    void InitStateMachine() override;
    // The gun-fired work: metric, focus charge, the fire functor, then
    // the character's use of its item.
    void UseActiveItem() override;
    virtual void PostSpawnInitialize();
    virtual void InitFromCheckpoint();
    // The spawn packet's model resources: clumps first, then meshes, at most
    // two; the count.
    // A null list asserts "No list to put enumerated entity resources" and
    // answers 0.
    struct ModelResource {
        void* object = nullptr;
        const char* type = nullptr;
    };
    virtual uint32_t GetModelResources(const AttributePacket* pPacket, ModelResource* pList, uint32_t max);
    // A copy of model resource `index`'s clump (a mesh's clump, or the clump
    // itself) becomes the player's, its atomics reporting to the player;
    // false for an index out of range or a resource without a clump.
    virtual bool CreateModelInstance(uint32_t index);
    // A gun leaving the hand loses its infinite ammunition first.
    void ClearActiveItemIf(Item* pItem) override;
    // The player's hand-to-hand unit takes its opponents' moves and shows
    // the finishing window.
    void OnHandToHandCreated() override;
    // True while the death machine runs: the health is 0 until the respawn.
    virtual bool IsDying() { return IsDead(); }
    // The damage dealt by each other player, which the health code feeds and
    // reads for the kill credit: only a multiplayer player keeps it, so a
    // player records nothing and names nobody.
    virtual void AddDamageFrom(uint32_t /*attackerIndex*/, float /*amount*/) {}
    virtual uint32_t GetTopDamager() const { return 0; }
    virtual float GetDamageFrom(uint32_t /*index*/) const { return 0.0f; }

    // BasePlayer and the pad.
    uint32_t GetControllerPort() override { return m_controllerPort & 0xFFu; }
    uint8_t GetClientId() override { return static_cast<uint8_t>(m_controllerPort); }
    Entity* GetEntity() override { return this; }
    uint32_t GetPlayerIndex() const { return m_playerIndex; }

    // Scripted sequences' animations by the held item.
    const char* GetScriptedMoveAnim() override;
    const char* GetScriptedIdleAnim() override;

    // The records (each asserts, naming the member, and answers null when
    // missing).
    PlayerHealth* GetHealthRecord();
    PlayerSettings* GetSettings();
    // The targeting camera's description the player keeps from his load to
    // his end and makes anew for each aim (null before the load made it).
    CameraInfo* GetKeptTargetingCamera() const { return m_pKeptTargetingCamera; }
    void SetKeptTargetingCamera(CameraInfo* pInfo);
    PlayerUpperBodyInfo* GetUpperBodyInfo();
    PlayerFocusShotStatus* GetFocusShotStatus();
    PlayerCCTVariables* GetCCTVariables();
    uint32_t* GetLowerBodyInfo();
    uint32_t* GetLogicalInfo();
    EnvCollisionCache* GetEnvCollisionCache();
    // Whether the cache exists: the entry tests that are handed it check
    // this rather than assert every frame while the cache is not joined.
    bool HasEnvCollisionCache() const { return m_pEnvCollisionCache != nullptr; }

    // The target: setting a different one empties the old target's
    // targeted-by when it is a player.
    void SetTarget(Entity* pTarget);
    Entity* GetTarget() const { return m_target.Get(); }
    Player* GetTargetedBy() const { return m_targetedBy.Get(); }
    void SetTargetedBy(Player* pPlayer) { m_targetedBy = pPlayer; }
    void SetMountableEntity(Entity* p) { m_mountable = p; }
    Entity* GetMountableEntity() const { return m_mountable.Get(); }
    void SetUsableEntity(Entity* p) { m_usable = p; }
    Entity* GetUsableEntity() const { return m_usable.Get(); }
    void SetHandToHandTarget(Entity* p) { m_handToHandTarget = p; }
    Entity* GetHandToHandTarget() const { return m_handToHandTarget.Get(); }
    Item* GetDesiredItem() const { return m_pDesiredItem; }
    void SetDesiredItem(Item* p) { m_pDesiredItem = p; }
    Item* GetBrowseItem() const { return m_pBrowseItem; }
    void SetBrowseItem(Item* p) { m_pBrowseItem = p; }
    Entity* GetPendingJetpack() const { return m_pendingJetpack.Get(); }
    void SetPendingJetpack(Entity* p) { m_pendingJetpack = p; }

    bool IsStatusSwitchSet(uint32_t bit) const { return bit < NUM_STATUS_SWITCHES && m_statusSwitches.IsSet(1u << bit); }
    void SetStatusSwitch(uint32_t bit, bool on) {
        if (bit >= NUM_STATUS_SWITCHES) return;
        if (on) m_statusSwitches.Set(1u << bit);
        else m_statusSwitches.Clear(1u << bit);
    }
    const StatusDisplay& GetStatusDisplay() const { return m_status; }

    // At most one functor; a second asserts "!m_fireCCTEventFunctor" and
    // is refused (false).
    bool SetFireCCTEventFunctor(void* object, void (*call)(void*));
    void ClearFireCCTEventFunctor() { m_fireCCTEventFunctor = FireFunctor{}; }

    uint32_t GetModelResourceCount() const { return m_modelResourceCount; }
    const ModelResource& GetModelResource(uint32_t i) const { return m_modelResources[i < MAX_MODEL_RESOURCES ? i : 0]; }

    // Raises the bits at the root of the machine tree; nothing without one.
    void InterruptRoot(uint32_t bits);

    // Level set-up: the game-music conditions (slots 4 and 5).
    static void SetMusicConditions(GameMusicEvents& events);
    static void OnLevelEnd() {}
    // Music condition 4: player 0 is missing or dead.
    static bool IsPlayerZeroMissingOrDead();
    // Music condition 5: player 0's health below a quarter of its maximum.
    static bool IsPlayerZeroHealthLow();

private:
    void BindControllerConfig(const AttributeCommand& command);
    void UpdateStatusDisplay();
    // Copies the record's elements not switched off into the debug HUD's
    // slot of the player, when there is a HUD and the index has a slot.
    void FeedDebugHUD() const;
    void ReleaseRecords();

    ModelResource m_modelResources[MAX_MODEL_RESOURCES];
    uint32_t m_modelResourceCount = 0;
    SafePtr<Entity> m_target;
    SafePtr<Player> m_targetedBy;
    SafePtr<Entity> m_mountable;
    SafePtr<Entity> m_usable;
    SafePtr<Entity> m_handToHandTarget;
    uint32_t m_playerIndex;
    uint32_t m_controllerPort;
    BitFlags32 m_statusSwitches;
    Item* m_pDesiredItem = nullptr;
    Item* m_pBrowseItem = nullptr;
    SafePtr<Entity> m_pendingJetpack;
    PlayerHealth* m_pHealth = nullptr;
    PlayerFocusShotStatus* m_pFocusShotStatus = nullptr;
    uint32_t* m_pLowerBodyInfo = nullptr;
    PlayerUpperBodyInfo* m_pUpperBodyInfo = nullptr;
    uint32_t* m_pLogicalInfo = nullptr;
    PlayerCCTVariables* m_pCCTVariables = nullptr;
    PlayerSettings* m_pSettings = nullptr;
    EnvCollisionCache* m_pEnvCollisionCache = nullptr;
    FireFunctor m_fireCCTEventFunctor;
    CameraInfo* m_pKeptTargetingCamera = nullptr;  // owned
    const char* m_boundConfig = nullptr;
    bool m_postSpawnPending = false;
    StatusDisplay m_status;
};
