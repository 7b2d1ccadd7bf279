// Attribute packets from outside read by the zone, screen-effect and
// material-effect classes: a packet that passes the packet check configures
// a zone world, a zone (without a model), a glow, a screen tint, a shadow
// caster and the three material-effect entities (their own sections and
// Base's, with the models the packet names when they are loaded), twice, as
// a level that sends an update would; each is then destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/allocator.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/level.h"
#include "modules/fx/glow/glow.h"
#include "modules/fx/glow/screentint.h"
#include "modules/fx/materialfx/matfx.h"
#include "modules/fx/materialfx/modulateddualtexture.h"
#include "modules/fx/materialfx/uvanimentity.h"
#include "modules/zone/zonemesh.h"
#include "modules/zone/zonemeshdata.h"
#include "modules/zone/zoneworld.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpworld.h"

namespace {

bool g_ready = false;
SimManager* g_sim = nullptr;

void AttachPlugins() {
    QpWorldPluginAttach();
    QpMatFXPluginAttach();
    QzAnimInitialize();
    QpUVAnimPluginAttach();
    CLevel::PluginAttach();
    ZoneMeshPluginAttach();
}

template <class T>
void Configure(const AttributePacket* packet) {
    T* object = new T(packet);
    object->HandleAttributes(packet);
    object->HandleAttributes(packet);
    delete object;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::StartEngine(AttachPlugins)) fuzz::Fail("the engine did not start");
    if (!CEventHandler::Open(0, 0)) fuzz::Fail("no message system");
    RegisterSystemMessages();
    RegisterLogicMessages();
    RegisterRenderMessages();
    GetGlobalAllocator();
    g_sim = new SimManager(256, 256, GetGlobalAllocator());
    std::atexit([] { delete g_sim; });
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > 0xFFFF) return 0;
    // Packets are read in place and 4-aligned.
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    if (!ValidateAttributePacket(words.data(), uint32_t(size), false, 0)) return 0;
    const AttributePacket* packet = AttributePacket::FromBytes(words.data());
    Configure<ZoneWorld>(packet);
    Configure<ZoneRender>(packet);
    Configure<Glow>(packet);
    Configure<ScreenTint>(packet);
    Configure<ShadowCaster>(packet);
    Configure<MatFX>(packet);
    Configure<ModulatedDualTexture>(packet);
    Configure<UvAnimEntity>(packet);
    return 0;
}
