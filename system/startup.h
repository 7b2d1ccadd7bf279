#pragma once

// The program's start-up and shutdown. Start-up brings up, in order: the
// framework time base, the rendering engine over the given memory functions,
// the file-system manager and the host file system (with "\HALDEN.ZPK"
// mounted when the disc holds it), the debug report routes, the engine
// plug-ins, the engine's open, the video mode and start, the image readers,
// the main loop's services (with the game services registered as their
// step) and the entity class registry. A failing step
// takes down what was brought up before it and start-up answers false.
// Shutdown takes everything down again. Main thread only, once per run.

#include <cstdint>

#include "vandre/src/plcore/qvmemory.h"

struct QvTexture;

// The global heap's four functions as the engine's memory table: what
// start-up hands the engine unless it is given another.
extern const QvMemoryFuncTable GlobalHeapEngineMemoryTable;

// The video mode the program asks for: width, height, depth in bits and
// video-mode flags. Start-up may change width and height to those of the
// mode it chose.
struct VideoParams {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;
};

enum : uint32_t { NUM_PLUGIN_ATTACHES = 26 };

typedef bool (*PluginAttachFn)();

// memoryFuncs null: the global heap's table. cameraDepth is the screen
// camera's z-buffer depth; openParam goes to the engine's open unchanged.
bool Startup(const QvMemoryFuncTable* memoryFuncs, uint32_t resArenaSize, VideoParams* videoParams,
             int32_t cameraDepth, uintptr_t openParam);
// Only after a successful Startup.
void Shutdown();
// True from a successful Startup until Shutdown.
bool IsInited();

// The animation toolkit, then every entry of the attach table; a failing
// entry is reported with its index and the others are still tried. False
// when anything failed.
bool AttachPlugins();
// The same over another table (the attach table itself is constant).
bool AttachPluginTable(const PluginAttachFn* table, uint32_t count);
const PluginAttachFn* GetPluginAttachTable();

// Registers the "bmp" and "png" image formats (each failure reported, the
// other still tried), then chains the DDS reader in front of the texture
// reader.
bool RegisterImageLoaders();
// Saves the current texture read callback and installs DDSTextureReadCallBack.
void ChainTextureReader();
// The DDS reader's texture, else what the saved callback makes of the names.
QvTexture* DDSTextureReadCallBack(const char* name, const char* maskName);

// Picks the mode that best matches the request over every sub-system and
// sets it; an exclusive mode's width and height are written back. False when
// the device offers no mode.
bool ChooseVideoMode(int32_t* width, int32_t* height, int32_t depth, int32_t flags);
