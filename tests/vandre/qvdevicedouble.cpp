/*
 * Puts a static function in the driver's request slot and finds the live double through a
 * file-level pointer, since the callback has no context argument.
 */
#include "tests/vandre/qvdevicedouble.h"

namespace test {

namespace {
DeviceRequestDouble* current = nullptr;
QvSystemFunc driverRequest = nullptr;
}  // namespace

DeviceRequestDouble::DeviceRequestDouble() : m_driver(_qvDeviceGetHandle()->fpSystemRequest) {
    current = this;
    driverRequest = m_driver;
    _qvDeviceGetHandle()->fpSystemRequest = &DeviceRequestDouble::Request;
}

DeviceRequestDouble::~DeviceRequestDouble() {
    _qvDeviceGetHandle()->fpSystemRequest = m_driver;
    current = nullptr;
}

bool DeviceRequestDouble::Request(int32_t request, void* out, void* inOut, int32_t number) {
    // Copies of the device record may still call here after destruction; these go straight to the
    // driver.
    if (current == nullptr) return driverRequest(request, out, inOut, number);
    current->requests.push_back(request);
    if (current->refuse.count(request) != 0) return false;
    return current->m_driver(request, out, inOut, number);
}

}  // namespace test
