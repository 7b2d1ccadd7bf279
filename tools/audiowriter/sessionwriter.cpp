// Version 16 session data from emitters and banks.
#include "tools/audiowriter/sessionwriter.h"

#include <algorithm>
#include <cstring>

namespace test {

namespace {

// Writes the low byte first whatever the host's byte order. `out` must already reach at + 4, since
// nothing here grows it; Build sizes the image once before the first store.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutFloat(std::vector<uint8_t>& out, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, at, v);
}

// Becomes an 8-byte table record: the key, then index and bank as single bytes. The last two bytes
// keep the image's zero fill.
struct KeyEntry {
    uint32_t key;
    uint8_t index;
    uint8_t bank;
};

}  // namespace

// Works in two passes: the first adds up block sizes to fix where each block starts, the second
// fills them with running offsets. The header stores the key tables and templates as offsets from
// the start of the image, while offsets inside the data count from the start of their own block.
std::vector<uint8_t> SessionWriter::Build() const {
    const uint32_t ne = static_cast<uint32_t>(m_emitters.size());
    uint32_t ni = 0;
    for (const Bank& b : m_banks) ni += static_cast<uint32_t>(b.instruments.size());

    // With one default emitter and one bank of one single-tone instrument, keys start at 124,
    // templates at 140, the bank table at 200, instrument offsets at 208, instruments at 212,
    // commands at 232 and sample headers at 240, for 248 bytes in all.
    const uint32_t keys = kEmitterOffsets + 4 * ne;
    const uint32_t templates = keys + 8 * (ne + ni);
    const uint32_t templateSize = ne * (16 + 44);
    const uint32_t bankTable = templates + templateSize;
    const uint32_t instOffsets = bankTable + 8 * static_cast<uint32_t>(m_banks.size());
    const uint32_t instBlock = instOffsets + 4 * ni;
    uint32_t instSize = 0;
    uint32_t tones = 0;
    for (const Bank& b : m_banks)
        for (const Instrument& i : b.instruments) {
            instSize += 4 + 16 * static_cast<uint32_t>(i.tones.size());
            tones += static_cast<uint32_t>(i.tones.size());
        }
    const uint32_t cmdBlock = instBlock + instSize;
    uint32_t cmdSize = 0;
    for (const Emitter& e : m_emitters) cmdSize += 8 * static_cast<uint32_t>(e.commands.size());
    const uint32_t sampleBlock = cmdBlock + cmdSize;
    // The zero fill matters: template, track and header bytes that no line below stores are read
    // as 0.
    std::vector<uint8_t> out(sampleBlock + 8 * tones, 0);

    Put32(out, 0, m_version);
    out[12] = m_type;
    Put32(out, kBankCount, static_cast<uint32_t>(m_banks.size()));
    Put32(out, kInstrumentBlockSize, instSize);
    Put32(out, kCommandBlockSize, cmdSize);
    Put32(out, kKeyTables, keys);
    Put32(out, kEmitterCount, ne);
    Put32(out, kInstrumentCount, ni);
    Put32(out, kTemplateBlock, templates);
    Put32(out, kTemplateBlockSize, templateSize);

    std::vector<KeyEntry> emitterKeys;
    uint32_t cmdAt = 0;
    for (uint32_t e = 0; e < ne; ++e) {
        const Emitter& em = m_emitters[e];
        const uint32_t offset = e * (16 + 44);
        Put32(out, kEmitterOffsets + 4 * e, offset);
        const size_t t = templates + offset;
        Put32(out, t, em.soundId);
        out[t + 4] = em.ntracks;
        out[t + 5] = em.polyMax;
        out[t + 7] = em.flags;
        PutFloat(out, t + 8, em.radius);
        Put32(out, t + 12, em.mixChannel);
        const size_t k = t + 16;
        // The division drops a remainder, and nvars of 0 gives 0 instead of dividing by zero. Six
        // commands with nvars 4 store a count of 1, though all six are still written below.
        const uint32_t ncmds = em.nvars == 0 ? 0 : static_cast<uint32_t>(em.commands.size()) / em.nvars;
        out[k + 0] = em.varsel;
        out[k + 2] = em.voicePoly;
        out[k + 3] = static_cast<uint8_t>(ncmds);
        out[k + 5] = em.nvars;
        Put32(out, k + 8, em.trackFlags);
        PutFloat(out, k + 16, em.distanceScale);
        PutFloat(out, k + 20, em.pitchRange);
        PutFloat(out, k + 24, em.attnRange);
        PutFloat(out, k + 28, em.startDelay);
        PutFloat(out, k + 32, 1.0f);
        Put32(out, k + 36, em.instrumentKey);
        // Has to be stored before the loop below moves cmdAt, so that it points at this emitter's
        // first command.
        Put32(out, k + 40, cmdAt);
        for (const Command& c : em.commands) {
            const size_t at = cmdBlock + cmdAt;
            Put16(out, at, c.deltime);
            out[at + 2] = c.id;
            out[at + 3] = static_cast<uint8_t>(c.arg8);
            Put32(out, at + 4, static_cast<uint32_t>(c.arg32));
            cmdAt += 8;
        }
        // A negative keyIndex means no override, so the emitter's own position is used. Either
        // value is cut to one byte.
        emitterKeys.push_back({em.soundId, static_cast<uint8_t>(em.keyIndex >= 0 ? em.keyIndex : e), 0});
    }

    std::vector<KeyEntry> instrumentKeys;
    uint32_t listAt = 0;
    uint32_t instAt = 0;
    uint32_t toneAt = 0;
    for (uint32_t b = 0; b < m_banks.size(); ++b) {
        const Bank& bank = m_banks[b];
        Put32(out, bankTable + 8 * b, static_cast<uint32_t>(bank.instruments.size()));
        // listAt counts the instruments of earlier banks, so banks of 2 and 3 instruments get list
        // offsets 0 and 8.
        Put32(out, bankTable + 8 * b + 4, listAt * 4);
        for (uint32_t i = 0; i < bank.instruments.size(); ++i) {
            const Instrument& in = bank.instruments[i];
            // Only the list entry changes for an uninitialised instrument. Its record, tones and
            // key are still written, so the offsets after it don't shift.
            Put32(out, instOffsets + 4 * (listAt + i), in.uninitialised ? 0xDEADBEEF : instAt);
            const size_t at = instBlock + instAt;
            Put16(out, at, static_cast<uint16_t>(in.tones.size()));
            for (uint32_t t = 0; t < in.tones.size(); ++t) {
                const Tone& tone = in.tones[t];
                const size_t tt = at + 4 + 16 * t;
                Put32(out, tt, tone.rate);
                Put32(out, tt + 4, tone.envelope);
                Put32(out, tt + 8, static_cast<uint32_t>(tone.patch));
                // Each tone owns one 8-byte sample header, and toneAt runs on across instruments
                // and banks.
                Put32(out, tt + 12, toneAt);
                Put32(out, sampleBlock + toneAt, tone.sampleWord0);
                Put32(out, sampleBlock + toneAt + 4, tone.sampleFlags);
                toneAt += 8;
            }
            // Must advance by the same amount as the instSize sum in the first pass, or records
            // would run into the command block. Two tones take 36 bytes.
            instAt += 4 + 16 * static_cast<uint32_t>(in.tones.size());
            instrumentKeys.push_back({in.key, static_cast<uint8_t>(in.keyIndex >= 0 ? in.keyIndex : i),
                                      static_cast<uint8_t>(in.keyBank >= 0 ? in.keyBank : b)});
        }
        listAt += static_cast<uint32_t>(bank.instruments.size());
    }

    const auto byKey = [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; };
    // The stable sort keeps duplicate keys in the order they were added, so the same input gives
    // the same bytes.
    std::stable_sort(emitterKeys.begin(), emitterKeys.end(), byKey);
    std::stable_sort(instrumentKeys.begin(), instrumentKeys.end(), byKey);
    // The instrument table follows the emitter table with no gap, at keys + 8 * ne.
    size_t at = keys;
    for (const std::vector<KeyEntry>* table : {&emitterKeys, &instrumentKeys})
        for (const KeyEntry& k : *table) {
            Put32(out, at, k.key);
            out[at + 4] = k.index;
            out[at + 5] = k.bank;
            at += 8;
        }
    return out;
}

std::vector<uint8_t> SessionWriter::AssetHeader(uint32_t sessionBytes, uint32_t bankBytes) {
    std::vector<uint8_t> out(16, 0);
    Put32(out, 8, sessionBytes);
    Put32(out, 12, bankBytes);
    return out;
}

}  // namespace test
