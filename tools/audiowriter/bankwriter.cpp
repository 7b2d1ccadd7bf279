// The bank writer: patches first, then their tables, then the sample data.
#include "tools/audiowriter/bankwriter.h"

#include <utility>

#include "platform/sound/adpcm69.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

namespace {

constexpr uint8_t kDataTags[6] = {136, 137, 148, 149, 162, 163};

std::vector<uint8_t> BigEndian(int32_t value, int width) {
    std::vector<uint8_t> out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return out;
}

void PutTagHeader(std::vector<uint8_t>& out, uint8_t id, size_t length) {
    out.push_back(id);
    if (length < 255) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    out.push_back(255);
    for (uint8_t b : BigEndian(static_cast<int32_t>(length), 4)) out.push_back(b);
}

BankWriter::Timbre& Table(BankWriter::Timbre& t, uint8_t id, std::vector<uint8_t> bytes) {
    t.tables.push_back(std::move(bytes));
    t.tags.push_back({id, std::vector<uint8_t>(4), static_cast<int32_t>(t.tables.size() - 1), -1});
    return t;
}

BankWriter::Timbre& Samples(BankWriter::Timbre& t, std::vector<std::vector<uint8_t>> blocks, int rep, int32_t frames,
                            uint16_t rate) {
    t.Num(160, rep, 1).Num(133, frames).Num(132, rate, 2).Num(130, static_cast<int32_t>(blocks.size()), 1);
    for (size_t c = 0; c < blocks.size(); ++c) {
        t.samples.push_back(std::move(blocks[c]));
        t.tags.push_back({kDataTags[c], std::vector<uint8_t>(4), -1, static_cast<int32_t>(t.samples.size() - 1)});
    }
    return t;
}

std::vector<uint8_t> Signed(const std::vector<int8_t>& v) { return {v.begin(), v.end()}; }

}  // namespace

BankWriter::Timbre& BankWriter::Timbre::Num(uint8_t id, int32_t value, int width) {
    tags.push_back({id, BigEndian(value, width)});
    return *this;
}

BankWriter::Timbre& BankWriter::Timbre::Raw(uint8_t id, std::vector<uint8_t> payload) {
    tags.push_back({id, std::move(payload)});
    return *this;
}

BankWriter::Timbre& BankWriter::Timbre::Pcm16(const std::vector<std::vector<int16_t>>& channels, uint16_t rate) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& ch : channels) {
        std::vector<uint8_t> bytes;
        for (int16_t s : ch) {
            bytes.push_back(static_cast<uint8_t>(s));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
        blocks.push_back(std::move(bytes));
    }
    return Samples(*this, std::move(blocks), 8, static_cast<int32_t>(channels.at(0).size()), rate);
}

BankWriter::Timbre& BankWriter::Timbre::Adpcm(const std::vector<std::vector<int16_t>>& channels, uint16_t rate) {
    namespace sound = platform::sound;
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& ch : channels) {
        std::vector<uint8_t> bytes;
        sound::AdpcmState state;
        for (size_t at = 0; at < ch.size(); at += sound::kAdpcmBlockFrames) {
            int16_t frames[sound::kAdpcmBlockFrames] = {};
            for (size_t i = 0; i < sound::kAdpcmBlockFrames && at + i < ch.size(); ++i) frames[i] = ch[at + i];
            uint8_t block[sound::kAdpcmBlockBytes];
            sound::EncodeAdpcmBlock(frames, state, block);
            bytes.insert(bytes.end(), block, block + sound::kAdpcmBlockBytes);
        }
        blocks.push_back(std::move(bytes));
    }
    return Samples(*this, std::move(blocks), 20, static_cast<int32_t>(channels.at(0).size()), rate);
}

BankWriter::Timbre& BankWriter::Timbre::Encoded(uint8_t rep, std::vector<std::vector<uint8_t>> channels,
                                                int32_t frames, uint16_t rate) {
    return Samples(*this, std::move(channels), rep, frames, rate);
}

BankWriter::Timbre& BankWriter::Timbre::Loop(int32_t start, int32_t end) { return Num(134, start).Num(135, end); }

BankWriter::Timbre& BankWriter::Timbre::Envelope(const std::vector<std::pair<int32_t, int32_t>>& segments) {
    std::vector<uint8_t> bytes;
    for (const auto& [duration, level] : segments) {
        PutLE32(bytes, static_cast<uint32_t>(duration));
        PutLE32(bytes, static_cast<uint32_t>(level));
    }
    Num(9, static_cast<int32_t>(segments.size()), 1);
    return Table(*this, 25, std::move(bytes));
}

BankWriter::Timbre& BankWriter::Timbre::VolumeLfo(const std::vector<int8_t>& steps) {
    Num(30, static_cast<int32_t>(steps.size()), 1);
    return Table(*this, 29, Signed(steps));
}

BankWriter::Timbre& BankWriter::Timbre::PitchLfo(const std::vector<int8_t>& steps, int16_t depth) {
    Num(33, static_cast<int32_t>(steps.size()), 1).Num(34, depth, 2);
    return Table(*this, 32, Signed(steps));
}

BankWriter::Timbre& BankWriter::Timbre::VolumeCurve(const std::vector<int8_t>& curve) {
    return Table(*this, 18, Signed(curve));
}

BankWriter::Timbre& BankWriter::Timbre::BendCurve(const std::vector<int8_t>& curve) {
    return Table(*this, 23, Signed(curve));
}

BankWriter& BankWriter::Add(Patch patch) {
    m_slots.emplace_back(std::move(patch));
    return *this;
}

BankWriter& BankWriter::EmptySlot() {
    m_slots.emplace_back(std::nullopt);
    return *this;
}

std::vector<uint8_t> BankWriter::Build() const {
    const uint32_t slots = static_cast<uint32_t>(m_slots.size());
    std::vector<uint8_t> out = {'B', 'N', 'K', 'l', 5, 0, static_cast<uint8_t>(slots), static_cast<uint8_t>(slots >> 8)};
    const size_t headerSizeAt = out.size();
    PutLE32(out, 0);
    PutLE32(out, 0);
    PutLE32(out, 0);
    out.resize(out.size() + 4 * slots);

    // Where each pointing tag's payload sits, resolved once tables and
    // samples are placed.
    struct Fixup {
        size_t payloadAt;
        const Timbre* timbre;
        int32_t table;
        int32_t sample;
    };
    std::vector<Fixup> fixups;
    for (uint32_t s = 0; s < slots; ++s) {
        if (!m_slots[s]) continue;
        const size_t slotAt = 20 + 4 * s;
        const size_t patchAt = out.size();
        const uint32_t rel = static_cast<uint32_t>(patchAt - slotAt);
        for (int i = 0; i < 4; ++i) out[slotAt + i] = static_cast<uint8_t>(rel >> (8 * i));
        out.insert(out.end(), {'P', 'T', 7, 0});
        const Patch& p = *m_slots[s];
        if (p.raw) {
            out.insert(out.end(), p.raw->begin(), p.raw->end());
            continue;
        }
        for (size_t t = 0; t < p.timbres.size(); ++t) {
            if (t > 0) out.push_back(254);
            for (const Timbre::Tag& tag : p.timbres[t].tags) {
                PutTagHeader(out, tag.id, tag.payload.size());
                if (tag.table >= 0 || tag.sample >= 0) fixups.push_back({out.size(), &p.timbres[t], tag.table, tag.sample});
                out.insert(out.end(), tag.payload.begin(), tag.payload.end());
            }
        }
        out.push_back(255);
    }
    auto put = [&out](size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (3 - i)));
    };
    for (const Fixup& f : fixups) {
        if (f.table < 0) continue;
        while (out.size() % 4) out.push_back(0);
        const auto& bytes = f.timbre->tables[f.table];
        put(f.payloadAt, static_cast<int32_t>(out.size() - f.payloadAt));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The header a header copy keeps: everything before the samples.
    const uint32_t header = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[headerSizeAt + i] = static_cast<uint8_t>(header >> (8 * i));
    for (const Fixup& f : fixups) {
        if (f.sample < 0) continue;
        while (out.size() % 4) out.push_back(0);
        const auto& bytes = f.timbre->samples[f.sample];
        put(f.payloadAt, static_cast<int32_t>(out.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

BankWriter::Timbre PcmTone(int32_t frames, int16_t value, uint16_t rate) {
    BankWriter::Timbre t;
    t.Pcm16({std::vector<int16_t>(static_cast<size_t>(frames), value)}, rate);
    return t;
}

}  // namespace test
