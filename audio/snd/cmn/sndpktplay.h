#pragma once

// What the software mixer's streamed unpack filters take from the packet
// players: the next packet of a channel and the release of played frames.
// No player exists yet, so every request answers "no packet"; the library's
// tests can queue packets of their own. Inside the library lock.

#include <cstdint>

// The player of the sound whose primary voice is `voice` (a voice record
// index). Until players exist the handle is the voice index itself.
int32_t SNDPKTPLAYI_voicetopackethandle(int32_t voice);
// The channel's samples of the next packet with its frame count and whether
// it continues the previous packet; null when none is waiting.
const void* SNDPKTPLAYI_get(int32_t player, int32_t channel, int32_t* frames, int32_t* continued);
// The consumer reports frames it has played.
void SNDPKTPLAYI_freeframes(int32_t player, int32_t channel, int32_t frames);

#if !defined(HALDEN_FINAL)
// Queues a packet for a player's channel (the data stays the caller's).
void SNDPKTPLAYI_queuefortests(int32_t player, int32_t channel, const void* data, int32_t frames, int32_t continued);
// Frames reported played for a player's channel since the last reset.
int32_t SNDPKTPLAYI_freedfortests(int32_t player, int32_t channel);
void SNDPKTPLAYI_resetfortests();
#endif
