#pragma once

// The remote tuning link: the game's end of the effect tuning tool's
// connection, a second host-link server listening on the main host link's
// port plus 10. It opens only in a program started afresh (no launch data)
// while the main host link is open, so it is off unless the network is
// switched on, and listens on loopback like the main link. Each poll tries
// again until it listens, then hands every packet waiting, in arrival
// order, to the stream handler, whose chunk handlers reply through
// GetNetStream. Debug and Release only: in Final every call does nothing
// and there is no stream. Main thread only.

#include <cstdint>

class INetStream;

namespace SFXCom {
// The link's port offset from the main host link's.
constexpr uint32_t kPortOffset = 10;

void Init();
void Poll();
void Shutdown();
// The link's stream, null while there is none.
INetStream* GetNetStream();
// The main host link's port, 0 while it is not open.
uint32_t GetBasePort();
}  // namespace SFXCom
