#pragma once

// Writes "BNKl" version 5 sound banks: a header, the patch slot table, "PT"
// patches whose timbres are tag streams with big-endian payloads, the tables
// those tags point to (envelopes, LFOs, curves) and the sample data (16-bit
// PCM or 0x69 ADPCM, one block of data per channel).
//
// A timbre is a list of tags in the order they are written; helpers add the
// usual ones. Tables and samples are placed after the patches and the tags
// that name them are resolved when the bank is built.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

class BankWriter {
public:
    struct Timbre {
        struct Tag {
            uint8_t id;
            std::vector<uint8_t> payload;
            int32_t table = -1;   // index of a table this tag points to
            int32_t sample = -1;  // index of a sample block this tag gives the offset of
        };
        std::vector<Tag> tags;

        // A numeric tag with a big-endian payload of `width` bytes (0..4).
        Timbre& Num(uint8_t id, int32_t value, int width = 4);
        // A tag with any payload (a length of 255 or more is written long).
        Timbre& Raw(uint8_t id, std::vector<uint8_t> payload);
        // 16-bit PCM channels (equal lengths) at `rate`; sets rep, frames, channels.
        Timbre& Pcm16(const std::vector<std::vector<int16_t>>& channels, uint16_t rate);
        // 0x69 ADPCM of the frames (rounded up to whole blocks with silence).
        Timbre& Adpcm(const std::vector<std::vector<int16_t>>& channels, uint16_t rate);
        // Sample data of any representation, one block per channel, as it is.
        Timbre& Encoded(uint8_t rep, std::vector<std::vector<uint8_t>> channels, int32_t frames, uint16_t rate);
        Timbre& Loop(int32_t start, int32_t end);
        // Segments of {duration in ticks, level}; sets the segment count.
        Timbre& Envelope(const std::vector<std::pair<int32_t, int32_t>>& segments);
        Timbre& VolumeLfo(const std::vector<int8_t>& steps);
        Timbre& PitchLfo(const std::vector<int8_t>& steps, int16_t depth);
        Timbre& VolumeCurve(const std::vector<int8_t>& curve);  // 128 values
        Timbre& BendCurve(const std::vector<int8_t>& curve);    // 128 values
        Timbre& Keys(uint8_t low, uint8_t high) { return Num(3, low, 1).Num(4, high, 1); }
        Timbre& Velocities(uint8_t low, uint8_t high) { return Num(1, low, 1).Num(2, high, 1); }

        std::vector<std::vector<uint8_t>> tables;
        std::vector<std::vector<uint8_t>> samples;
    };

    struct Patch {
        std::vector<Timbre> timbres;
        // When set, written as the tag stream in place of the timbres (with
        // no end byte added).
        std::optional<std::vector<uint8_t>> raw;
    };

    // Adds a patch in the next slot; an empty slot with EmptySlot().
    BankWriter& Add(Patch patch);
    BankWriter& Add(Timbre timbre) { return Add(Patch{{std::move(timbre)}, std::nullopt}); }
    BankWriter& EmptySlot();
    std::vector<uint8_t> Build() const;

private:
    std::vector<std::optional<Patch>> m_slots;
};

// A mono PCM timbre of `frames` frames at full scale `value`.
BankWriter::Timbre PcmTone(int32_t frames, int16_t value, uint16_t rate = 24000);

}  // namespace test
