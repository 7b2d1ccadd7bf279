// The primed single-producer, single-consumer ring of the host output.
#include "platform/sound/hostring.h"

#include <algorithm>
#include <cstring>

namespace platform::sound {

// A capacity of zero becomes one, since slots are taken modulo it. m_samples is sized from the
// raised m_capacity, which is declared earlier and so is set first.
HostRing::HostRing(uint32_t channels, size_t capacity, size_t period)
    : m_channels(channels), m_capacity(std::max<size_t>(capacity, 1)), m_period(period),
      m_samples(m_capacity * channels, 0) {}

void HostRing::Queue(const int16_t* frames, size_t count) {
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    // Pairs with the release store in Pull: frames counted as read are already copied out, so
    // their slots may be overwritten.
    const uint64_t read = m_read.load(std::memory_order_acquire);
    const size_t room = m_capacity - static_cast<size_t>(written - read);
    const size_t put = std::min(room, count);
    for (size_t i = 0; i < put; ++i) {
        // With a capacity of 480 and 478 written, four frames go to slots 478, 479, 0 and 1.
        const size_t slot = static_cast<size_t>((written + i) % m_capacity);
        std::memcpy(&m_samples[slot * m_channels], frames + i * m_channels, 2 * m_channels);
    }
    if (put < count) m_dropped.fetch_add(count - put, std::memory_order_relaxed);
    // Stored after the copies, so a consumer that sees the new count also sees the samples.
    m_written.store(written + put, std::memory_order_release);
}

void HostRing::Pull(int16_t* out, size_t frames) {
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    const uint64_t written = m_written.load(std::memory_order_acquire);
    const size_t waiting = static_cast<size_t>(written - read);
    if (!m_primed) {
        // With pulls and period both 480, 959 waiting frames still give silence and 960 start
        // play. This silence counts no underrun.
        if (waiting < frames + m_period) {
            std::memset(out, 0, frames * 2 * m_channels);
            return;
        }
        m_primed = true;
    }
    const size_t take = std::min(waiting, frames);
    for (size_t i = 0; i < take; ++i) {
        const size_t slot = static_cast<size_t>((read + i) % m_capacity);
        std::memcpy(out + i * m_channels, &m_samples[slot * m_channels], 2 * m_channels);
    }
    if (take < frames) {
        std::memset(out + take * m_channels, 0, (frames - take) * 2 * m_channels);
        m_underruns.fetch_add(1, std::memory_order_relaxed);
        m_primed = false;
    }
    m_read.store(read + take, std::memory_order_release);
}

HostOutputCounts HostRing::Counts() const {
    HostOutputCounts counts;
    // Three separate loads: while the threads run, the counts may come from slightly different
    // moments.
    counts.played = m_read.load(std::memory_order_acquire);
    counts.underruns = m_underruns.load(std::memory_order_relaxed);
    counts.dropped = m_dropped.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace platform::sound
