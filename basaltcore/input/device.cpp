/*
 * Keeps an interface's devices in a packed array, beside a small table that finds a device by its
 * type. Constructing a device does not list it; AddDevice does, while destruction unlists it
 * through its owner. Neither table owns the devices.
 */
#include "basaltcore/input/device.h"

#include "basaltcore/debug/print.h"
#include "basaltcore/input/inputalloc.h"
#include "basaltcore/input/inputprint.h"
#include "basaltcore/input/interface.h"

namespace BasaltInput {

Device::Device(InterfaceImp* owner, uint32_t type, uint32_t port)
    : m_desc{kDeviceCategory, type},
      m_port(port),
      m_buttonCount(0),
      m_analogCount(0),
      m_flags(0),
      m_state{},
      m_pInterface(owner) {}

Device::~Device() {
    // The owner must still be alive here. RemoveDevice only compares addresses, so a
    // half-destroyed device is fine.
    if (m_pInterface != nullptr) m_pInterface->GetDriver().RemoveDevice(this);
}

void Device::operator delete(void* block, std::size_t size) {
    iFree(block, static_cast<uint32_t>(size));
}

PC_DRIVER::PC_DRIVER() : m_devices{}, m_count(0), m_typeDevices{} {}

bool PC_DRIVER::AddDevice(Device* device) {
    if (device == nullptr) return false;
    if (m_count >= kMaxDevices) {
        PRINT_printf(kInputPrintChannel, "Error in PC_DRIVER::AddDevice: device buffer full.\n");
        return false;
    }
    m_devices[m_count++] = device;
    uint32_t type = device->GetDesc().mType;
    // Type 3 lands in slot 2. A later device of the same type takes the slot over, while the
    // earlier one stays listed.
    if (type >= 1 && type <= 3) m_typeDevices[type - 1] = device;
    return true;
}

void PC_DRIVER::RemoveDevice(Device* device) {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_devices[i] != device) continue;
        // Removing A from A, B, C leaves C, B, so indices are not stable across removals.
        m_devices[i] = m_devices[--m_count];
        m_devices[m_count] = nullptr;
        break;
    }
    for (Device*& typeDevice : m_typeDevices) {
        if (typeDevice == device) typeDevice = nullptr;
    }
}

bool PC_DRIVER::Contains(const Device* device) const {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_devices[i] == device) return true;
    }
    return false;
}

Device* PC_DRIVER::GetDeviceOfType(uint32_t type) const {
    return type >= 1 && type <= 3 ? m_typeDevices[type - 1] : nullptr;
}

}  // namespace BasaltInput
