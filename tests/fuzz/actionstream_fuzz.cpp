// Action streams and constant files as a movie loader hands them over:
// bytes 0-1 give the image size, the image follows and the rest is the
// constant file. The stream at the image start is bound (every check of the
// binding), run when it holds no branch (a stream may loop for ever by
// design), and unbound; then the script globals and the interpreter start
// afresh. Seeds: programs written by the action assembler
// (lumoasm::ActionAssembler) with their constant files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/string/stringpool.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/lumoplayerstart.h"

namespace {

bool HasBranch(const LumoBoundStream& stream) {
    for (size_t i = 0; i < stream.opcodeStarts.size(); ++i)
        if (stream.opcodeStarts[i]) {
            const uint8_t op = stream.pStart[i];
            if (op == LumoStream::kJump || op == LumoStream::kIf || op == LumoStream::kBranchIfFalse) return true;
        }
    return false;
}

// The script globals outlive a movie by design: a function an input left
// in `_global` would still be there for the next input, and so would every
// other value it made. Each input starts from the state the player starts
// with, so that an input's result depends on that input alone.
void RestartScripts() {
    gLumoActionInterpreter.Shutdown();
    LumoValue::StaticShutdown();
    LumoGC::CleanAll();
    LumoValue::DestroyPrimitives();
    gpReleaseAtEndVector->ReleaseAll();
    LumoValue::StaticInit();
    gLumoActionInterpreter.Init(LumoInitParms{});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    lumohost::StartLumoPlayer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t imageSize = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    if (imageSize == 0) return 0;
    // Word-aligned copies, as the loader's buffers are.
    std::vector<uint32_t> image((imageSize + 3) / 4), constants((size - 2 - imageSize + 3) / 4 + 1);
    std::memcpy(image.data(), data + 2, imageSize);
    std::memcpy(constants.data(), data + 2 + imageSize, size - 2 - imageSize);
    const auto* base = reinterpret_cast<const uint8_t*>(image.data());
    uint32_t counter = 0;
    if (gLumoActionInterpreter.FixupStream(base, base, uint32_t(imageSize),
                                           reinterpret_cast<const uint8_t*>(constants.data()),
                                           uint32_t(size - 2 - imageSize), &counter)) {
        if (!HasBranch(*LumoFindBoundStream(base))) {
            LumoValue** mark = gLumoActionInterpreter.BeginActions();
            gLumoActionInterpreter.RunStream(base, nullptr, -1, nullptr);
            gLumoActionInterpreter.EndActions("fuzz", mark);
        }
        uint32_t again = 0;
        gLumoActionInterpreter.UnfixupStream(base, base, &again);
    }
    gLumoActionInterpreter.ClearThrownValue();
    gLumoActionInterpreter.stack.PopNIfAny(gLumoActionInterpreter.stack.GetSize());
    gpReleaseAtEndVector->ReleaseAll();
    RestartScripts();
    return 0;
}
