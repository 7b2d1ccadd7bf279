// The per-frame work of 32 driven default cars (the automobile's update, the
// engine sound's members from the engine and the wheels, and their hand-over
// to the audio script) beside the same cars' automobile update alone, run
// interleaved on the same cars so the ratio is taken within one run (the
// world step is not timed). Counters: microseconds per car and frame of each
// side, their ratio, and heap calls per steady frame of ours.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/cartrackscene.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "common/hash.h"
#include <cstring>
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/skid/skidmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "kori/korisystem.h"
#include "modules/vehicles/vehiclemodels.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "tools/audiowriter/audioassetwriter.h"
#include "tools/audiowriter/koridefwriter.h"
#include "tests/support/kitcar.h"
#include "tests/support/kitcarpacket.h"
#include "tests/support/storagetrack.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;

constexpr int kCars = 32;
constexpr float kFrame = 1.0f / 60.0f;
// The id that CarPacket writes into each car's audio section and that Scene registers the sound
// module under; both uses have to name the same value.
const Guid kModule(0xB7, 0, 0, 1);

// The audio script's memory from the C library.
class CoreHeap : public Zu::Allocator::ICoreAllocator {
public:
    // The size alone reaches malloc, so a block has malloc's own alignment whatever the other
    // arguments say.
    void* Alloc(uint32_t size, const char*, uint32_t, uint32_t, uint32_t) override { return std::malloc(size); }
    void* Alloc(uint32_t size, const char*, uint32_t) override { return std::malloc(size); }
    void Free(void* block, uint32_t) override { std::free(block); }
};

std::vector<uint8_t> CarPacket(int c) {
    test::AttributePacketBuilder b;
    // Ids run from c + 1, so every car has its own instance id and the last word is never 0.
    b.Create("DefaultHaldenCar").Instance(Guid(0xB8, 0, 0, uint32_t(c + 1))).CreationFlags(1);
    // Eight cars to a row, 8 units apart, with 10 units between rows: car 0 gets (-28, -35) and
    // car 31, in column 7 of row 3, gets (28, -5).
    test::KitCarSections(b, float(c % 8) * 8.0f - 28.0f, float(c / 8) * 10.0f - 35.0f);
    const std::vector<uint8_t> id = test::GuidBytes(kModule);
    b.Section("HaldenCarAudio").Command(0, id.data(), 16);
    return b.Build();
}

struct Scene : bench::CarTrackScene {
    CoreHeap koriHeap;
    std::vector<uint32_t> koriFile;
    std::vector<uint8_t> image;
    std::unique_ptr<VelmModule> module;
    CResource* record = nullptr;
    // Raw memory for the cars, which are built with placement new. They need their destructors
    // called by hand, as ~Scene does.
    alignas(DefaultHaldenCar) unsigned char storage[kCars][sizeof(DefaultHaldenCar)];
    std::vector<DefaultHaldenCar*> cars;
    // Declared before the driver built from its bytes, so it is also destroyed after the driver.
    std::vector<uint8_t> driverPacket = test::AttributePacketBuilder().Create("Entity").Build();
    std::unique_ptr<Entity> driver;

    Scene() : CarTrackScene(1u << DefaultHaldenCar::kCollisionMaterial) {
        // Set before Init so that the script system has its heap from the start. Shutdown runs in
        // the destructor's body, while koriHeap still exists.
        Kori::System::SetAllocator(&koriHeap);
        Kori::System::Init();
        const std::vector<uint8_t> file =
            test::KoriDefWriter().Class("kx9_engine_loops", int16_t(CommonHashConst("kx9_engine_loops") & 0xFFFF)).Build();
        // Rounds the byte count up to whole words: 10 bytes take (10 + 3) / 4 = 3 words. The words
        // give the file 4-byte alignment, and the spare bytes stay zero.
        koriFile.assign((file.size() + 3) / 4, 0);
        std::memcpy(koriFile.data(), file.data(), file.size());
        Kori::System::Subscribe(koriFile.data(), koriFile.size() * 4);
        image = test::AudioAssetWriter::Module(std::vector<uint8_t>(64, 0), std::vector<uint8_t>(8, 0));
        VelmModule::Layout layout;
        VelmModule::Parse(image.data(), uint32_t(image.size()), "module", &layout);
        module = std::make_unique<VelmModule>(image.data(), uint32_t(image.size()), layout, nullptr);
        // Registered before the first car handles its packet, since that packet refers to the
        // module by this id.
        record = CResourceManager::Add("module", &kModule, VelmModule::s_typeName, module.get(), 0);

        driver = std::make_unique<Entity>(AttributePacket::FromBytes(driverPacket.data()));
        for (int c = 0; c < kCars; ++c) {
            packets.push_back(CarPacket(c));
            // Read from the copy held in packets and not from CarPacket's temporary, which is gone
            // after the push.
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* car = new (storage[c]) DefaultHaldenCar(packet);
            car->HandleAttributes(packet);
            cars.push_back(car);
            // One entity drives every car: only the driver seat's occupancy counts here.
            VehicleLocatorRef seat;
            car->Enter(driver.get(), true, {10, 0}, seat);
        }
        // One second of world time, 60 steps of 1/60 s, passes before the cars get any input.
        for (int f = 0; f < 60; ++f) world->StepDeltaTime(kFrame);
        for (DefaultHaldenCar* car : cars) {
            // Given once; the timed loops leave the inputs alone, so all frames run under the same
            // ones.
            car->GetAIDriver()->SetInputs(0.3f, 0.0f, 0.1f, false, false);
            car->Update(kFrame);  // the sound starts
        }
    }
    // Takes things down against the order of their making: cars before the driver seated in them,
    // the record before the module it was given. The script system shuts down after its last
    // definition is unsubscribed.
    ~Scene() {
        for (DefaultHaldenCar* car : cars) car->~DefaultHaldenCar();
        driver.reset();
        delete record;
        module.reset();
        while (Kori::System::FirstDefinition() != nullptr)
            Kori::System::Unsubscribe(const_cast<uint8_t*>(Kori::System::FirstDefinition()->file));
        Kori::System::Shutdown();
    }
};

void BM_DrivenCarFrames(benchmark::State& state) {
    Scene scene;
    // A silent car would skip the sound work and make the ratio look too good, so the run stops
    // unless every car has a script instance and a running engine.
    for (DefaultHaldenCar* car : scene.cars) {
        if (!car->GetAudio().GetScript().HasInstance() || !car->GetAudio().IsRunning()) {
            state.SkipWithError("a car's engine sound did not start");
            return;
        }
    }
    bench::SideAllocations ours;
    // The totals come back in the order of the lambdas: 0 is the world step, 1 the full car
    // update, 2 the automobile part.
    const std::vector<double> totals = bench::RunInterleaved(
        state, 1,
        {[&] { scene.world->StepDeltaTime(kFrame); },  // the world step: counted apart
         bench::Counted([&] { for (DefaultHaldenCar* car : scene.cars) car->Update(kFrame); }, bench::HeapCalls, ours),
         [&] {
             // The qualified name bypasses virtual dispatch, so this runs the base update on the
             // very objects the previous side updated.
             for (DefaultHaldenCar* car : scene.cars) car->Automobile::Update(kFrame);
         }});
    // Turns a total in seconds into microseconds per car and frame: 0.96 s over 300 iterations of
    // 32 cars is 100.
    const double perCar = 1e6 / double(kCars) / double(state.iterations());
    state.counters["us_per_car_frame"] = totals[1] * perCar;
    state.counters["automobile_us_per_car_frame"] = totals[2] * perCar;
    state.counters["ratio"] = totals[2] > 0.0 ? totals[1] / totals[2] : 0.0;
    state.counters["allocs_per_frame"] = ours.PerCall();
}
// The iteration count is fixed, so every run covers the same 300 frames of driving. Manual time
// leaves it to the runner to say what each iteration took.
BENCHMARK(BM_DrivenCarFrames)->UseManualTime()->Iterations(300);

}  // namespace
