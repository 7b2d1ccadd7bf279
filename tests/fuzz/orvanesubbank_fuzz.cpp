// Sub-bank files as a bank track meets them: the input is the file (an
// identity word, padding to byte 256, then a sound bank); the track loads it
// through its file binding, adds the bank with the bytes it holds, plays its
// first patches, refreshes its status (which times the playing patch) and
// unloads it. The sound library refuses every fault of the bytes, so any stop
// of its fatal routine is a fault. Seeds: BankWriter banks behind a 256-byte sub-bank header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/orvane/pathi.h"
#include "tests/fuzz/orvanefuzz.h"
#include "tests/fuzz/sndfuzz.h"
#include "tools/audiowriter/music_map_builder.h"

namespace {

// Serves the input as every file; reports go nowhere.
class InputBinding : public Path::IPathToBasalt {
public:
    uint32_t GetTime() override { return 0; }
    uint32_t GetStreamOverhead(uint32_t) override { return 0; }
    void* Load(const char*, uintptr_t*, uint32_t size) override {
        if (size == 0) size = static_cast<uint32_t>(file.size());
        if (size == 0 || size > file.size()) return nullptr;
        void* block = PATHI_memalloc(size);
        if (block != nullptr) std::memcpy(block, file.data(), size);
        return block;
    }
    bool LoadStatus(uintptr_t, void**) override { return true; }
    bool Exists(const char*) override { return true; }
    uint32_t GetFileSize(const char*) override { return static_cast<uint32_t>(file.size()); }
    std::vector<uint8_t> file;
};

constexpr uint32_t kBankTrack = 0x11000001u;

const std::vector<uint8_t>& Map() {
    static const std::vector<uint8_t> image = [] {
        test::MusicMap map;
        map.nodes = {{.index = 1, .branches = {{0, 127, 0}}}};
        map.samples = {{0, 100}};
        map.tracks = {{.firstSample = 0, .identity = 1, .subBankIdentities = {0x5B000000}}};
        return map.Build();
    }();
    return image;
}

}  // namespace

HALDEN_FUZZ_SND_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::HeapAllocator allocator;
    PATHI_resetfortest();
    PATH_setallocator(&allocator, nullptr);
    auto* binding = new InputBinding;
    binding->file.assign(data, data + size);
    PATHI_setbindingsfortest(binding, nullptr);
    PATH_setverify(0);
    try {
        PATH_createsndbinding();
        const std::vector<uint8_t>& map = Map();
        if (PATH_addmapfile(map.data(), static_cast<uint32_t>(map.size())) >= 0 &&
            PATH_createbank(kBankTrack, "fuzz.mus", 1) == 0 && PATH_createbankimp(kBankTrack) != nullptr &&
            PATH_loadbank(kBankTrack, 0) == 0) {
            Path::IPathTrack* imp = PATH_gettrackimp(kBankTrack);
            Path::PathTrackStatus status{};
            for (uint32_t patch = 0; patch < 8; ++patch) {
                imp->PlayNode(0, patch, 1, 0, 100);
                PATH_status(kBankTrack, &status);
            }
            PATH_unloadbank(kBankTrack, 0);
        }
        PATH_destroy(0xFFFFFFFFu);
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::Fail(stopped.text.c_str());
    }
    PATHI_resetfortest();
    return 0;
}
