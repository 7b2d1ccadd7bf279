// Movie images and constant files as the host delivers them: the bytes are
// [u32 image size][image][u32 constant size][constant file][saved inputs],
// the blocks delivered for the movie loaded into _level0, which then runs a
// few frames and as many updates of the played recording, is rendered (its
// text fields asking for their strings) and unloaded; the player starts and
// stops around each input, so a leak or a block left with the host shows.
// Seeds: movies of the movie writer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byteorder.h"
#include "lumo/lumocontainers.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumosavedinput.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/lumoplayerstart.h"

namespace {

const uint8_t* g_image = nullptr;
uint32_t g_imageSize = 0;
const uint8_t* g_constants = nullptr;
uint32_t g_constantSize = 0;
const uint8_t* g_saved = nullptr;
int32_t g_savedSize = 0;

void Ignore() {}
uintptr_t Handle(uintptr_t, int32_t) { return 1; }
uintptr_t SoundHandle(uintptr_t, int32_t, const char*) { return 1; }
void FreeHandle(uintptr_t) {}
void FreeConstants(void*) {}
void Bind(uintptr_t, int32_t, uintptr_t) {}
void AddSaved(const void*, uint32_t) {}
void Grab(const char*) {}
float Stage() { return 480.0f; }
// The frame draws through these.
void SetFloats(const float*) {}
void Draw(uintptr_t, uintptr_t) {}
// Text fields ask for, draw and give back their strings.
uintptr_t AllocateString(void*) { return 1; }
void FreeString(uintptr_t, int32_t) {}
// Frame controls and scripts reach these; each has its slot's own type, so a
// call through the table is a call of the function it names.
void SetColour(uint32_t) {}
void StartSound(uintptr_t, uintptr_t) {}
void Command(const char*, const char*) {}
void SetExtern(const char*, const char*) {}
LumoValue* GetExtern(const char*) { return nullptr; }
LumoValue* LoadVariables(const char*) { return nullptr; }
void CustomRender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

// Only the movie under test has data; its imports stay waiting.
void LoadAnimation(const char* name, LumoFilePtr file) {
    if (std::strcmp(name, "m") == 0)
        LumoFileDataReady(file, g_image, g_imageSize, g_constants, g_constantSize, 7);
}

// The callbacks a load reaches; a required slot left over gets a no-op of
// no arguments (a slot of that type, or one nothing calls here).
void FillSlots() {
    for (const LumoFuncSlot& slot : gLumoFuncSlots) {
        char* where = reinterpret_cast<char*>(&gLumoFuncs) + slot.offset;
        void* current;
        std::memcpy(&current, where, sizeof current);
        if (current || !slot.required) continue;
        void (*sink)() = Ignore;
        std::memcpy(where, &sink, sizeof sink);
    }
    gLumoFuncs.pfnLoadAnimation = LoadAnimation;
    gLumoFuncs.pfnSetVertexMatrix = SetFloats;
    gLumoFuncs.pfnSetColourTransform = SetFloats;
    gLumoFuncs.pfnDrawRenderingUnit = Draw;
    gLumoFuncs.pfnAllocateString = AllocateString;
    gLumoFuncs.pfnDeallocateString = FreeString;
    gLumoFuncs.pfnDrawString = Draw;
    gLumoFuncs.pfnLoadRenderingUnit = Handle;
    gLumoFuncs.pfnLoadTexture = Handle;
    gLumoFuncs.pfnLoadSound = SoundHandle;
    gLumoFuncs.pfnFreeRenderingUnit = FreeHandle;
    gLumoFuncs.pfnFreeTexture = FreeHandle;
    gLumoFuncs.pfnFreeSound = FreeHandle;
    gLumoFuncs.pfnFreeAnimation = FreeHandle;
    gLumoFuncs.pfnFreeConstantTable = FreeConstants;
    gLumoFuncs.pfnBindTexture = Bind;
    gLumoFuncs.pfnDebugAddSavedInput = AddSaved;
    gLumoFuncs.pfnDebugSetScreenGrabPending = Grab;
    gLumoFuncs.pfnGetStageHeight = Stage;
    gLumoFuncs.pfnGetStageWidth = Stage;
    gLumoFuncs.pfnSetBackgroundColour = SetColour;
    gLumoFuncs.pfnStartSound = StartSound;
    gLumoFuncs.pfnStartSoundStream = Ignore;
    gLumoFuncs.pfnCommand = Command;
    gLumoFuncs.pfnSetExternVariable = SetExtern;
    gLumoFuncs.pfnGetExternVariable = GetExtern;
    gLumoFuncs.pfnLoadVariables = LoadVariables;
    gLumoFuncs.pfnCustomControlRender = CustomRender;
}

// Splits the input; false when it does not hold both blocks.
bool Split(const uint8_t* data, size_t size) {
    if (size < 8) return false;
    g_imageSize = LoadLE32(data);
    if (g_imageSize > size - 8) return false;
    g_image = data + 4;
    g_constantSize = LoadLE32(g_image + g_imageSize);
    if (g_constantSize > size - 8 - g_imageSize) return false;
    g_constants = g_image + g_imageSize + 4;
    g_saved = g_constants + g_constantSize;
    g_savedSize = static_cast<int32_t>(size - 8 - g_imageSize - g_constantSize);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    gLumoFuncs.pfnMemAlloc = lumohost::LumoHostAlloc;
    gLumoFuncs.pfnMemFree = lumohost::LumoHostFree;
    gLumoFuncs.pfnMemFreeSize = lumohost::LumoHostFreeSize;
    gLumoFuncs.pfnAssertFail = lumohost::LumoHostAssert;
    gLumoFuncs.pfnDebugPrint = lumohost::LumoHostPrint;
    FillSlots();
    LumoSetBreakOnAssert(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Split(data, size)) return 0;
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    LumoInit(nullptr);
    LumoLoadMovie("m", "_level0");
    LumoUpdate(0);
    LumoUpdate(100);
    LumoRenderFrame();
    if (g_savedSize > 0) {
        LumoPlaySavedInputs(g_saved, g_savedSize);
        for (int32_t i = 0; i < 64 && LumoIsPlayingSavedInputs(); ++i) LumoUpdate(1);
    }
    LumoLoadMovie("", "_level0");
    LumoUnloadFile("m");
    LumoShutdown();
    LumoAllocatorShutdown();
    return 0;
}
