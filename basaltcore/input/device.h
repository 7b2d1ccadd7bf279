#pragma once

// Input devices and the list that holds them. A device knows its port, how
// many buttons and analog values it has, whether it is attached and whether
// it takes force feedback, and keeps a polled state record. It belongs to an
// interface and leaves that interface's device list when destroyed.

#include <cstddef>
#include <cstdint>

namespace BasaltInput {

class InterfaceImp;
class XboxEffect;
struct EffectParams;

inline constexpr uint32_t kDeviceCategory = 2;

// Device types; only pads exist on this console.
enum DeviceType : uint32_t {
    kDeviceType1 = 1,
    kDeviceType2 = 2,
    kDeviceTypePad = 3,
};

// Device flags.
enum : uint32_t {
    kDeviceAttached = 1u << 0,
    kDeviceForceFeedback = 1u << 1,
};

inline constexpr uint32_t kPadButtonCount = 8;
inline constexpr uint32_t kPadAnalogCount = 8;
inline constexpr int32_t kButtonPressed = 255;

struct DeviceDesc {
    uint32_t mCategory;
    uint32_t mType;
};

// The polled state of a pad, zero while it is not attached. Values are the
// hardware's own: no dead zone or scaling.
struct PadState {
    int32_t mLeftStickX;
    int32_t mLeftStickY;
    int32_t mUnused0;
    int32_t mRightStickX;
    int32_t mRightStickY;
    int32_t mUnused1;
    // 255 pressed, 0 released: pad up, down, left, right, start, back, left
    // stick press, right stick press.
    int32_t mDigital[kPadButtonCount];
    // 0 to 255: A, B, X, Y, black, white, left trigger, right trigger.
    int32_t mAnalog[kPadAnalogCount];
    int32_t mUnused2[16];
    // The stick values of the last update (left x, left y, right x, right y),
    // compared with each new reading to find changes.
    int32_t mLastSticks[4];
    int32_t mUnused3[28];
};
static_assert(sizeof(PadState) == 280);
static_assert(offsetof(PadState, mRightStickX) == 12);
static_assert(offsetof(PadState, mDigital) == 24);
static_assert(offsetof(PadState, mAnalog) == 56);
static_assert(offsetof(PadState, mLastSticks) == 152);

class Device {
public:
    // Leaves the owner's device list.
    virtual ~Device();
    virtual const PadState* GetState() { return &m_state; }
    virtual int32_t Update() { return 0; }
    virtual XboxEffect* CreateEffect(const EffectParams* /*params*/) { return nullptr; }
    virtual XboxEffect* GetEffect() { return nullptr; }

    const DeviceDesc& GetDesc() const { return m_desc; }
    uint32_t GetPort() const { return m_port; }
    uint32_t GetButtonCount() const { return m_buttonCount; }
    uint32_t GetAnalogCount() const { return m_analogCount; }
    uint32_t GetFlags() const { return m_flags; }
    InterfaceImp* GetInterface() const { return m_pInterface; }

    // Devices live in the package's memory: placement construction only,
    // deletion returns the block to the package's allocator.
    static void* operator new(std::size_t) = delete;
    static void operator delete(void* block, std::size_t size);

protected:
    // `owner` may be null for a device that belongs to no interface.
    Device(InterfaceImp* owner, uint32_t type, uint32_t port);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceDesc m_desc;
    uint32_t m_port;
    uint32_t m_buttonCount;
    uint32_t m_analogCount;
    uint32_t m_flags;
    PadState m_state;
    InterfaceImp* m_pInterface;
};

// An interface's devices: up to 32 in a list, and for each type the device
// of that type added last.
class PC_DRIVER {
public:
    static constexpr uint32_t kMaxDevices = 32;

    PC_DRIVER();
    // Appends the device and makes it the device of its type; a full list
    // prints "Error in PC_DRIVER::AddDevice: device buffer full.\n" and
    // refuses. False when refused.
    bool AddDevice(Device* device);
    // Takes the device out (the last entry moves into its place) and clears
    // the type pointers that held it; a device not in the list is ignored.
    void RemoveDevice(Device* device);
    bool Contains(const Device* device) const;

    uint32_t GetDeviceCount() const { return m_count; }
    Device* GetDevice(uint32_t index) const {
        return index < m_count && index < kMaxDevices ? m_devices[index] : nullptr;
    }
    // Types 1 to 3; null for any other.
    Device* GetDeviceOfType(uint32_t type) const;

private:
    Device* m_devices[kMaxDevices];
    uint32_t m_count;
    Device* m_typeDevices[3];  // types 1, 2, 3
};

}  // namespace BasaltInput
