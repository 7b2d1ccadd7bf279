#pragma once

// Writes version 16 session data: the header, the emitter offsets, the
// sorted emitter and instrument key tables, the emitter templates with
// their one track, the bank table, the instrument offsets, the instruments
// and their tones, the track commands and the sample headers. Also writes
// the bank asset header words a session is allocated from.
//
// Keys are sorted when the data is built; a key entry's index or bank can be
// overridden to write out-of-date or out-of-range entries.

#include <cstdint>
#include <vector>

namespace test {

class SessionWriter {
public:
    struct Command {
        uint16_t deltime = 0;
        uint8_t id = 0;
        int8_t arg8 = 0;
        int32_t arg32 = 0;
    };
    struct Tone {
        uint32_t rate = 22050;
        uint32_t envelope = 0;
        int32_t patch = 0;
        uint32_t sampleWord0 = 0;
        uint32_t sampleFlags = 0;  // bit 0: the sample loops
    };
    struct Instrument {
        uint32_t key = 0;
        std::vector<Tone> tones{Tone{}};
        bool uninitialised = false;  // its list entry is left unset
        int keyIndex = -1;           // written in place of its index in the bank
        int keyBank = -1;            // written in place of its bank
    };
    struct Bank {
        std::vector<Instrument> instruments;
    };
    struct Emitter {
        uint32_t soundId = 0;
        uint8_t ntracks = 1;
        uint8_t polyMax = 1;
        uint8_t flags = 0;
        float radius = 10.0f;
        uint32_t mixChannel = 0;
        uint8_t varsel = 0;
        uint8_t voicePoly = 1;
        uint8_t nvars = 1;
        uint32_t trackFlags = 0;
        uint32_t instrumentKey = 0xDEADBEEF;
        // The track's: its distance curve reaches 0 at 10 / distanceScale
        // (Emitter_DistanceGain).
        float distanceScale = 1.0f;
        float pitchRange = 0.0f;
        float attnRange = 0.0f;
        float startDelay = 0.0f;  // milliseconds
        // ncmds x nvars records; ncmds is their count / nvars.
        std::vector<Command> commands{Command{0, 1, 0, 0}};
        int keyIndex = -1;  // written in place of its emitter index
    };

    SessionWriter& Version(uint32_t v) {
        m_version = v;
        return *this;
    }
    SessionWriter& Type(uint8_t t) {
        m_type = t;
        return *this;
    }
    SessionWriter& Add(Emitter e) {
        m_emitters.push_back(std::move(e));
        return *this;
    }
    SessionWriter& Add(Bank b) {
        m_banks.push_back(std::move(b));
        return *this;
    }
    std::vector<uint8_t> Build() const;

    // The bank asset header words a session is allocated from: the session
    // data size (third word) and the bank data size (fourth word).
    static std::vector<uint8_t> AssetHeader(uint32_t sessionBytes, uint32_t bankBytes);

    // Byte offsets of the header fields a test may corrupt.
    static constexpr uint32_t kBankCount = 36, kInstrumentBlockSize = 48, kCommandBlockSize = 76, kKeyTables = 80,
                              kEmitterCount = 88, kInstrumentCount = 92, kTemplateBlock = 112,
                              kTemplateBlockSize = 116, kEmitterOffsets = 120;

private:
    uint32_t m_version = 16;
    uint8_t m_type = 0;
    std::vector<Emitter> m_emitters;
    std::vector<Bank> m_banks;
};

}  // namespace test
