// The single-player and multiplayer levels.
#include "system/levels.h"

#include <cstring>
#include <string>

#include "common/assert.h"
#include "common/report.h"
#include "common/tokeniser.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/core/player/playermanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "system/gameservices.h"
#include "system/localplayercount.h"
#include "system/multiplayergame.h"

namespace {

// The list is searched for this name as plain text, so a start list that already names the folder
// stream keeps its own order and gets no second copy.
constexpr const char* kSharedFolderStream = "GlobalFolder.str";
constexpr const char* kSeparator = " ";
constexpr const char* kPathSeparator = "\\";
constexpr const char* kStreamDelimiters = "*";

}  // namespace

// Only the waiting is set up here. The rest of the load runs from HandleEvents as stream messages
// arrive. With a null map name nothing is queued, m_numShared stays 0, and the level waits for the
// stream manager to be idle instead.
Level::Level(const char* className, const char* mapName, const char* startStreams)
    : m_className(className) {
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);
    StreamManager* streams = StreamManager::GetSingletonPtr();
    if (mapName != nullptr) {
        ReportPrintf(REPORT_INFO, "%s::%s loading map %s\n", className, className, mapName);
        std::string list = startStreams != nullptr ? startStreams : "";
        // A null list becomes "GlobalFolder.str " and "A.str" becomes "GlobalFolder.str A.str", so
        // the shared folder is queued ahead of the others.
        if (list.find(kSharedFolderStream) == std::string::npos)
            list = std::string(kSharedFolderStream) + kSeparator + list;
        // The cursor points into the list's own buffer, so the string must not change while the
        // loop below runs.
        const char* at = list.c_str();
        char name[MAX_STREAM_NAME];
        while (Tokeniser::GetTokenDelims(name, &at, kStreamDelimiters, MAX_STREAM_NAME)) {
            // For map "M" the first path is "M\GlobalFolder.str".
            const std::string path = std::string(mapName) + kPathSeparator + name;
            const HStream handle = streams != nullptr
                                       ? streams->QueueStream(path.c_str(), LEVEL_PRIORITY)
                                       : Framework::STREAM_HANDLE_INVALID;
            // Streams past the fourth still load; the level does not wait for them.
            if (handle != Framework::STREAM_HANDLE_INVALID && m_numShared < MAX_SHARED_STREAMS)
                m_shared[m_numShared++] = handle;
        }
    }
    LinkMsg(iMsgStreamLoadComplete, nullptr, LEVEL_PRIORITY);
    m_curState = LOADING_SHARED;
    LinkMsg(iMsgDeleteEventHandler, nullptr, LEVEL_PRIORITY);
}

// The links are dropped one by one behind checks, because a level can be deleted in any state and
// HandleEvents and CompleteLoad have already dropped some of them on the way.
Level::~Level() {
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);
    if (IsLinkedToMsg(iMsgStreamLoadComplete)) UnLinkMsg(iMsgStreamLoadComplete);
    if (IsLinkedToMsg(iMsgStreamSetLoadComplete)) UnLinkMsg(iMsgStreamSetLoadComplete);
    // The message is registered only once the shared streams are in. A level deleted before that
    // has no registration to give back.
    if (m_setMsgRegistered) UnRegisterMsg(iMsgStreamSetLoadComplete);
    if (IsLinkedToMsg(iMsgDeleteEventHandler)) UnLinkMsg(iMsgDeleteEventHandler);
}

// Without a stream manager there is nothing to wait for. Without kept handles the whole manager
// must be idle, since no single stream can be asked.
bool Level::SharedStreamsIn() const {
    const StreamManager* streams = StreamManager::GetSingletonPtr();
    if (streams == nullptr) return true;
    if (m_numShared == 0) return streams->IsIdle();
    for (uint32_t i = 0; i < m_numShared; ++i) {
        const Stream* stream = streams->GetStream(m_shared[i]);
        // A handle whose stream is no longer found reads as status -1 instead of being
        // dereferenced.
        const int32_t status = stream != nullptr ? stream->GetStatus() : -1;
        if (status != Stream::STREAM_STATUS_DISPATCHED) return false;
    }
    return true;
}

// Only the handles kept for waiting are looked at, in the order they were queued. From LOADING on
// the answer is an empty fault.
LoadFault Level::GetLoadFault() const {
    if (m_curState != LOADING_SHARED) return {};
    for (uint32_t i = 0; i < m_numShared; ++i) {
        LoadFault fault = StreamLoadFault(m_shared[i]);
        if (fault.Failed()) return fault;
    }
    return {};
}

// Two messages drive the load in turn: the first moves LOADING_SHARED to LOADING, the second
// completes it. The second id is compared only once this level has registered it.
void Level::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgStreamLoadComplete)) {
        ZU_ASSERT(LOADING_SHARED == m_curState);
        // With three shared streams and two dispatched this returns with the link still in place,
        // so the next stream message tries again.
        if (m_curState != LOADING_SHARED || !SharedStreamsIn()) return;
        UnLinkMsg(iMsgStreamLoadComplete);
        RegisterMsg(iMsgStreamSetLoadComplete, "iMsgStreamSetLoadComplete", nullptr);
        m_setMsgRegistered = true;
        LinkMsg(iMsgStreamSetLoadComplete, nullptr, LEVEL_PRIORITY);
        // State and link must be set before OnSharedStreamsIn, which may call CompleteLoad at
        // once. CompleteLoad requires LOADING and drops the set link. A level that completes there
        // reports its completion before the shared-stream count below.
        m_curState = LOADING;
        OnSharedStreamsIn();
        ReportPrintf(REPORT_INFO, "%s::HandleEvents %u shared streams loaded\n", m_className,
                     m_numShared);
    } else if (m_setMsgRegistered && msg.Id == GetMsgId(iMsgStreamSetLoadComplete)) {
        ReportPrintf(REPORT_INFO, "%s::HandleEvents StreamSet load complete\n", m_className);
        CompleteLoad();
    }
}

void Level::CompleteLoad() {
    // A second call fails here because the state is already LOADED, so OnLoadComplete runs once
    // for each level.
    ZU_CHECK(LOADING == m_curState, );
    MainLoop::Logic::SetEnabled(true);
    MainLoop::Logic::SetRunningMode();
    MainLoop::Render::SetEnabled(true);
    // Stream sets loaded later in play send the same message, and the level must no longer react
    // to them.
    if (IsLinkedToMsg(iMsgStreamSetLoadComplete)) UnLinkMsg(iMsgStreamSetLoadComplete);
    m_curState = LOADED;
    ReportPrintf(REPORT_INFO, "%s load complete\n", m_className);
    OnLoadComplete();
    // The machines the running frames start find their first blocks.
    if (GameServices* services = GetGameServices()) services->ReserveMachineBlocks();
}

SinglePlayerLevel::SinglePlayerLevel(const char* mapName, const char* startStreams)
    : Level("SinglePlayerLevel", mapName, startStreams) {}

Checkpoint* SinglePlayerLevel::GetStartCheckpoint() const {
    ZU_CHECK(m_curState != LOADING_SHARED, nullptr);
    return Checkpoint::FindStartCheckpoint();
}

// Each way out either starts a stream set, whose message later brings HandleEvents to
// CompleteLoad, or completes the load directly. A new early return must do one of the two, or the
// level stays in LOADING with both polls off.
void SinglePlayerLevel::LoadFromCheckpoint() {
    Checkpoint* checkpoint = GetStartCheckpoint();
    if (checkpoint == nullptr) {
        ReportPrintf(REPORT_INFO, Checkpoint::GetCount() == 0
                                      ? "SinglePlayerLevel::LoadFromCheckpoint - no checkpoints\n"
                                      : "SinglePlayerLevel::LoadFromCheckpoint - missing default "
                                        "checkpoint\n");
        CompleteLoad();
        return;
    }
    SimManager* sim = SimManager::GetSingletonPtr();
    CAttributeHandler* pFound = sim != nullptr ? sim->FindAttributeHandler(checkpoint->GetStreamSetGuid(), nullptr) : nullptr;
    if (pFound == nullptr) {
        ZU_ASSERT_MSG(false, "Could not find StreamSet for checkpoint.");
        CompleteLoad();
        return;
    }
    void* pAnswer = nullptr;
    // The cast below from a void pointer holds because the query asks for StreamSet's own class
    // id.
    const bool bValid = Base::SafeQueryInterface(pFound, StreamSet::s_classId, &pAnswer);
    ZU_ASSERT_MSG(bValid && pAnswer, "bValid && pVoid");
    StreamSet* pStreamSet = static_cast<StreamSet*>(pAnswer);
    if (pStreamSet == nullptr) {
        // Nothing would ever report the set in: the level completes
        // rather than wait for ever.
        ZU_ASSERT_MSG(false, "pStreamSet");
        CompleteLoad();
        return;
    }
    pStreamSet->Load();
}

void SinglePlayerLevel::OnLoadComplete() {
    const PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    // Without a player manager the count is 0, so the loop never touches the null pointer. Slots
    // without a client, an entity or a Player are skipped.
    const uint32_t count = pPlayers != nullptr ? pPlayers->GetMaxPlayers() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        ControllerClient* pClient = pPlayers->GetPlayer(i);
        Entity* pEntity = pClient != nullptr ? pClient->GetEntity() : nullptr;
        Player* pPlayer = pEntity != nullptr ? Base::QueryInterface<Player>(pEntity, Player::s_classId) : nullptr;
        if (pPlayer == nullptr) continue;
        pPlayer->InitFromCheckpoint();
        // The camera of the player's first aim is made with the level.
        PlayerCamera::PrepareTargetingCamera(pPlayer);
    }
}

MultiplayerLevel::MultiplayerLevel(const char* mapName, const char* startStreams)
    : Level("MultiplayerLevel", mapName, startStreams) {
    // The match is taken by reference, so it must exist before this level is built.
    MultiplayerGame& game = MultiplayerGame::GetSingleton();
    LocalPlayerCount::SetCount(game.GetNumPlayers());
    game.SetUpViewports();
}

void MultiplayerLevel::OnLoadComplete() { MultiplayerGame::GetSingleton().StartGame(); }
