/*
 * Start-up climbs a fixed ladder of steps, and each failure branch in Startup undoes by hand the
 * steps already taken, the latest first. A new step therefore needs its undo in the failure
 * branches after it and in Shutdown. g_startup carries the state between calls: the flag that
 * gates Startup and Shutdown, and the texture reader that DDSTextureReadCallBack falls back on.
 * ChooseVideoMode writes the chosen size into the caller's VideoParams, from which the main loop
 * is then sized.
 */
#include "system/startup.h"

#include "basaltcore/debug/abort.h"
#include "common/assert.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/toolkits/world/level.h"
#include "framework/toolkits/world/materialevent.h"
#include "framework/mainloop/mainloopservices.h"
#include "modules/zone/zonemeshdata.h"
#include "system/gamemodules.h"
#include "system/gameservices.h"
#include "vandre/plugin/pluginattach.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/dds/qvxbdds.h"
#include "vandre/world/qpworld.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/bmp/qzbmp.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"
#include "vandre/tool/png/qzpng.h"
#include "vandre/world/qpworld.h"

// Filled by position, so the four functions must stay in the order of the table's fields.
const QvMemoryFuncTable GlobalHeapEngineMemoryTable = {
    GlobalHeapMalloc,
    GlobalHeapFree,
    GlobalHeapResize,
    GlobalHeapCalloc,
};

namespace {

constexpr int32_t videoModeFormat8888 = 0x500;

// How well a mode matches the request; the exact flags weigh most, then
// the exact size, then a larger size, then depth and format.
int32_t Score(const QvVideoMode& mode, int32_t width, int32_t height, int32_t depth,
              int32_t flags) {
    // For a request of 640 by 480, a mode that fits in everything scores 1+1+4+4+16 = 26, and one
    // of 1280 by 720 with the right depth, format and flags 1+1+2+2+16 = 22. Without the right
    // flags 10 is the most a mode can reach, so matching flags outweigh all the rest together.
    int32_t score = 0;
    if (mode.depth == depth) score += 1;
    if (mode.format == videoModeFormat8888) score += 1;
    if (mode.width > width) score += 2;
    if (mode.height > height) score += 2;
    if (mode.width == width) score += 4;
    if (mode.height == height) score += 4;
    if (mode.flags == flags) score += 16;
    return score;
}

// The file-system manager with the console file system as the default.
bool OpenFileSystems() {
    QzFSManagerOpen(-1);
    QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
    if (console == nullptr || !QzFSManagerRegister(console)) {
        ZU_ASSERT_MSG(false, "The console file system could not be registered");
        if (console != nullptr) {
            // An unregistered file system is unknown to the manager, so closing the manager would
            // not free it. The name is freed before the object that holds its pointer.
            console->close(console);
            QvFree(console->deviceName);
            QvFree(console);
        }
        QzFSManagerClose();
        return false;
    }
    QzFSManagerSetDefaultFileSystem(console);
    // The host file system takes over as the default.
    BasaltFileSystem& host = BasaltFileSystem::GetSingleton();
    if (!host.Open(GetGlobalAllocator())) {
        // The console file system is registered by now, so closing the manager takes it down too.
        QzFSManagerClose();
        return false;
    }
    return true;
}

// The host file system and the manager, in reverse order of opening.
void CloseFileSystems() {
    BasaltFileSystem& host = BasaltFileSystem::GetSingleton();
    if (host.IsOpen()) {
        host.Close();
        host.ShutdownRuntime();
    }
    QzFSManagerClose();
}

int64_t Area(const QvVideoMode& mode) {
    // Both sides are widened before multiplying, so that a large mode cannot overflow 32 bits.
    return static_cast<int64_t>(mode.width) * static_cast<int64_t>(mode.height);
}

bool CEventHandlerAtomicPluginAttach() { return CEventHandler::PluginAttach(); }

// In attach order: the engine world first, the zones' geometry data last.
constexpr PluginAttachFn kPluginAttaches[NUM_PLUGIN_ATTACHES] = {
    QpWorldPluginAttach,
    QpRandomPluginAttach,
    QpDMorphPluginAttach,
    QpHAnimPluginAttach,
    QpSkinPluginAttach,
    QpMatFXPluginAttach,
    GeometryRenderDataPluginAttach,
    TOVU::QpGeometryFlagPluginAttach,
    TOVU::QpTOVUMaterialPluginAttach,
    TOVU::QpDynamicLightingPluginAttach,
    TOVU::QpDisplayListPluginAttach,
    TOVU::QpShaderPluginAttach,
    TOVU::QpPyraPluginAttach,
    TOVU::QpTOVUAtomicPluginAttach,
    QpUVAnimPluginAttach,
    QpPTankPluginAttach,
    QpLtMapPluginAttach,
    TOVU::QpLtMap2PluginAttach,
    QpUserDataPluginAttach,
    QpAnisotPluginAttach,
    QpNormMapPluginAttach,
    CEventHandlerAtomicPluginAttach,
    CSystemCommands::PluginAttach,
    CLevel::PluginAttach,
    CMaterialEvent::PluginAttach,
    ZoneMeshPluginAttach,
};

struct ImageLoader {
    QvImageReadFunction read;
    QvImageWriteFunction write;
    const char* extension;
};

constexpr ImageLoader kImageLoaders[] = {
    {QzBMPImageRead, QzBMPImageWrite, "bmp"},
    {QzPNGImageRead, QzPNGImageWrite, "png"},
};

struct StartupState {
    bool isInited = false;
    QvTextureCallBackRead savedTextureRead = nullptr;
};

StartupState g_startup;

}  // namespace

bool AttachPluginTable(const PluginAttachFn* table, uint32_t count) {
    // A failure here returns at once and no table entry is tried, unlike a failing entry, which
    // lets the loop go on.
    const bool animAttached = QzAnimInitialize();
    ZU_CHECK_MSG(animAttached, false, "Unable to initialize QzAnim");
    bool attached = true;
    // A null table counts as an empty one: nothing is attached and the answer is true.
    for (uint32_t index = 0; index < count && table != nullptr; ++index) {
        if (table[index]()) continue;
        ZU_ASSERT_MSG(false, "Unable to Attach Plugin: Index [%d]", static_cast<int>(index));
        attached = false;
    }
    return attached;
}

bool AttachPlugins() { return AttachPluginTable(kPluginAttaches, NUM_PLUGIN_ATTACHES); }

const PluginAttachFn* GetPluginAttachTable() { return kPluginAttaches; }

bool IsInited() { return g_startup.isInited; }

bool ChooseVideoMode(int32_t* width, int32_t* height, int32_t depth, int32_t flags) {
    ZU_CHECK(width && height, false);

    int32_t bestSubSystem = -1;
    int32_t bestMode = -1;
    QvVideoMode best = {};
    const int32_t numSubSystems = QvEngineGetNumSubSystems();
    for (int32_t subSystem = 0; subSystem < numSubSystems; ++subSystem) {
        // The modes are listed for the current sub-system, so each one is selected before its
        // modes are counted and read.
        QvEngineSetSubSystem(subSystem);
        const int32_t numModes = QvEngineGetNumVideoModes();
        for (int32_t mode = 0; mode < numModes; ++mode) {
            QvVideoMode info;
            if (QvEngineGetVideoModeInfo(&info, mode) == nullptr) continue;
            // The first readable mode is taken whatever its score, so `best` holds a real mode
            // before anything is compared with it.
            bool better = bestSubSystem < 0;
            if (!better) {
                const int32_t score = Score(info, *width, *height, depth, flags);
                const int32_t bestScore = Score(best, *width, *height, depth, flags);
                // On equal scores the smaller area wins. For a request of 800 by 600, modes of
                // 1024 by 768 and 1280 by 1024 that are otherwise alike score the same, and the
                // first is chosen. With equal areas too, the mode found earlier stays.
                better = score > bestScore || (score == bestScore && Area(info) < Area(best));
            }
            if (better) {
                bestSubSystem = subSystem;
                bestMode = mode;
                best = info;
            }
        }
    }

    if (bestSubSystem < 0) {
        ZU_ASSERT_MSG(bestSubSystem >= 0, "No best sub-system");
        return false;
    }

    // The search leaves the last sub-system selected, and bestMode is an index within
    // bestSubSystem, so that one is selected again before the mode is set.
    QvEngineSetSubSystem(bestSubSystem);
    if (!QvEngineSetVideoMode(bestMode)) return false;
    if (best.flags & qvVIDEOMODEEXCLUSIVE) {
        *width = best.width;
        *height = best.height;
    }
    QvSubSystemName name;
    QvEngineGetSubSystemInfo(&name, bestSubSystem);
    return true;
}

bool Startup(const QvMemoryFuncTable* memoryFuncs, uint32_t resArenaSize, VideoParams* videoParams,
             int32_t cameraDepth, uintptr_t openParam) {
    ZU_ASSERT(!g_startup.isInited);
    ZU_ASSERT(videoParams);
    if (g_startup.isInited || videoParams == nullptr) return false;

    // The framework clock runs before anything else starts.
    GFTime::Init();
    if (!QvEngineInit(memoryFuncs != nullptr ? memoryFuncs : &GlobalHeapEngineMemoryTable, 0,
                      resArenaSize)) {
        GFTime::Shutdown();
        return false;
    }
    // OpenFileSystems cleans up after its own failure, so only the engine and the clock are left
    // to undo.
    if (!OpenFileSystems()) {
        QvEngineTerm();
        GFTime::Shutdown();
        return false;
    }
    // From here on the engine's and the core runtime's reports reach the
    // assert handler and the log.
    QvDebugSetHandler(EngineDebugHandler);
    BASALT_setabortmessage(&RuntimeErrorHandler);
    // The existence test needs the file systems opened above. A missing archive is no error and
    // start-up goes on without it.
    if (QvFexist(kHostArchivePath)) BasaltFileSystem::GetSingleton().MountBigFile(kHostArchivePath);

    // One failed entry is enough to end start-up, but only after the rest of the table has been
    // tried and each failure reported.
    if (!AttachPlugins()) {
        CloseFileSystems();
        QvEngineTerm();
        GFTime::Shutdown();
        return false;
    }

    const QvEngineOpenArgs openArgs = {openParam};
    if (!QvEngineOpen(&openArgs)) {
        CloseFileSystems();
        QvEngineTerm();
        GFTime::Shutdown();
        return false;
    }

    // Needs the opened engine. The engine starts only if a mode was set, and both failures share
    // one branch, which closes the engine but does not stop it because it never started.
    if (!ChooseVideoMode(&videoParams->width, &videoParams->height, videoParams->depth,
                         videoParams->flags) ||
        !QvEngineStart()) {
        QvEngineClose();
        CloseFileSystems();
        QvEngineTerm();
        GFTime::Shutdown();
        return false;
    }
    // The engine is running from here on, so undoing begins with QvEngineStop.
    if (!RegisterImageLoaders()) {
        QvEngineStop();
        QvEngineClose();
        CloseFileSystems();
        QvEngineTerm();
        GFTime::Shutdown();
        return false;
    }

    // Handed over before InitMainLoop, so that the create and destroy steps are in place when the
    // main loop's services come up.
    SetGameServicesSteps(CreateGameServices, DestroyGameServices);
    InitMainLoop(videoParams->width, videoParams->height, cameraDepth);
    InitGameModules();
    // Set last, so IsInited still answers false while the steps above run.
    g_startup.isInited = true;
    return true;
}

bool RegisterImageLoaders() {
    bool registered = true;
    for (const ImageLoader& loader : kImageLoaders) {
        if (QvImageRegisterImageFormat(loader.extension, loader.read, loader.write)) continue;
        ZU_ASSERT_MSG(false, "Unable to register image loader: %s", loader.extension);
        registered = false;
    }
    // Chained even when an image format failed to register; the return value speaks for the
    // formats alone.
    ChainTextureReader();
    return registered;
}

void ChainTextureReader() {
    // Meant to run once per start. A second call would save DDSTextureReadCallBack itself in place
    // of the earlier reader, and names without a DDS texture would then end in null.
    g_startup.savedTextureRead = QvTextureGetReadCallBack();
    QvTextureSetReadCallBack(DDSTextureReadCallBack);
}

QvTexture* DDSTextureReadCallBack(const char* name, const char* maskName) {
    if (QvTexture* texture = QvXboxDDSTextureRead(name, maskName)) return texture;
    // Never call ourselves: a chain that saved this reader ends here.
    const QvTextureCallBackRead saved = g_startup.savedTextureRead;
    return saved != nullptr && saved != DDSTextureReadCallBack ? saved(name, maskName) : nullptr;
}

void Shutdown() {
    ZU_CHECK(g_startup.isInited, );
    // The main loop goes down while the game modules and the engine are still up.
    ShutdownMainLoop();
    ShutdownGameModules();
    QvEngineStop();
    QvEngineClose();
    // The manager frees its file systems with the engine's memory functions.
    CloseFileSystems();
    QvEngineTerm();
    // Clears the flag and the saved reader together, so DDSTextureReadCallBack has nothing left to
    // fall back on.
    g_startup = StartupState{};
    GFTime::Shutdown();
}
