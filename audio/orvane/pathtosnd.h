#pragma once

// The sound binding: makes the track implementations. PathToSnd is the
// binding the library installs itself (PATH_createsndbinding); until the
// sound-library tracks exist it makes none and every create answers -39.

#include <cstddef>
#include <cstdint>

#include "audio/orvane/ipathtrack.h"

namespace Path {

class IPathToSnd {
public:
    IPathToSnd() = default;
    IPathToSnd(const IPathToSnd&) = delete;
    IPathToSnd& operator=(const IPathToSnd&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~IPathToSnd() = default;
    // `kbPerSecond`: the track's stream byte rate; out is null on failure.
    virtual int CreateStreamTrack(IPathTrack** out, int maxRequests, float bufferSeconds,
                                  int kbPerSecond) = 0;
    virtual int CreateBankTrack(IPathTrack** out, int maxSubBanks) = 0;
    virtual int SetPlayDefaults(void* playOptions) = 0;
};

// Registers the bank pass as a 100 Hz client of the sound library for as
// long as it lives.
class PathToSnd : public IPathToSnd {
public:
    PathToSnd();
    ~PathToSnd() override;
    int CreateStreamTrack(IPathTrack** out, int maxRequests, float bufferSeconds,
                          int kbPerSecond) override;
    int CreateBankTrack(IPathTrack** out, int maxSubBanks) override;
    int SetPlayDefaults(void* playOptions) override;
};

}  // namespace Path
