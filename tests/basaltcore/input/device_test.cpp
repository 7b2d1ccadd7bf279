/*
 * Checks how PC_DRIVER keeps its device list and its per-type pointers, and what a bare Device
 * answers. Each test gets devices from the fixture's Make, which also records them in creation
 * order, so an index into devices names the same device as the order of the Make calls. The driver
 * is a local of the test body and is gone before TearDown destroys the devices it pointed to.
 */
#include "basaltcore/input/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "basaltcore/input/effect.h"
#include "tests/basaltcore/input/inputfixture.h"

namespace {

using namespace BasaltInput;
using ::testing::ElementsAre;

// A device that belongs to no interface, kept in plain storage.
class LooseDevice : public Device {
public:
    LooseDevice(uint32_t type, uint32_t port) : Device(nullptr, type, port) {}
};

struct LooseStorage {
    alignas(LooseDevice) unsigned char bytes[sizeof(LooseDevice)];
};

class InputDeviceList : public test::InputFixture {
protected:
    LooseDevice* Make(uint32_t type, uint32_t port) {
        storage.push_back(std::make_unique<LooseStorage>());
        // Each block sits on the heap behind its own pointer, so growth of the vector never moves
        // a device and earlier pointers stay valid.
        LooseDevice* device = ::new (storage.back()->bytes) LooseDevice(type, port);
        devices.push_back(device);
        return device;
    }
    void TearDown() override {
        // Storage frees only raw bytes, so destructors must be called by hand, while the blocks
        // still exist.
        for (LooseDevice* device : devices) device->~LooseDevice();
        InputFixture::TearDown();
    }

    std::vector<std::unique_ptr<LooseStorage>> storage;
    std::vector<LooseDevice*> devices;
};

TEST_F(InputDeviceList, HoldsThirtyTwoDevicesAndTheLastOfEachType) {
    PC_DRIVER driver;
    LooseDevice* first = Make(kDeviceType1, 0);
    ASSERT_TRUE(driver.AddDevice(first));
    for (uint32_t i = 1; i < PC_DRIVER::kMaxDevices; ++i) {
        // Even i gives type 2 and odd i a pad, so the last of each are devices[30] and
        // devices[31].
        ASSERT_TRUE(driver.AddDevice(Make(i % 2 == 0 ? kDeviceType2 : kDeviceTypePad, i)));
    }
    EXPECT_EQ(driver.GetDeviceCount(), 32u);
    EXPECT_EQ(driver.GetDeviceOfType(1), first);
    EXPECT_EQ(driver.GetDeviceOfType(2), devices[30]);
    EXPECT_EQ(driver.GetDeviceOfType(3), devices[31]);
    EXPECT_EQ(driver.GetDeviceOfType(0), nullptr);
    EXPECT_EQ(driver.GetDeviceOfType(4), nullptr);
    EXPECT_TRUE(s_prints.empty());

    // Shares its type with first, so a refused add that still touched the type pointer would show
    // below.
    LooseDevice* extra = Make(kDeviceType1, 99);
    EXPECT_FALSE(driver.AddDevice(extra));
    EXPECT_FALSE(driver.Contains(extra));
    EXPECT_EQ(driver.GetDeviceOfType(1), first);
    EXPECT_THAT(s_prints, ElementsAre(test::InputPrint("Error in PC_DRIVER::AddDevice: device buffer full.\n")));
    EXPECT_FALSE(driver.AddDevice(nullptr));
    EXPECT_EQ(driver.GetDevice(32), nullptr);
}

TEST_F(InputDeviceList, RemovalMovesTheLastEntryIntoTheGapAndClearsItsType) {
    PC_DRIVER driver;
    LooseDevice* a = Make(kDeviceTypePad, 0);
    LooseDevice* b = Make(kDeviceType2, 1);
    LooseDevice* c = Make(kDeviceTypePad, 2);
    LooseDevice* d = Make(kDeviceTypePad, 3);
    for (LooseDevice* device : {a, b, c, d}) ASSERT_TRUE(driver.AddDevice(device));

    // The list a, b, c, d becomes a, d, c: the order changes, and d's index drops from 3 to 1.
    driver.RemoveDevice(b);
    EXPECT_EQ(driver.GetDeviceCount(), 3u);
    EXPECT_EQ(driver.GetDevice(0), a);
    EXPECT_EQ(driver.GetDevice(1), d);
    EXPECT_EQ(driver.GetDevice(2), c);
    EXPECT_EQ(driver.GetDeviceOfType(2), nullptr);
    EXPECT_EQ(driver.GetDeviceOfType(3), d);

    // The type pointer is cleared, not handed back to an older device.
    driver.RemoveDevice(d);
    // Null although pads a and c are still listed.
    EXPECT_EQ(driver.GetDeviceOfType(3), nullptr);
    driver.RemoveDevice(d);  // not in the list any more
    EXPECT_EQ(driver.GetDeviceCount(), 2u);
}

TEST_F(InputDeviceList, BaseDevicesAnswerNothing) {
    LooseDevice* device = Make(kDeviceType1, 0);
    EXPECT_EQ(device->Update(), 0);
    EXPECT_EQ(device->CreateEffect(nullptr), nullptr);
    EXPECT_EQ(device->GetEffect(), nullptr);
    const PadState* state = device->GetState();
    ASSERT_NE(state, nullptr);
    const PadState zero{};
    EXPECT_EQ(std::memcmp(state, &zero, sizeof zero), 0);
}

}  // namespace
