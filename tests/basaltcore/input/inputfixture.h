#pragma once

// Shared set-up of the input package tests: empty virtual pad ports, the
// kernel clock in manual mode (the tick count moves only when a test starts
// the timer and advances the clock), a recording abort handler, prints of
// the input channel captured, and an allocator that records every request,
// checks the size of every free and can refuse chosen blocks by name.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "basaltcore/input/effect.h"
#include "basaltcore/input/inputalloc.h"
#include "basaltcore/input/inputprint.h"
#include "basaltcore/input/interface.h"
#include "basaltcore/input/xboxpad.h"
#include "platform/input/pads.h"
#include "tests/basaltcore/system/systemfixture.h"
#include "tests/support/recording.h"

namespace test {

class InputAllocator : public RecordingAllocator {
public:
    void* Alloc(uint32_t size, AllocParam* params) override {
        std::string name;
        for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_NAME && p->m_value != 0)
                name = reinterpret_cast<const char*>(p->m_value);
        }
        names.push_back(name);
        refuse = refused.count(name) != 0;
        void* block = RecordingAllocator::Alloc(size, params);
        refuse = false;
        if (block != nullptr) blockSizes[block] = size;
        return block;
    }
    void Free(void* block, uint32_t size) override {
        auto found = blockSizes.find(block);
        if (found == blockSizes.end()) {
            ++unknownFrees;
        } else {
            if (found->second != size) ++wrongSizeFrees;
            blockSizes.erase(found);
        }
        RecordingAllocator::Free(block, size);
    }

    std::vector<std::string> names;
    std::set<std::string> refused;
    std::map<void*, uint32_t> blockSizes;  // live blocks
    int unknownFrees = 0;
    int wrongSizeFrees = 0;
};

class InputFixture : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        platform::input::ResetPads();
        PRINT_init();
        s_prints.clear();
        PRINT_setdevice(0, "capture", &Capture);
        PRINT_setdeviceenable(0, 1);
        PRINT_setchannelenable(BasaltInput::kInputPrintChannel, 1);
        options.mpAllocator = &allocator;
        options.mpEnumDevicesCallback = &Enumerate;
        options.mUserData = reinterpret_cast<uintptr_t>(this);
        options.mNumEffects = 4;
    }

    void TearDown() override {
        if (input != nullptr) {
            while (input->Release() != 0) {
            }
            input = nullptr;
        }
        // A creation that failed keeps the allocator; it must not outlive this test.
        if (BasaltInput::GetAllocator() != nullptr) BasaltInput::iReleaseAllocator();
        PRINT_setchannelenable(BasaltInput::kInputPrintChannel, 0);
        PRINT_setdeviceenable(0, 0);
        PRINT_setdevice(0, nullptr, nullptr);
        platform::input::ResetPads();
        EXPECT_EQ(allocator.unknownFrees, 0);
        EXPECT_EQ(allocator.wrongSizeFrees, 0);
        SystemFixture::TearDown();
    }

    // Creates the interface from `options`; the fixture releases it.
    BasaltInput::XboxInterface* Create() {
        input = BasaltInput::CreateInterface(&options);
        return static_cast<BasaltInput::XboxInterface*>(input);
    }

    // The pad of a port, as handed to the enumeration callback.
    BasaltInput::XboxPad* Pad(uint32_t port) const {
        for (BasaltInput::Device* device : enumerated)
            if (device->GetPort() == port) return static_cast<BasaltInput::XboxPad*>(device);
        return nullptr;
    }

    // Every event readable now.
    std::vector<BasaltInput::Event> Drain() {
        std::vector<BasaltInput::Event> events;
        while (const BasaltInput::Event* event = input->GetEvent()) events.push_back(*event);
        return events;
    }

    static void SetPad(uint32_t port, const platform::input::PadState& state) {
        ASSERT_TRUE(platform::input::SetPadState(port, state));
    }

    static void Capture(int32_t channel, const char* text) {
        s_prints.push_back(std::to_string(channel) + ":" + text);
    }

    static int32_t Enumerate(BasaltInput::Device* device, uintptr_t user, BasaltInput::Interface* in) {
        auto* self = reinterpret_cast<InputFixture*>(user);
        self->enumeratedWith.push_back(in);
        if (self->refusedPorts.count(device->GetPort()) != 0) return 0;
        self->enumerated.push_back(device);
        return 1;
    }

    static inline std::vector<std::string> s_prints;

    InputAllocator allocator;
    BasaltInput::ConfigOptions options;
    BasaltInput::Interface* input = nullptr;
    std::vector<BasaltInput::Device*> enumerated;  // kept devices
    std::vector<BasaltInput::Interface*> enumeratedWith;
    std::set<uint32_t> refusedPorts;
};

inline std::string InputPrint(const std::string& text) {
    return std::to_string(BasaltInput::kInputPrintChannel) + ":" + text;
}

}  // namespace test
