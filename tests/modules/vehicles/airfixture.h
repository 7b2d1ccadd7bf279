#pragma once

// Air vehicles on the weapons range: a world with a floor, the event
// scheduler, effects by name and projectiles; a toolkit character whose
// still states include "fly" and the four hit animations; packets for the
// flight settings; and the assertion texts a check reports (none in Final).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "modules/vehicles/baseairvehicle.h"
#include "tests/modules/gun/weaponsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tests/support/configuration.h"

namespace test {

inline std::vector<std::string> AirAsserts(const RecordingAssertHandler& asserts) {
    std::vector<std::string> texts;
    for (const RecordedAssert& a : asserts.reports) texts.push_back(a.message);
    return texts;
}

// The nine flight settings in command order; the speed in miles per hour.
struct FlightSettings {
    float maxSpeedMph = 0.0f, horizontalAcceleration = 0.0f, sideDamping = 0.0f;
    float maxClimb = 0.0f, climbAcceleration = 0.0f, maxDescent = 0.0f, descentAcceleration = 0.0f;
    float maxYawRate = 0.0f, yawAcceleration = 0.0f;
};

class AirTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        if (HasFatalFailure()) return;
        UseToolkitCharacter(0.0f, false, {}, 0, false,
                            {"fly", "hit_front", "hit_back", "hit_left", "hit_right"});
        UseMachines();
        g_gameTime.gameDeltaSeconds = 0.1f;
    }

    // A packet of the class at the position, facing +z, with the flight
    // settings; `more` adds sections.
    static AttributePacketBuilder AirPacket(const char* cls, uint32_t n, const QvV3d& pos, const FlightSettings& s) {
        AttributePacketBuilder b;
        b.Create(cls).Instance(Guid(0xA1, 0, 0, n)).CreationFlags(1);
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("BaseAirVehicle");
        const float values[] = {s.maxSpeedMph, s.horizontalAcceleration, s.sideDamping,
                                s.maxClimb,    s.climbAcceleration,      s.maxDescent,
                                s.descentAcceleration, s.maxYawRate,     s.yawAcceleration};
        for (uint32_t i = 0; i < 9; ++i) b.F32(i, values[i]);
        return b;
    }
    // The damage message with a record of the amount, kind and hit point.
    static void Hurt(Entity* e, float amount, uint32_t type = 1, const QvV3d* at = nullptr) {
        DamageData d(nullptr, nullptr, amount, type, at, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), e);
    }
    // One running tick of dt seconds, then the deferred deletions.
    static void Tick(Entity* e, float dt = 0.1f) {
        g_gameTime.gameDeltaSeconds = dt;
        g_gameTime.gameMs += uint32_t(dt * 1000.0f + 0.5f);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), e);
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    }
    template <class T>
    T* MakeAir(AttributePacketBuilder& b, uint32_t n) {
        Create(b);
        return Find<T>(Guid(0xA1, 0, 0, n));
    }
};

}  // namespace test
