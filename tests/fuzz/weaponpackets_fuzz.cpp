// Attribute packets from outside read by the weapon classes: a packet that
// passes the packet check configures a gun, a grenade, a projectile and an
// ammunition pick-up (their own sections and every base's), twice, as a
// level that sends an update would; each is then destroyed.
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
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/gun/gun.h"
#include "modules/gun/projectile.h"
#include "modules/item/ammoitem.h"
#include "modules/item/grenade.h"
#include "modules/sentient/damagedata.h"
#include "physics/physicsmanager.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpworld.h"

namespace {

bool g_ready = false;
SimManager* g_sim = nullptr;

// Items are animated entities: their frames carry the animation extensions.
void AttachPlugins() {
    QpWorldPluginAttach();
    QpUserDataPluginAttach();
    QzAnimInitialize();
    QpHAnimPluginAttach();
    QpSkinPluginAttach();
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
    Animated::RegisterEventMessages();
    RegisterDamageMsg();
    GetGlobalAllocator();
    static GroupManager groups(1024, 5);
    g_sim = new SimManager(256, 256, GetGlobalAllocator());
    if (PhysicsManager::Create() == nullptr) fuzz::Fail("no physics");
    std::atexit([] {
        PhysicsManager::Destroy();
        delete g_sim;
    });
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
    Configure<Gun>(packet);
    Configure<Grenade>(packet);
    Configure<Projectile>(packet);
    Configure<AmmoItem>(packet);
    return 0;
}
