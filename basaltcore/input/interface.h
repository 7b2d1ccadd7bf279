#pragma once

// The input package's front: one interface object per program, made by
// CreateInterface from a set of options, reference-counted. Once a frame the
// game calls Update, which drops the events not fetched since the last
// update and polls every device; then it fetches the new events with
// GetEvent and reads the devices' state records.

#include <cstddef>
#include <cstdint>

#include "basaltcore/input/device.h"
#include "basaltcore/input/eventqueue.h"
#include "common/allocator.h"

namespace BasaltInput {

class Interface;
class XboxEffect;

// Called for each device made; answers non-zero to keep it.
typedef int32_t (*EnumDevicesCallback)(Device* device, uintptr_t userData, Interface* pInterface);

struct ConfigOptions {
    Zu::Allocator::IAllocator* mpAllocator = nullptr;
    EnumDevicesCallback mpEnumDevicesCallback = nullptr;
    uintptr_t mUserData = 0;
    uint32_t mEventQueueSize = 32;
    uint32_t mNumEffects = 0;
};

// The operations of an interface; each does nothing and answers 0 here.
class Interface {
public:
    virtual uint32_t AddRef() { return 0; }
    virtual uint32_t Release() { return 0; }
    virtual int32_t Update() { return 0; }
    virtual Device* GetPad() { return nullptr; }           // the device of type 3
    virtual Device* GetType2Device() { return nullptr; }
    virtual Device* GetType1Device() { return nullptr; }
    virtual const Event* GetEvent() { return nullptr; }
    virtual ~Interface() = default;

    // Interfaces live in the package's memory: placement construction only,
    // deletion returns the block to the package's allocator.
    static void* operator new(std::size_t) = delete;
    static void operator delete(void* block, std::size_t size);

protected:
    Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
};

class InterfaceImp : public Interface {
public:
    uint32_t AddRef() override;
    // Count - 1; at 0 the interface is destroyed and the package's allocator
    // released. Answers the new count.
    uint32_t Release() override;
    // Drops the unread events, then updates every device in list order.
    int32_t Update() override;
    Device* GetPad() override { return m_driver.GetDeviceOfType(kDeviceTypePad); }
    Device* GetType2Device() override { return m_driver.GetDeviceOfType(kDeviceType2); }
    Device* GetType1Device() override { return m_driver.GetDeviceOfType(kDeviceType1); }
    const Event* GetEvent() override;
    // Reports a count other than 0, then destroys the event queue and the devices.
    ~InterfaceImp() override;

    PC_DRIVER& GetDriver() { return m_driver; }
    const ConfigOptions& GetOptions() const { return m_options; }
    uint32_t GetRefCount() const { return m_refCount; }
    // Null when the queue could not be made.
    EventQueue* GetEventQueue() const { return m_pEventQueue; }
    // Queues an event; answers as EventQueue::AddEvent (1 without a queue).
    int32_t PostEvent(const Event& event);

protected:
    // Checks and keeps the options (null: the defaults) and makes the queue.
    explicit InterfaceImp(const ConfigOptions* options);

    ConfigOptions m_options;
    uint32_t m_refCount;
    PC_DRIVER m_driver;
    EventQueue* m_pEventQueue;
};

class XboxInterface : public InterfaceImp {
public:
    // Reads the connected pads, makes the effects and a pad for each port
    // that the enumeration callback keeps.
    explicit XboxInterface(const ConfigOptions* options);
    // Stops the playing effects and frees them before the base class takes
    // the devices down.
    ~XboxInterface() override;

    // The first effect not in use, or null.
    XboxEffect* FindFreeEffect();
    uint32_t GetEffectCount() const { return m_effectCount; }
    XboxEffect* GetEffectAt(uint32_t index) const;
    uint32_t* GetGamepadMask() { return &m_gamepadMask; }

private:
    uint32_t m_gamepadMask;
    XboxEffect* m_pEffects;
    uint32_t m_effectCount;
};

// Makes the one interface (its options' allocator becomes the package's),
// or prints a warning and answers the one that exists. Null when it cannot
// be allocated.
Interface* CreateInterface(const ConfigOptions* options);

}  // namespace BasaltInput
