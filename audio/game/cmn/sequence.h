#pragma once

// The track command sequencer and its performance pool. A track's commands
// (note on and off, pitch, pitch ramp, per-note modifiers, end or loop) run
// on frame-quantised time for each of up to 32 performances; the pool
// allocates a performance when an emitter track should sound, starts,
// restarts and stops it from the emitter's update, holds each sound to its
// polyphony and steals the quietest performance when the pool runs out.
// The sequencer is generator type 0 of the track layer.
//
// Main thread only. Allocation failures are not errors: they print and send
// the track's end event. Nothing goes on past the 32 performances.

#include <cstdint>

#include "audio/game/cmn/track.h"

struct ASession;
struct EmitterInstance;
struct EmitterTrackParams;

inline constexpr uint32_t MAX_PERFORMANCES = 32;

enum : uint8_t {
    TRACK_CMD_NOP = 0,
    TRACK_CMD_END = 1,
    TRACK_CMD_KEYON = 2,
    TRACK_CMD_KEYOFF = 3,
    TRACK_CMD_PITCH = 4,
    TRACK_CMD_PITCH_RAMP = 5,
    TRACK_CMD_TRACK_STATUS = 6,
    TRACK_CMD_TRACK_PLAYLIST = 7,
    TRACK_CMD_TRACK_STREAM = 8,
    TRACK_CMD_MOD_PITCH = 9,
    TRACK_CMD_MOD_ADSR_VOL = 10,
    TRACK_CMD_MOD_START_OFFSET = 11,
    TRACK_CMD_RVB_WET_ATTN = 12,
    TRACK_CMD_NB = 13,
};

enum : uint8_t {
    MOD_VOL_ATTACK = 0,
    MOD_VOL_DECAY = 1,
    MOD_VOL_SUSTAIN = 2,
};

// One 8-byte command as read from the session's copy.
struct TrackCommand {
    uint16_t deltime;  // milliseconds after the previous command
    uint8_t id;
    int8_t arg8;
    int32_t arg32;
};
TrackCommand TrackCommand_Read(const uint8_t* bytes);

bool Sequence_InitModule();
void Sequence_ExitModule();
void Sequence_ExitSession();

// The generator interface.
TrackPerformance* Sequence_AllocPerf(EmitterInstance* e, const ASessionTrack* track, float attn, uint8_t trkID);
void Sequence_FreePerf(TrackPerformance* p);
bool Sequence_UpdatePerf(TrackPerformance* p, const EmitterTrackParams* u);
// False when the performance cannot start (it has no instrument).
bool Sequence_Start(TrackPerformance* p, uint8_t var, uint8_t mode);
void Sequence_Stop(TrackPerformance* p, bool hard);
// False once the performance is stopped.
bool Sequence_Tick(TrackPerformance* p, float dt);
void Sequence_ResetVariation(TrackPerformance* p, uint8_t var);

void Sequence_Cycle(float dt);
void Sequence_StopSessionPerfs(ASession* session);
void Sequence_FreeSessionPerfs(ASession* session);
void Sequence_GetStats(uint32_t* used, uint32_t* free);

// The active list, loudest first (tests and the metrics walk it).
TrackPerformance* Sequence_FirstActive();
TrackPerformance* Sequence_NextActive(const TrackPerformance* p);

// The 16-byte tone record of `index`, or null (dynamic instrument not set,
// index out of range).
const uint8_t* GetInstrumentTone(const AInstrument* instrument, uint16_t index);
// Checks and repairs a track's commands in the session's copy.
void Track_CheckCommands(const ASessionTrack& track);
