// The UI movie text form as lumoc reads it: the input is a source file. A
// refusal must name the file; what compiles must be a container the loader
// takes whole. Seeds: sources written for the corpus, covering every line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloader.h"
#include "tools/lumoc/lumoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DefaultIAllocator allocator;
    static LumoAuxMemory memory(&allocator);
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> container;
    std::string error;
    if (!lumoc::Compile(source, "fuzz.lumo", &container, &error)) {
        if (error.rfind("fuzz.lumo:", 0) != 0) std::abort();
        return 0;
    }
    Lumo::AnimationInfo entry;
    entry.SetState(Lumo::AnimationInfo::RESERVED);
    Lumo::UixLoader loader(container.data(), static_cast<int32_t>(container.size()), "fuzz.uix");
    if (!loader.Load(&entry)) std::abort();
    entry.ReleaseUnits();
    return 0;
}
