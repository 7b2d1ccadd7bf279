// Music map images and ".nam" name maps as the music library meets them.
// Input: a 32-bit little-endian length n, then n bytes of map image (cut to
// what is there), then the name-map text. An accepted map gets the name map,
// two voices with a track each, lookups of every name kind, a look-ahead and
// a committed walk from every node, every event posted and processed, named
// variables set and read, and stream byte rates. Seeds: MusicMapFuzzSeeds()
// of tools/audiowriter/music_map_builder (maps with nodes, branches, redirects,
// events with actions, named variables, sub-banks, and their name maps).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/orvane/pathi.h"
#include "tests/fuzz/orvanefuzz.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Reports and aborts go nowhere: no hooks are set.
class QuietBinding : public Path::IPathToBasalt {
public:
    uint32_t GetTime() override { return now; }
    uint32_t GetStreamOverhead(uint32_t) override { return 0; }
    void* Load(const char*, uintptr_t*, uint32_t) override { return nullptr; }
    bool LoadStatus(uintptr_t, void**) override { return true; }
    bool Exists(const char*) override { return false; }
    uint32_t GetFileSize(const char*) override { return 0; }
    uint32_t now = 0;
};

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::HeapAllocator allocator;
    if (size < 4) return 0;
    PATHI_resetfortest();
    PATH_setallocator(&allocator, nullptr);
    auto* binding = new QuietBinding;
    PATHI_setbindingsfortest(binding, nullptr);
    PATH_setdebugflags(2, 0xFFFFFFFFu);

    uint32_t mapBytes = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24);
    if (mapBytes > size - 4) mapBytes = static_cast<uint32_t>(size - 4);
    // Exact-size copies, so a read past either end is caught.
    std::vector<uint8_t> image(data + 4, data + 4 + mapBytes);
    std::vector<char> text(data + 4 + mapBytes, data + size);

    if (PATH_addmapfile(image.data(), mapBytes) >= 0 &&
        PATH_addmapfile(image.data(), mapBytes) >= 0) {
        PATH_addnamemap(image.data(), text.data(), static_cast<uint32_t>(text.size()));
        const PathProject* project = g_path.projects[0];
        const uint32_t projectBit = project->mask & PATH_PROJECTBITS;
        PATH_createstream(0x10000001u | projectBit, "fuzz.mus", 100);
        PATH_createstream(0x20000001u | projectBit, "fuzz.mus", 100);
        const uint32_t handle = 0x30000001u | projectBit;
        const PathMapView map = project->map;

        if (PATHI_enter()) {
            PATHI_selectprojectbyhandle(handle);
            char name[256];
            for (int kind = 0; kind < 3; ++kind)
                for (int32_t value : {0, 1, 5, 0x1F}) PATHI_lookupname(name, kind, value);
            for (int node = -1; node <= map.NumNodes(); ++node) {
                PATHI_sampleoffset(node);
                PATHI_resolvenode(node, node, node & 0x7F, 0);
                PATHI_resolvenode(node, node, 64, 1);
                PATHI_choosebranch(node, 127, 1);
            }
            PATHI_leave();
        }
        for (int i = 0; i < map.NumEvents(); ++i) {
            const uint32_t id = LoadLE32(map.Event(i) + 12) & 0xFFFFFF;
            PATH_event(handle, projectBit | id);
        }
        for (uint32_t clock : {0u, 10u, 100000u}) {
            binding->now = clock;
            if (!PATHI_enter()) break;
            for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
                if (PATHI_selectproject(slot, 0xFF000000u) == 0) continue;
                g_path.clock = clock;
                PATHI_processevents();
            }
            PATHI_leave();
        }
        for (int i = 0; i < map.NumNamedVars(); ++i) {
            char varName[17] = {};
            std::memcpy(varName, map.NamedVar(i), 16);
            int32_t value = 0;
            PATH_setnamedvar(handle, varName, i);
            PATH_getnamedvar(handle, varName, &value);
        }
        for (int track = 0; track < map.NumTracks(); ++track) PATH_streambytes(handle | (1u << track), 1000);
        PATH_clearevents(0xFFFFFFFFu);
    }
    PATHI_resetfortest();
    return 0;
}
