#pragma once

// The sound toolkit of the effects and the cinematic sequences: a one-word
// holder of a game sound that plays, places and stops it, and static calls
// that prime, start and stop audio streams described by audio stream
// assets (found by GUID). Failures are false results with a warning
// through the assert handler. Main thread only.

#include <cstdint>

#include "audio/game/sys/streamopts.h"
#include "common/guid.h"
#include "vandre/src/qvvector.h"

class AudioScriptAsset;

class Sound {
public:
    // Plays the name with default parameters and places it when it plays.
    void Play(const char* pName, const QvV3d& position);
    void PlayAsset(const AudioScriptAsset* pAsset, const QvV3d& position);
    void SetPosition(const QvV3d& position);
    // Stops the held sound; the handle stays set.
    void Stop();
    uint32_t GetHandle() const { return m_hSound; }

    // Buffers the stream the asset describes and holds it until PlayStream.
    static bool Prime(uint32_t* pStream, const Guid& assetGuid, StreamCallback callback, uintptr_t user);
    static bool PlayStream(uint32_t hStream);
    static bool StopStream(uint32_t hStream);

private:
    uint32_t m_hSound = 0;
};
