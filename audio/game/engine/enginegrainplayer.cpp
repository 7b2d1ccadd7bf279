// The engine grain player: packets filled from the grain bank with jumps and
// crossfades, played on one software voice by a packet player.
#include "audio/game/engine/enginegrainplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/snd/cmn/sndpktplay.h"

namespace {

// Plays a grain bank as an endless stream by circulating two sample buffers through a packet
// player. Start queues both as silence; when one is handed back, PacketTaken has FillPacket write
// new samples into it and submit it again. Two positions drive the sound: m_currentPosition glides
// to the target set by SetTarget, while m_readPosition runs through the recording at normal speed
// and jumps by whole grains to stay near it. A nonzero m_rate marks the player as playing, and the
// sound system lock guards state shared between threads.
int32_t Nint(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

int32_t PacketBytes() { return SNDPKTPLAY_memrequired(EngineGrainPlayer::kPackets); }

// Samples of a grain and a crossfade at a rate.
int32_t GrainSamples(uint32_t rate) { return Nint(static_cast<double>(rate) * EngineGrainPlayer::kGrainSeconds); }
int32_t CrossfadeSamples(uint32_t rate) {
    return Nint(static_cast<double>(rate) * EngineGrainPlayer::kCrossfadeSeconds);
}

}  // namespace

uint32_t EngineGrainPlayer::GetRequiredMemory() {
    const auto samples = static_cast<uint32_t>(GrainSamples(kMaxRate) + CrossfadeSamples(kMaxRate));
    // Two buffers of 16-bit samples take 4 bytes per sample. The extra one makes up for the
    // constructor rounding capacity down to an even number: 101 samples need 408 bytes to get 102,
    // as 404 would give only 100.
    return static_cast<uint32_t>(PacketBytes()) + (samples + 1) * 4;
}

EngineGrainPlayer::EngineGrainPlayer(void* memory, uint32_t size) {
    const auto m = static_cast<uint32_t>(PacketBytes());
    if (memory == nullptr || size < m) return;
    // Capacity is counted in samples per buffer. Each 8 bytes give both buffers two samples, so
    // the packet player's memory behind them starts at a multiple of 8 from `memory`.
    const uint32_t capacity = (size - m) / 8 * 2;
    if (capacity < kMinCapacity || capacity > INT32_MAX / 4) return;
    m_capacity = static_cast<int32_t>(capacity);
    auto* bytes = static_cast<uint8_t*>(memory);
    m_buffers[0] = reinterpret_cast<int16_t*>(bytes);
    m_buffers[1] = reinterpret_cast<int16_t*>(bytes + 2 * capacity);
    m_player = SNDPKTPLAY_create(PacketTaken, nullptr, reinterpret_cast<uintptr_t>(this), bytes + 4 * capacity,
                                 static_cast<int32_t>(m));
    if (m_player < 0) m_player = -1;
}

EngineGrainPlayer::~EngineGrainPlayer() {
    // Playback has to end before the packet player it uses is destroyed.
    Stop();
    if (m_player >= 0) SNDPKTPLAY_destroy(m_player);
}

bool EngineGrainPlayer::SetBank(EngineGrainBank* bank) {
    if (bank == nullptr) return false;
    const uint32_t rate = bank->GetSampleRate();
    // While playing, a new bank must have the running rate, because the voice was started with it.
    // Once stopped, m_rate is 0 and another rate is accepted.
    if (rate == 0 || (m_rate != 0 && rate != m_rate) || rate > INT32_MAX / 2) return false;
    const int32_t grain = GrainSamples(rate);
    const int32_t crossfade = CrossfadeSamples(rate);
    // FillPacket can write a full packet and then a whole crossfade, so the buffer must hold both.
    if (grain < 1 || grain + crossfade > m_capacity) return false;
    // The lengths and the bank change together, so a thread holding the lock cannot see a new bank
    // with old lengths.
    SNDSYS_entercritical();
    m_grainLength = grain;
    m_packetLength = grain;
    m_crossfadeLength = crossfade;
    m_bank = bank;
    SNDSYS_leavecritical();
    return true;
}

int32_t EngineGrainPlayer::Start(float parameter) {
    if (m_player < 0 || m_bank == nullptr) return -1;
    Stop();
    SNDSYS_entercritical();
    // All three positions start equal, so the sound stays at this parameter until SetTarget moves
    // the target.
    m_readPosition = m_currentPosition = m_targetPosition = m_bank->PositionForParameter(parameter);
    m_stepsLeft = 1;
    // A full grain left means the first filled packet plays straight through without looking for a
    // jump.
    m_samplesLeft = m_grainLength;
    m_currentGrain = m_bank->GrainIndexAt(m_currentPosition);
    const uint32_t rate = m_bank->GetSampleRate();
    const SNDSTRMFORMAT format{static_cast<uint16_t>(rate), 1, 8};
    SNDSAMPLEATTR attr;
    SNDsampleattrsetdef(&attr);
    attr.rendermode = SNDPLAYLOC_MAINCPU;
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    opts.vol = 0;
    m_voice = SNDPKTPLAY_start(m_player, &format, &attr, &opts);
    if (m_voice >= 0) {
        // Set only once the voice exists, so after a failed start Stop has nothing to do and the
        // negative handle is returned.
        m_rate = rate;
        for (int16_t* buffer : m_buffers) {
            std::memset(buffer, 0, static_cast<size_t>(m_packetLength) * sizeof(int16_t));
            SNDPACKET packet{};
            packet.numframes = static_cast<uint32_t>(m_packetLength);
            packet.psamples[0] = buffer;
            SNDPKTPLAY_submit(m_player, &packet);
        }
    }
    SNDSYS_leavecritical();
    return m_voice;
}

bool EngineGrainPlayer::SetTarget(float parameter, float milliseconds) {
    const int32_t target = m_bank != nullptr ? m_bank->PositionForParameter(parameter) : 0;
    SNDSYS_entercritical();
    m_targetPosition = target;
    // The glide is counted in packets: 50 ms gives floor(4.54) + 1 = 5, and 0 ms gives 1.
    const float steps = std::floor(milliseconds / 11.0f) + 1.0f;
    // NaN, negative and huge times fall back to one step, which keeps the cast in range and the
    // divisor in FillPacket above 0.
    m_stepsLeft = steps >= 1.0f && steps < 1e9f ? static_cast<int32_t>(steps) : 1;
    SNDSYS_leavecritical();
    return true;
}

void EngineGrainPlayer::Stop() {
    if (m_rate == 0) return;
    SNDSYS_entercritical();
    SNDPKTPLAY_stop(m_player);
    m_rate = 0;
    SNDSYS_leavecritical();
}

float EngineGrainPlayer::GetCycleRate() const {
    // The driver thread moves the current grain inside the lock.
    SNDSYS_entercritical();
    const uint32_t rate = m_rate;
    const float grain = m_currentGrain;
    SNDSYS_leavecritical();
    if (rate == 0 || m_bank == nullptr) return 0.0f;
    // At rate 48000, a grain length of 480 samples gives 100 cycles per second.
    const float length = m_bank->GrainLengthAt(grain + 0.5f);
    return length > 0.0f ? static_cast<float>(rate) / length : 0.0f;
}

void EngineGrainPlayer::PacketTaken(const void* samples, uintptr_t context) {
    auto* player = reinterpret_cast<EngineGrainPlayer*>(context);
    // The packet is one of the player's own buffers, handed back for refilling.
    player->FillPacket(const_cast<int16_t*>(static_cast<const int16_t*>(samples)));
}

void EngineGrainPlayer::Decode(int32_t start, int32_t count, int16_t* out) {
    // Outside the samples the packet keeps what it held.
    if (count > 0) m_bank->Decode(start, count, out);
}

void EngineGrainPlayer::Crossfade(int16_t* out, int32_t from, int32_t to) {
    // The old grain goes on into `out` while the new one fades in over it.
    Decode(from, m_crossfadeLength, out);
    constexpr int32_t kChunk = 64;
    int16_t fresh[kChunk];
    const float step = 1.0f / static_cast<float>(m_crossfadeLength);
    float w = 0.0f;
    for (int32_t done = 0; done < m_crossfadeLength; done += kChunk) {
        const int32_t n = std::min(kChunk, m_crossfadeLength - done);
        // The chunk is preloaded with the old grain, so if the bank refuses the new range, the old
        // samples are mixed with themselves and pass unchanged.
        std::memcpy(fresh, out + done, static_cast<size_t>(n) * sizeof(int16_t));
        Decode(to + done, n, fresh);
        // For a length of 4 the weights are 0, 0.25, 0.5 and 0.75; the sample after the fade is
        // the new grain alone. Each mix lies between two 16-bit samples, so it needs no clamp.
        for (int32_t i = 0; i < n; ++i, w += step) {
            const float old = out[done + i];
            out[done + i] = static_cast<int16_t>(Nint(old + (static_cast<float>(fresh[i]) - old) * w));
        }
    }
}

void EngineGrainPlayer::FillPacket(int16_t* out) {
    if (m_bank == nullptr || m_packetLength < 1) return;
    const EngineGrainBank& bank = *m_bank;
    const float packet = static_cast<float>(m_packetLength);
    m_currentGrain = bank.GrainIndexAt(m_currentPosition);
    // From 1000 to 1300 with 3 steps left, the position moves 100 samples in this packet.
    const float step = static_cast<float>(m_targetPosition - m_currentPosition) / static_cast<float>(m_stepsLeft);
    float fraction = 0.0f;
    float jump = 0.0f;
    // A jump is considered only if the minimum run since the last one ends within this packet.
    if (m_samplesLeft < m_packetLength) {
        const float r = bank.GrainIndexAt(m_readPosition);
        // In grains per packet, `a` is how far reading advances and `b` how far the wanted
        // position does. `d0` is the lead of the wanted position at the packet's start, and `dd`
        // its change by the end.
        const float a = packet / bank.GrainLengthAt(r);
        const float b = step / bank.GrainLengthAt(m_currentGrain);
        const float d0 = m_currentGrain - r;
        const float dd = b - a;
        const float t = static_cast<float>(m_samplesLeft) / packet;
        // The lead at the moment a jump becomes allowed; `y` is the lead at the packet's end.
        const float x = dd * t + d0;
        const float y = d0 + dd;
        // The lead passes a whole number of grains, the point where a jump keeps the phase. With
        // d0 = -2.5, dd = -1 and t = 0.2, it runs from -2.7 to -3.5, so the jump is -3 at fraction
        // 0.5. Differing floors also mean dd is not 0, so the division is sound.
        if (std::floor(x) != std::floor(y)) {
            jump = x < y ? std::ceil(x) : std::floor(x);
            fraction = (jump - d0) / dd;
        } else if (std::fabs(x) > std::ceil(std::fabs(dd))) {
            fraction = t;
            jump = x >= 0.0f ? std::floor(x) : std::ceil(x);
        }
    }
    // Zero means no jump, including one that was rounded to 0, so the whole packet is read in
    // sequence.
    if (jump == 0.0f) fraction = 1.0f;
    // A fraction outside the packet (it cannot be one for a sound bank) is
    // kept inside, so the packet never runs past its buffer.
    int32_t k = std::isfinite(fraction) ? Nint(packet * std::clamp(fraction, 0.0f, 1.0f)) : m_packetLength;
    Decode(m_readPosition, k, out);
    m_readPosition += k;
    m_samplesLeft = std::max(0, m_samplesLeft - k);
    if (jump != 0.0f) {
        const int32_t from = m_readPosition;
        // Adding whole grains to the fractional index lands at the same point within another
        // grain, so both sides of the crossfade line up.
        m_readPosition = bank.OffsetOfGrain(jump + bank.GrainIndexAt(m_readPosition));
        Crossfade(out + k, from, m_readPosition);
        k += m_crossfadeLength;
        m_readPosition += m_crossfadeLength;
        // The fade has already played the start of the new run, so it counts toward the grain that
        // must pass before the next jump.
        m_samplesLeft = m_grainLength - m_crossfadeLength;
        // A late jump can already have filled the packet or more; it is then submitted longer than
        // m_packetLength instead of cutting the fade short.
        if (k < m_packetLength) {
            const int32_t rest = m_packetLength - k;
            Decode(m_readPosition, rest, out + k);
            m_readPosition += rest;
            m_samplesLeft = std::max(0, m_samplesLeft - rest);
            k = m_packetLength;
        }
    }
    m_currentPosition = Nint(static_cast<float>(m_currentPosition) + step);
    // Stops at 1, so the division stays valid, and the last step covers all the remaining
    // distance.
    if (m_stepsLeft > 1) --m_stepsLeft;
    SNDSYS_entercritical();
    SNDPACKET p{};
    p.numframes = static_cast<uint32_t>(k);
    p.psamples[0] = out;
    SNDPKTPLAY_submit(m_player, &p);
    SNDSYS_leavecritical();
}
