#pragma once

// The ring between the software device's render thread and the host's
// audio thread: a single producer queues 16-bit frames, a single consumer
// pulls a period of them at a time. The host pulls on its own clock, which
// beats against the device's 5 ms blocks: a ring that had only what the
// last pull left would run short whenever a pull came just before a block.
// So the ring is primed: pulls play silence, taking nothing, until it holds
// one period beyond the pull, and from then on it keeps that period in hand.
// A pull that finds the ring short plays what there is, then silence, counts
// an underrun and primes the ring again, so one late block costs one gap
// rather than a gap at every pull after it. Frames that find the ring full
// are dropped, so the producer never waits and a host clock slower than
// ours never makes the queue grow.
//
// Queue from the producer's thread only, Pull from the consumer's only; the
// counts from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sound {

struct HostOutputCounts {
    uint64_t played = 0;     // frames handed to the host
    uint64_t underruns = 0;  // pulls that found the primed ring short (the rest silence)
    uint64_t dropped = 0;    // frames that found the ring full
};

class HostRing {
public:
    // `channels` samples a frame; room for `capacity` frames; the host pulls
    // `period` frames at a time (the ring is primed with that many).
    HostRing(uint32_t channels, size_t capacity, size_t period);

    uint32_t Channels() const { return m_channels; }
    // Copies up to `frames` frames in; what finds the ring full is dropped
    // and counted.
    void Queue(const int16_t* frames, size_t count);
    // Fills `out` with `frames` frames: ring frames once primed, silence
    // for the rest.
    void Pull(int16_t* out, size_t frames);
    HostOutputCounts Counts() const;

private:
    const uint32_t m_channels;
    const size_t m_capacity;  // frames
    const size_t m_period;    // frames
    std::vector<int16_t> m_samples;
    // Monotonic frame counts: the producer moves `written`, the consumer
    // `read`; written - read frames wait.
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_underruns{0};
    std::atomic<uint64_t> m_dropped{0};
    bool m_primed = false;  // the consumer's own
};

}  // namespace platform::sound
