#pragma once

// The three kinds of wheeled vehicle: the automobile (four wheels, skid
// marks), the motorcycle (two wheels) and the six-wheeled vehicle (two front
// wheels, four behind). Each builds the kit suspension from its own attribute
// class (hardpoint commands 0 .. N-1, then end-point commands N .. 2N-1,
// measured from the hardpoint held when the end point is read), shows one
// clump per wheel cloned from the wheel mesh its own command 0 names, and
// moves those clumps onto the simulated wheels every frame. Wheel meshes are
// built for one side, so the automobile and the six-wheeler show their odd
// wheels turned half a turn about z.
//
// Failures: a GUID naming no mesh, or a clone that fails, leaves the wheel
// clumps as they were; a command without its data asserts and is skipped.
// Main thread only.

#include <array>
#include <cstdint>

#include "framework/modules/skid/skidmanager.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "platform/physics/kitconstraint.h"

struct QpClump;

// What the kinds share: the suspension and the wheel clumps of N wheels.
template <int N>
class WheelParts {
public:
    WheelParts() { m_clumps.fill(nullptr); }
    ~WheelParts();
    WheelParts(const WheelParts&) = delete;
    WheelParts& operator=(const WheelParts&) = delete;

    // Creates the suspension on the first call, refreshes it (only when a
    // suspension command came) afterwards.
    void SetupSuspension(const AttributePacket* pPacket, const char* className, const WheeledVehicleLayout& layout);
    // Own command 0 of each packet: the wheel mesh.
    void ReadWheelMesh(const AttributePacket* pPacket, const char* className);
    void SetClumpsInWorld(bool inWorld);
    void UpdateClumps(WheeledVehicle& vehicle, bool mirrorOddWheels);

    PhysicsKit::DefaultSuspension* GetSuspension() const { return m_pSuspension; }
    QpClump* GetClump(int wheel) const { return wheel >= 0 && wheel < N ? m_clumps[size_t(wheel)] : nullptr; }

private:
    void SetClump(int wheel, QpClump* pClump);
    PhysicsKit::DefaultSuspension* m_pSuspension = nullptr;
    std::array<QpClump*, N> m_clumps;
};

// What the kinds do alike around their wheel parts: the wheel mesh from
// their own attribute class, their class answered for themselves, the wheel
// clumps in and out of the world with the components, and the suspension
// built from their own suspension class. `Kind` gives `s_classId` and
// `kSuspensionClass`; the kinds add their own axles, updates and parts.
template <class Kind, int N>
class WheeledKind : public WheeledVehicle {
public:
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void DisableComponents() override;
    void EnableComponents() override;
    int GetNumWheels() const override { return N; }
    PhysicsKit::DefaultSuspension* GetSuspensionComponent() const override { return m_parts.GetSuspension(); }
    PhysicsKit::DefaultSuspension* GetSuspension() const override { return m_parts.GetSuspension(); }
    void SetupComponents(const AttributePacket* pPacket) override;

    const WheelParts<N>& GetParts() const { return m_parts; }

protected:
    WheeledKind(const AttributePacket* pPacket, uint16_t tickPriority) : WheeledVehicle(pPacket, tickPriority) {}

    WheelParts<N> m_parts;
};

// Skid-mark intensity of a skid value: 0 up to 100, then rising to 200 at 1000.
float SkidIntensity(float skidValue);

class Automobile : public WheeledKind<Automobile, 4> {
public:
    static const ClassID s_classId;  // "Automobile", also the attribute class
    static constexpr const char* kSuspensionClass = "DefaultAutomobileSuspension";
    static constexpr int kNumWheels = 4;
    enum : uint32_t { GROUP_AUTOMOBILE = 8 };
    static constexpr float kSkidLift = 0.05f;

    Automobile(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~Automobile() override;

    void Update(float seconds) override;
    int GetNumAxles() const override { return 2; }
    int GetNumWheelsOnAxle(int) const override { return 2; }

    SkidHandle GetSkidHandle(int wheel) const { return m_skids[size_t(wheel)]; }

private:
    void UpdateSkids(float seconds);
    std::array<SkidHandle, kNumWheels> m_skids{};
};

// The motorcycle also keeps itself from rolling over: a generic constraint
// between the world's fixed body and the chassis lets it yaw and pitch but
// holds its roll about its forward axis within 0.01 radians. The constraint
// is re-based onto the bike's heading every frame, and leaves the world while
// the bike stands on end (|forward . up| > 0.9), where no heading exists.
class Motorcycle : public WheeledKind<Motorcycle, 2> {
public:
    static const ClassID s_classId;  // "Motorcycle"
    static constexpr const char* kSuspensionClass = "DefaultMotorcycleSuspension";
    static constexpr int kNumWheels = 2;
    enum : uint32_t { GROUP_MOTORCYCLE = 9 };
    static constexpr float kUprightBand = 0.9f;
    static constexpr float kRollLimit = 0.01f;

    Motorcycle(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~Motorcycle() override;

    void Update(float seconds) override;
    int GetNumAxles() const override { return 2; }
    int GetNumWheelsOnAxle(int) const override { return 1; }
    void OnMatrixSet() override;
    void RemoveFromWorld() override;
    void AddToWorld() override;
    void CreateHavokVehicle(PhysicsKit::RaycastVehicleCinfo& record) override;
    void DestroyHavokVehicle() override;

    PhysicsKit::GenericConstraint* GetUprightConstraint() const { return m_pUpright; }

private:
    // forward . world up of the chassis.
    float ForwardDotUp() const;
    void Rebase();
    void UprightStep();
    void RemoveUpright();

    PhysicsKit::GenericConstraint* m_pUpright = nullptr;
    uint32_t m_basisAIndex = 0;
    uint32_t m_basisBIndex = 0;
};

class SixWheeledVehicle : public WheeledKind<SixWheeledVehicle, 6> {
public:
    static const ClassID s_classId;  // "SixWheeledVehicle"
    static constexpr const char* kSuspensionClass = "DefaultSixWheeledVehicleSuspension";
    static constexpr int kNumWheels = 6;
    enum : uint32_t { GROUP_SIX_WHEELED = 10 };

    SixWheeledVehicle(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~SixWheeledVehicle() override;

    void Update(float seconds) override;
    int GetNumAxles() const override { return 2; }
    int GetNumWheelsOnAxle(int axle) const override { return axle == 0 ? 2 : 4; }


private:
};

// Built once, in wheeledkinds.cpp.
extern template class WheeledKind<Automobile, Automobile::kNumWheels>;
extern template class WheeledKind<Motorcycle, Motorcycle::kNumWheels>;
extern template class WheeledKind<SixWheeledVehicle, SixWheeledVehicle::kNumWheels>;
