#pragma once

// The running program for the placed-object tests: objects made from
// packets through the class registry, a targeting manager and a player
// manager and a group manager (the level services' own when a level runs),
// and the effects
// found by GUID recorded by name.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/player/playermanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/targeting/targetingmanager.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "tests/support/configuration.h"
#include "tests/system/shellfixture.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

// Effect GUIDs {0xEFF, 0, 0, n} name the effects "fx<n>".
inline bool FindNumberedEffect(const Guid& guid, VFXGuid* pName) {
    if (guid.GetWord(0) != 0xEFF) return false;
    const std::string text = "fx" + std::to_string(guid.GetWord(3));
    *pName = VFXName::FromText(text.c_str());
    return true;
}

inline QvMatrix MatrixAt(float x, float y, float z) {
    QvMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {x, y, z};
    return m;
}

class PlacedObjectsTest : public ShellTest {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        if (GroupManager::GetSingletonPtr() == nullptr) groups = std::make_unique<GroupManager>(512, 5);
        if (TargetingManager::GetSingletonPtr() == nullptr) targeting = std::make_unique<TargetingManager>(6, 128, 64);
        if (PlayerManager::GetSingletonPtr() == nullptr) players = std::make_unique<PlayerManager>(4);
        previousFinder = Pyra::SetInitFinder(FindNumberedEffect);
        Pyra::GetByNameCalls().clear();
    }
    void TearDown() override {
        SimManager::GetSingleton().DeleteAllEntities();
        Pyra::SetInitFinder(previousFinder);
        Pyra::GetByNameCalls().clear();
        players.reset();
        targeting.reset();
        groups.reset();
        ShellTest::TearDown();
    }
    // An object of the class made from a packet: placed at `at`, with its
    // own section filled by `own`.
    template <class T>
    T* Make(const char* className, uint32_t n, const QvMatrix& at,
            const std::function<void(AttributePacketBuilder&)>& own = nullptr,
            const std::function<void(AttributePacketBuilder&)>& system = nullptr) {
        AttributePacketBuilder b;
        b.Create(className).Instance(InstanceId(n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, &at, sizeof at);
        if (system) system(b);
        if (own) {
            b.Section(className);
            own(b);
        }
        const std::vector<uint8_t> payload = b.CreationPayload(0);
        CAttributeHandler* pMade = SimManager::GetSingleton().CreateEntity(
            payload.data(), static_cast<uint32_t>(payload.size()), SimManager::CREATE_ENTITY_CHUNK_ID);
        return dynamic_cast<T*>(static_cast<Base*>(pMade));
    }
    static Guid InstanceId(uint32_t n) { return Guid(0xC, 0, 0, n); }
    static void Delete(uint32_t n) { SimManager::GetSingleton().DeleteAttributeHandlers(InstanceId(n)); }
    // "name x,y,z" of every effect created by name so far.
    static std::vector<std::string> Effects() {
        std::vector<std::string> texts;
        for (const Pyra::ByNameCall& c : Pyra::GetByNameCalls())
            texts.push_back(std::string(c.name) + " " + std::to_string(int(c.pos[0])) + "," + std::to_string(int(c.pos[1])) + "," +
                            std::to_string(int(c.pos[2])));
        return texts;
    }
    // How many assertions carried the text.
    size_t Asserted(const std::string& text) const {
        size_t n = 0;
        for (const RecordedAssert& a : asserts.reports) n += (a.message.empty() ? a.expression : a.message) == text;
        return n;
    }

    std::unique_ptr<GroupManager> groups;
    std::unique_ptr<TargetingManager> targeting;
    std::unique_ptr<PlayerManager> players;
    Pyra::InitFinder previousFinder = nullptr;
};

}  // namespace test
