/*
 * Reads the clock, converts it to local time and formats it in a buffer of its own, so the
 * caller's buffer is written only once the whole text is known to fit.
 */
#include "vandre/driver/xbox/qvxbdate.h"

#include <cstring>
#include <ctime>

char* _qvXbGetTimeString(char* buffer, uint32_t size) {
    if (buffer == nullptr) return nullptr;

    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return nullptr;
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return nullptr;

    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", local);
    if (length == 0) return nullptr;
    // Size 0 is tested first because size - 1 would wrap round. The 25 characters of the usual
    // text need a size of 26.
    if (size == 0 || length > size - 1) return nullptr;

    std::memcpy(buffer, text, length + 1);
    return buffer;
}
