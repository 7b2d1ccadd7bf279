// The player character's registration and class answers.
#include "modules/player/player.h"

#include "framework/core/player/playermanager.h"

const ClassID BasePlayer::s_classId = "BasePlayer";
const ClassID Player::s_classId = "Player";

namespace {
// The player's layer and what it collides with and is found by.
constexpr uint32_t kPlayerLayer = 2;
constexpr uint32_t kPlayerLayerMask = 0x53E;
constexpr uint32_t kPlayerMaterialMask = 0x10000;
}  // namespace

Player::Player(const AttributePacket* pPacket) : Sentient(pPacket), m_playerIndex(PlayerManager::INVALID_ID) {
    SetCollisionFilter(kPlayerLayer, kPlayerLayerMask, kPlayerMaterialMask);
    if (PlayerManager* players = PlayerManager::GetSingletonPtr()) m_playerIndex = players->AddPlayer(this);
}

Player::~Player() {
    if (PlayerManager* players = PlayerManager::GetSingletonPtr()) players->RemovePlayer(this);
}

bool Player::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    if (classId == BasePlayer::s_classId) {
        *ppInterface = static_cast<BasePlayer*>(this);
        return true;
    }
    return Sentient::QueryInterface(classId, ppInterface);
}
