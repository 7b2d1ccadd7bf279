// The per-frame work of 64 automobiles (their Update: following the chassis,
// the contact sweep, the wheel visuals and the skid updates; the world step
// is not timed) beside a plain loop that does the same matrix copies,
// phantom sweeps and wheel transforms on arrays. Both run in one benchmark,
// interleaved, so the ratio is taken within one run. Counters: microseconds
// per vehicle and frame of each side, their ratio, and heap calls per
// steady frame of ours.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/cartrackscene.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/vehicles/wheeledkinds.h"
#include "physics/collisionfilter.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "tests/support/kitcar.h"
#include "tests/support/kitcarpacket.h"
#include "tests/support/locatorlessvehicle.h"
#include "tests/support/storagetrack.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;

constexpr int kCars = 64;
constexpr float kFrame = 1.0f / 60.0f;
// Used twice: as the cars' collision material and, as the bit 1 << 3 = 8, in the argument the
// track scene is built with. One constant keeps the two in step.
constexpr uint32_t kMaterial = 3;

class BenchCar : public test::LocatorlessVehicle<Automobile> {
public:
    using LocatorlessVehicle::LocatorlessVehicle;
    uint32_t GetCollisionMaterial() const override { return kMaterial; }
};

std::vector<uint8_t> CarPacket(int c) {
    test::AttributePacketBuilder b;
    // Adding 1 gives each car its own id, starting from 1 and not from 0.
    b.Create("Automobile").Instance(Guid(0xB, 0, 0, uint32_t(c + 1))).CreationFlags(1);
    // Eight cars to a row, 8 apart in the row and 10 between rows, centred on zero for 64 cars.
    // Car 10 gets 2 * 8 - 28 = -12 and 1 * 10 - 35 = -25.
    test::KitCarSections(b, float(c % 8) * 8.0f - 28.0f, float(c / 8) * 10.0f - 35.0f);
    return b.Build();
}

// Collects nothing but a count, as the vehicle's collector finds no entity
// on the bare track.
struct CountingCollector : CdPointCollector {
    // The count is not reset here, so Plain makes a new collector for each sweep.
    void AddCdPoint(const CdPoint&) override { ++points; }
    int points = 0;
};

struct Scene : bench::CarTrackScene {
    // Raw, aligned room for the cars, which are built in it by placement new. Nothing destroys
    // them automatically, hence the explicit destructor calls in ~Scene.
    alignas(BenchCar) unsigned char storage[kCars][sizeof(BenchCar)];
    std::vector<BenchCar*> cars;

    // The plain loop's arrays.
    std::vector<QvMatrix> entityMatrices = std::vector<QvMatrix>(kCars);
    std::vector<QvMatrix> wheelMatrices = std::vector<QvMatrix>(kCars * 4);
    std::vector<CachingShapePhantom*> phantoms;
    // Sums the sweeps' points over the whole run, so that the plain loop has a result the compiler
    // must keep.
    int sink = 0;

    Scene() : CarTrackScene(1 << kMaterial) {
        for (int c = 0; c < kCars; ++c) {
            packets.push_back(CarPacket(c));
            // The pointer is taken from the stored packet and not from the temporary, whose bytes
            // would be gone after the push.
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            BenchCar* car = new (storage[c]) BenchCar(packet);
            car->HandleAttributes(packet);
            cars.push_back(car);
            // The first call of Plain therefore sweeps from the origin to the car's place; later
            // calls sweep only the way covered since the previous one.
            QvMatrixSetIdentity(&entityMatrices[size_t(c)]);
            // The phantom uses the chassis' own shape, so the plain sweep tests the same geometry
            // as the car it stands beside.
            auto* phantom = new CachingShapePhantom(car->GetChassis()->GetCollidable()->GetShape(),
                                                    car->GetChassis()->GetTransform(),
                                                    CollisionFilter::MakeFilterInfo(6, 31, 0));
            world->AddPhantom(phantom);
            phantoms.push_back(phantom);
        }
        // One simulated second passes before the handbrake is released and the pedal set, so the
        // measured frames do not begin at the spawn pose.
        for (int f = 0; f < 60; ++f) world->StepDeltaTime(kFrame);
        for (BenchCar* car : cars) {
            car->GetDriverInput()->m_handbrake = false;
            car->GetDriverInput()->m_acceleratorPedal = 0.3f;
        }
    }
    ~Scene() {
        // The phantoms go first because they use shapes that belong to the cars' chassis. The base
        // class, with the packets and the world, is destroyed only after this body has run.
        for (CachingShapePhantom* p : phantoms) {
            world->RemovePhantom(p);
            p->RemoveReference();
        }
        for (BenchCar* car : cars) car->~BenchCar();
    }

    void Ours() {
        for (BenchCar* car : cars) car->Update(kFrame);
    }
    // The same copies, sweeps and wheel transforms on plain arrays.
    void Plain() {
        for (int c = 0; c < kCars; ++c) {
            BenchCar* car = cars[size_t(c)];
            // A copy, not a reference: the next lines overwrite this same element, and a reference
            // would make the sweep start where it ends.
            const QvMatrix old = entityMatrices[size_t(c)];
            QvMatrix& now = entityMatrices[size_t(c)];
            HkTransformToQvMatrix(*car->GetChassis(), now);
            CountingCollector collector;
            Vector4 start;
            QvV3dToHkVector4(old.pos, start);
            LinearCastInput cast;
            QvV3dToHkVector4(now.pos, cast.to);
            phantoms[size_t(c)]->SetPositionAndLinearCast(start, cast, collector, nullptr);
            // The cast is given positions only, so the chassis' new rotation reaches the phantom
            // here, after the sweep.
            phantoms[size_t(c)]->SetTransform(car->GetChassis()->GetTransform());
            sink += collector.points;
            const DefaultSuspensionCinfo& springs = car->GetSuspension()->GetInfo();
            for (int w = 0; w < 4; ++w) {
                const WheelInfo* info = car->GetWheels()->GetWheelInfo(w);
                const Quaternion spin = Quaternion::FromAxisAngle(info->spinAxisCs, -info->spinAngle);
                const Rotation r = Rotation::FromQuaternion(spin);
                // The wheel centre in chassis space: from the hardpoint along the suspension
                // direction by the current length. With a direction of (0, -1, 0) and a length of
                // 0.3 the wheel sits 0.3 below its hardpoint.
                const Vector4 t = springs.wheelsHardpointCS[size_t(w)] +
                                  springs.wheelsDirectionCS[size_t(w)] * info->currentSuspensionLength;
                // Four slots per car in a row: wheel 2 of car 10 is at index 42.
                QvMatrix& m = wheelMatrices[size_t(c * 4 + w)];
                QvMatrixSetIdentity(&m);
                HkVector4ToQvV3d(r.col[0], m.right);
                HkVector4ToQvV3d(r.col[1], m.up);
                HkVector4ToQvV3d(r.col[2], m.at);
                HkVector4ToQvV3d(t, m.pos);
                // Applies the chassis matrix after the wheel's own, turning chassis space into
                // world space. It must come last, since it works on the axes and position filled
                // in above.
                QvMatrixTransform(&m, &now, qvCOMBINE_POST);
            }
        }
    }
};

void BM_AutomobileFrames(benchmark::State& state) {
    // Built inside the benchmark, so the cars start from the same setup each time the function is
    // entered.
    Scene scene;
    bench::SideAllocations ours;
    // The totals follow the order of the callables: 0 is the world step, 1 the vehicles, 2 the
    // plain loop. Reordering the list means changing the indices below. The step comes first so
    // that both sides follow a chassis that has just moved.
    const std::vector<double> totals = bench::RunInterleaved(
        state, 1,
        {[&] { scene.world->StepDeltaTime(kFrame); },  // the world step: counted apart
         bench::Counted([&] { scene.Ours(); }, bench::HeapCalls, ours),
         [&] { scene.Plain(); }});
    // Turns total seconds into microseconds per car and frame: 0.0192 s over 300 frames of 64 cars
    // gives 1 us.
    const double perVehicle = 1e6 / double(kCars) / double(state.iterations());
    state.counters["us_per_vehicle_frame"] = totals[1] * perVehicle;
    state.counters["plain_us_per_vehicle_frame"] = totals[2] * perVehicle;
    // Reports 0 if the plain side measured no time, to avoid dividing by zero.
    state.counters["ratio"] = totals[2] > 0.0 ? totals[1] / totals[2] : 0.0;
    state.counters["allocs_per_frame"] = ours.PerCall();
    benchmark::DoNotOptimize(scene.sink);
}
// A fixed count makes every run cover the same stretch of driving, 300 frames of 1/60 s or five
// seconds, instead of a length chosen from the machine's speed.
BENCHMARK(BM_AutomobileFrames)->UseManualTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
