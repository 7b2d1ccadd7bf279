// Attribute packets from outside read by the wheeled vehicle's component
// builders: a packet that passes the packet check builds every component for
// three wheel layouts and then updates them with the same packet, and reads
// the suspension (the common and the kind's own commands).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/attributehandler/attributepacket.h"
#include "modules/vehicles/vehiclecomponents.h"
#include "platform/physics/kitbase.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

namespace {

// Every axle but the first gets the remaining wheels: Layout(6, 2) reports 2 on axle 0 and 4 on
// axle 1, while Layout(2, 2) leaves axle 1 with none.
struct Layout : WheeledVehicleLayout {
    Layout(int wheels, int front) : n(wheels), f(front) {}
    int GetNumWheels() const override { return n; }
    int GetNumWheelsOnAxle(int axle) const override { return axle == 0 ? f : n - f; }
    uint32_t GetCollisionMaterial() const override { return 5; }
    int n, f;
};

template <typename T>
void Release(T* p) {
    if (p != nullptr) p->RemoveReference();
}

// A builder may return null, in which case there is nothing to update or release. Otherwise the
// update runs while the creator's reference is still held, and the component is not touched after
// that is dropped.
template <typename T, typename Update>
void UpdateAndRelease(T* component, const AttributePacket* packet, const Layout& layout, Update update) {
    if (component == nullptr) return;
    update(packet, component, layout);
    component->RemoveReference();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser, so the physics system starts once, on the first input, and stays up
    // for later ones.
    static const bool started = PhysicsKit::BaseSystem::Init();
    (void)started;
    if (size > 0xFFFF) return 0;
    // Packets are read in place and 4-aligned.
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    // The buffer is rounded up to whole words plus one zero word: 5 bytes get 3 words, and an
    // empty input still has one.
    std::memcpy(words.data(), data, size);
    // Checked against the true byte count, not the padded one, and before anything reads the
    // packet.
    if (!ValidateAttributePacket(words.data(), uint32_t(size), false, 0)) return 0;
    // The packet is read in place, so the words must outlive every use below.
    const AttributePacket* packet = AttributePacket::FromBytes(words.data());
    for (const Layout& layout : {Layout(4, 2), Layout(6, 2), Layout(2, 2)}) {
        UpdateAndRelease(CreateSteering(packet, layout), packet, layout, UpdateSteering);
        UpdateAndRelease(CreateTransmission(packet, layout), packet, layout, UpdateTransmission);
        UpdateAndRelease(CreateWheels(packet, layout), packet, layout, UpdateWheels);
        UpdateAndRelease(CreateBrake(packet, layout), packet, layout, UpdateBrake);
        UpdateAndRelease(CreateChassisComponent(packet, layout), packet, layout, UpdateChassisComponent);
        UpdateAndRelease(CreateAerodynamics(packet, layout), packet, layout, UpdateAerodynamics);
        UpdateAndRelease(CreateEngine(packet, layout), packet, layout, UpdateEngine);
        UpdateAndRelease(CreateDamper(packet, layout), packet, layout, UpdateDamper);
        // Driver input is only built and released; it has no update step here.
        Release(CreateDriverInput(packet, layout));
        // A local value, fresh for each layout and not reference-released. It is initialised from
        // the layout before the two readers apply the packet, and validated last, once both have
        // run.
        PhysicsKit::DefaultSuspensionCinfo suspension;
        InitSuspensionInfo(suspension, layout);
        ReadSuspensionAttributes(packet, suspension, layout);
        ReadWheelSuspensionAttributes(packet, "DefaultAutomobileSuspension", layout.n, suspension);
        ValidateSuspension(suspension, layout);
    }
    return 0;
}
