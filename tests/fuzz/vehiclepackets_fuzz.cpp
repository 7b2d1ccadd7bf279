// Attribute packets from outside read by the drivable vehicles: a packet
// that passes the packet check configures a default car, a forklift, a
// motorcycle, a truck, the armed sports car, the buggy, a helicopter and a
// waspcopter (their own sections, their engine sounds', the vehicle part's,
// the flight model's and every base's) twice, as a level that sends an update would, and fills a player-driving
// settings record and the armed cars' driver settings; a car brain, a car
// scripted sequence, a helicopter brain and a helicopter scripted sequence
// read the same packet twice. Each is then destroyed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/helicopterscriptedsequence.h"
#include "modules/vehicleai/vehiclescriptedsequence.h"
#include "modules/vehicles/assaultbuggy.h"
#include "modules/vehicles/valcourt.h"
#include "modules/vehicles/vehiclemodels.h"
#include "modules/vehicles/waspcopter.h"
#include "tests/fuzz/characterpacketfuzz.h"

namespace {
bool g_ready = false;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartCharacterWorld();
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ConfigureEachTwice<DefaultHaldenCar, Forklift, DefaultHaldenMotorcycle, DefaultHaldenTruck, Valcourt,
                            AssaultBuggy, Helicopter, Waspcopter, CarBrain, CarScriptedSequence, HelicopterBrain,
                            HelicopterScriptedSequence>(g_ready, data, size);
    std::vector<uint32_t> words;
    const AttributePacket* packet = g_ready ? fuzz::CheckedPacket(data, size, words) : nullptr;
    if (packet != nullptr) {
        PlayerDriverSettings settings;
        HandlePlayerDriverSettings(packet, settings);
        // The shared modes stay as the defaults between inputs.
        const TargetingModeParameters gun = Valcourt::s_gunMode, missile = Valcourt::s_missileMode;
        const TargetingModeParameters buggy = AssaultBuggy::s_buggyMode;
        HandleValcourtDriverSettings("ValcourtPlayerDriver", Guid(), 0, packet);
        HandleBuggyDriverSettings("AssaultBuggyPlayerDriver", Guid(), 0, packet);
        Valcourt::s_gunMode = gun;
        Valcourt::s_missileMode = missile;
        AssaultBuggy::s_buggyMode = buggy;
    }
    return 0;
}
