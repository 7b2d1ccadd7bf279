// UI containers as the resource handler hands them over: the input is the
// whole container, loaded into a reserved entry with a started engine (the
// texture binding searches its dictionaries); on success every unit's
// records are read back through their readers and the entry released, so a
// unit that points past the input or a leaked table shows. Seeds:
// containers of the container writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/byteorder.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloader.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_ENGINE_START(nullptr)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DefaultIAllocator allocator;
    static LumoAuxMemory memory(&allocator);
    if (size > INT32_MAX) return 0;
    // An exact copy, so a read past the container reaches the sanitizer.
    const std::vector<uint8_t> bytes(data, data + size);
    Lumo::AnimationInfo entry;
    entry.SetState(Lumo::AnimationInfo::RESERVED);
    Lumo::UixLoader loader(bytes.data(), static_cast<int32_t>(bytes.size()), "fuzz.uix");
    if (!loader.Load(&entry)) return 0;
    // The blocks' last bytes lie inside the input.
    uint32_t sum = 0;
    if (entry.m_MovieImageSize != 0) sum += entry.m_pMovieImage[entry.m_MovieImageSize - 1];
    if (entry.m_ConstantFileSize != 0) sum += entry.m_pConstantFile[entry.m_ConstantFileSize - 1];
    for (int32_t u = 0; u < entry.m_RenderUnitCount; ++u) {
        const Lumo::ShapeRecordReader& reader = entry.m_pRenderUnits[u].m_Reader;
        for (uint32_t pos = 0; pos < reader.m_Size;) {
            const uint32_t recordSize = LoadLE32(reader.m_pData + pos);
            sum += reader.m_pData[pos + recordSize - 1];
            pos += recordSize;
        }
    }
    for (int32_t id = 0; id < entry.m_IdTableSize; ++id) sum += static_cast<uint32_t>(entry.m_pIdTable[id]);
    entry.ReleaseUnits();
    // Keeps the reads: the sanitizer sees them only if they happen.
    __asm__ volatile("" : : "r"(sum));
    return 0;
}
