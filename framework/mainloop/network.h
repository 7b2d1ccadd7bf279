#pragma once

// The game's side of the link to the editing tool (Debug and Release only):
// the main tool link listens on loopback port 5610, every complete stream
// that arrives is handed to the stream handler in arrival order, each line
// of debug text is also sent to the editor, and a "Network" submenu under
// the top debug menu lets the user switch the link ("Enable") off and on;
// the poll acts on the switch at the next frame. Chunk 0x711 reopens it.
//
// A link that cannot start reports "MainLoop::NetWork::Open () Failed" and
// stays closed; the program goes on. Main thread only.

#include <cstdint>

enum : uint32_t {
    NETWORK_PORT = 5610,
    NETWORK_RECONNECT_CHUNK_ID = 0x711,
    NETWORK_TEXT_SIZE = 128,
};

namespace MainLoop::NetWork {
void Open();
}  // namespace MainLoop::NetWork

void NetworkClose();
void NetworkPoll();
void NetworkCreateMenu();
void NetworkShutdown();
void NetworkRegisterChunkHandlers();
void NetworkUnregisterChunkHandlers();

bool NetworkIsOpen();
// "Searching For Connection", "Listening On <address> : 5610 " or
// "Error unable to establish IP address.".
const char* NetworkGetStatusText();
const char* NetworkGetAddressText();
// The menu's "Enable" flag.
bool* NetworkGetEnableFlag();
// Back to the program-start state (tests).
void NetworkReset();
