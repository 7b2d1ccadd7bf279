// The multiplayer game.
#include "system/multiplayergame.h"

MultiplayerGame& MultiplayerGame::Get() {
    static MultiplayerGame s_game;
    return s_game;
}
