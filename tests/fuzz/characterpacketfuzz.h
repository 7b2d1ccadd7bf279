#pragma once

// What the fuzz targets of packets read by character and item classes
// share: a started engine with the animation extensions, the messages, the
// groups (the fixed ones and the teams), a sim manager and physics; the
// packet check; and the configuring of one object twice, as a level that
// sends an update would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/sentient.h"
#include "physics/physicsmanager.h"
#include "tests/fuzz/enginefuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpworld.h"

namespace fuzz {

// Characters and items are animated entities: their frames carry the
// animation extensions.
inline void AttachCharacterPlugins() {
    QpWorldPluginAttach();
    QpUserDataPluginAttach();
    QzAnimInitialize();
    QpHAnimPluginAttach();
    QpSkinPluginAttach();
}

// Fails the run when a part cannot start; kept to the end of the program.
inline void StartCharacterWorld() {
    InstallQuietHandlers();
    if (!StartEngine(AttachCharacterPlugins)) Fail("the engine did not start");
    if (!CEventHandler::Open(0, 0)) Fail("no message system");
    RegisterSystemMessages();
    RegisterLogicMessages();
    Animated::RegisterEventMessages();
    RegisterDamageMsg();
    RegisterAISoundMsg();
    GetGlobalAllocator();
    static GroupManager groups(1024, 5);
    RegisterDefaultGroups();
    Sentient::RegisterTeamGroups();
    static SimManager* s_sim = new SimManager(256, 256, GetGlobalAllocator());
    if (PhysicsManager::Create() == nullptr) Fail("no physics");
    std::atexit([] {
        PhysicsManager::Destroy();
        delete s_sim;
    });
}

// The input as a checked packet in `words` (packets are read in place and
// 4-aligned); null when it is too large or fails the check.
inline const AttributePacket* CheckedPacket(const uint8_t* data, size_t size, std::vector<uint32_t>& words) {
    if (size > 0xFFFF) return nullptr;
    words.assign((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    if (!ValidateAttributePacket(words.data(), uint32_t(size), false, 0)) return nullptr;
    return AttributePacket::FromBytes(words.data());
}

template <class T>
void ConfigureTwice(const AttributePacket* packet) {
    T* object = new T(packet);
    object->HandleAttributes(packet);
    object->HandleAttributes(packet);
    delete object;
}

// Configures each of `Types` twice from a checked packet (nothing when the
// world did not start or the packet is refused).
template <class... Types>
void ConfigureEachTwice(bool ready, const uint8_t* data, size_t size) {
    std::vector<uint32_t> words;
    const AttributePacket* packet = ready ? CheckedPacket(data, size, words) : nullptr;
    if (packet != nullptr) (ConfigureTwice<Types>(packet), ...);
}

}  // namespace fuzz

// The entry points of a target that configures each of the classes named
// from every input.
#define HALDEN_FUZZ_CHARACTER_PACKETS(...)                                   \
    namespace {                                                              \
    bool g_ready = false;                                                    \
    }                                                                        \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                     \
        fuzz::StartCharacterWorld();                                         \
        g_ready = true;                                                      \
        return 0;                                                            \
    }                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        fuzz::ConfigureEachTwice<__VA_ARGS__>(g_ready, data, size);          \
        return 0;                                                            \
    }
