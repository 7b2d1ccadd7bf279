#pragma once

// Writes the audio asset images that the audio data manager loads: the
// sound-script ("EMX"), music project ("MSX"), audio stream ("STX"),
// generic ("GIN"), configuration ("AUC"), mix ("MIX") and event module
// ("AMX") images, each a reserved block (zeros, the header offset at 8)
// followed by its asset header; "SBK" images are SoundBankAssetWriter's.
// Fields a test wants wrong can be changed in the returned bytes through
// the offsets given here. Header-only, so tools can write assets too.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/streamwriter/lebytes.h"

namespace test {

struct AudioAssetWriter {
    // Every header here starts after a 32-byte reserved block.
    static constexpr uint32_t kHeader = 32;

    struct Stream {
        uint32_t version = 7;
        uint8_t localised = 0, loop = 0, exclusive = 0, flag = 0;
        float value0 = 2.0f, value1 = 30.0f, fadeSeconds = 0.0f;
        int32_t priority = 100;
        uint32_t word = 0;
        std::string typeName = "music", fileName = "stream.wav", folder = "english";
    };
    struct MixEntry {
        uint32_t channel;  // CommonHash of the channel name
        float baseVolume = -1.0f, targetPitch = 1.0f, volumeScale = 1.0f, volumeOffset = 0.0f;
        float targetVolume = -1.0f, fadeSeconds = 0.0f;
    };

    static std::vector<uint8_t> Script(const std::string& soundName) {
        std::vector<uint8_t> out(16, 0);
        StoreWord(out, 12, 4);  // the name right after the field's own 4 bytes
        Text(out, soundName);
        return out;
    }

    static std::vector<uint8_t> MusicProject(const std::vector<uint8_t>& map, const std::string& names,
                                             const std::string& streamName, uint32_t settings = 0,
                                             uint32_t version = 5) {
        std::vector<uint8_t> out = Reserved();
        PutLE32(out, version);
        PutLE32(out, static_cast<uint32_t>(map.size()));
        PutLE32(out, 0);
        PutLE32(out, settings);
        Field(out, streamName, 32);
        out.insert(out.end(), map.begin(), map.end());
        out.insert(out.end(), names.begin(), names.end());
        return out;
    }

    static std::vector<uint8_t> AudioStream(const Stream& s) {
        std::vector<uint8_t> out = Reserved();
        PutLE32(out, s.version);
        out.insert(out.end(), {s.localised, s.loop, s.exclusive, s.flag});
        PutLE32(out, 0);
        PutFloat(out, s.value0);
        PutFloat(out, s.value1);
        PutFloat(out, s.fadeSeconds);
        PutLE32(out, 0);
        PutLE32(out, static_cast<uint32_t>(s.priority));
        PutLE32(out, s.word);
        Field(out, s.typeName, 32);
        Text(out, s.fileName);
        StoreWord(out, 12, static_cast<uint32_t>(out.size() - 12));  // the folder, self-relative
        Text(out, s.folder);
        return out;
    }

    static std::vector<uint8_t> Generic(uint32_t payload = 16) {
        std::vector<uint8_t> out = Reserved();
        out.resize(out.size() + payload, 0x5A);
        return out;
    }

    static std::vector<uint8_t> Config(const std::vector<std::string>& channels, uint32_t version = 5) {
        std::vector<uint8_t> out = Reserved();
        PutLE32(out, version);
        PutLE32(out, static_cast<uint32_t>(channels.size()));
        for (const std::string& name : channels) Field(out, name, 32);
        return out;
    }

    static std::vector<uint8_t> Mix(const std::vector<MixEntry>& entries, uint32_t version = 5) {
        std::vector<uint8_t> out = Reserved();
        PutLE32(out, version);
        PutLE32(out, static_cast<uint32_t>(entries.size()));
        for (const MixEntry& e : entries) {
            PutLE32(out, e.channel);
            for (float f : {e.baseVolume, e.targetPitch, e.volumeScale, e.volumeOffset, e.targetVolume, e.fadeSeconds})
                PutFloat(out, f);
        }
        return out;
    }

    static std::vector<uint8_t> Module(const std::vector<uint8_t>& bank, const std::vector<uint8_t>& interfaceFile,
                                       uint32_t version = 3) {
        std::vector<uint8_t> out = Reserved();
        PutLE32(out, version);
        PutLE32(out, static_cast<uint32_t>(bank.size()));
        out.resize(out.size() + 24, 0);
        out.insert(out.end(), bank.begin(), bank.end());
        out.insert(out.end(), interfaceFile.begin(), interfaceFile.end());
        return out;
    }

    static void StoreWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    static std::vector<uint8_t> Reserved() {
        std::vector<uint8_t> out(kHeader, 0);
        StoreWord(out, 8, kHeader);
        return out;
    }
    static void PutFloat(std::vector<uint8_t>& out, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLE32(out, bits);
    }
    static void Text(std::vector<uint8_t>& out, const std::string& text) {
        const size_t at = out.size();
        out.resize(at + text.size() + 1);  // the terminator comes zero
        std::memcpy(out.data() + at, text.data(), text.size());
    }
    // A text in a fixed field, cut to leave its terminator.
    static void Field(std::vector<uint8_t>& out, const std::string& text, size_t size) {
        const size_t at = out.size();
        out.resize(at + size, 0);
        std::memcpy(out.data() + at, text.data(), text.size() < size ? text.size() : size - 1);
    }
};

}  // namespace test
