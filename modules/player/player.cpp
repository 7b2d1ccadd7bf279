// The player character's registration and class answers.
#include "modules/player/player.h"

#include "framework/core/player/playermanager.h"

const ClassID BasePlayer::s_classId = "BasePlayer";
const ClassID Player::s_classId = "Player";

Player::Player(const AttributePacket* pPacket) : Sentient(pPacket), m_playerIndex(PlayerManager::INVALID_ID) {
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
