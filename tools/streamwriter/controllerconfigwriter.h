#pragma once

// Writes "CEC" controller event configurations for tests, fuzz seeds and
// benchmarks: the 192-byte header, then 128 bytes per event, little-endian.
// Fields a test wants wrong (hash, step count, version) can be forced.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/hash.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

enum : uint8_t {
    kDirCenter = 0,
    kDirN = 1,
    kDirE = 3,
    kDirS = 5,
    kDirW = 7,
    kDirNPrime = 9,
    kDirIgnored = 0x21,
    kDirNotCenter = 0x22,
};

struct CecStep {
    uint8_t leftMin = kDirIgnored;
    uint8_t rightMin = kDirIgnored;
    uint8_t leftMax = kDirIgnored;
    uint8_t rightMax = kDirIgnored;
    int16_t minTime = 0;
    int16_t maxTime = -1;
    uint16_t required = 0;
    uint16_t ignored = 0;
};

struct CecEvent {
    std::string name;
    std::vector<CecStep> steps;
    std::string category = "Default";
    int64_t hash = -1;    // -1: the name's hash
    int32_t length = -1;  // -1: the number of steps
};

// Copies the text into a field of `size` bytes, cut to fit (a test that wants
// a field without its zero byte fills it whole).
inline void PutField(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    std::vector<uint8_t> field(size, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), size));
    out.insert(out.end(), field.begin(), field.end());
}

inline std::vector<uint8_t> ControllerConfigFile(const std::string& name, const std::vector<CecEvent>& events,
                                                 uint8_t version = 1, const std::string& location = "") {
    std::vector<uint8_t> out;
    out.push_back(version);
    out.push_back(0);
    PutLE16(out, static_cast<uint16_t>(events.size()));
    PutLE32(out, CommonHash(name.c_str()));
    out.push_back(0x55);  // reference count: run time only
    PutField(out, name, 33);
    PutField(out, location, 143);
    out.insert(out.end(), 3, 0);  // padding
    PutLE32(out, 0xDEADBEEF);  // event table word: any value
    for (const CecEvent& e : events) {
        PutLE32(out, e.hash >= 0 ? static_cast<uint32_t>(e.hash) : CommonHash(e.name.c_str()));
        out.push_back(static_cast<uint8_t>(e.length >= 0 ? e.length : static_cast<int32_t>(e.steps.size())));
        PutField(out, e.name, 26);
        PutField(out, e.category, 13);
        for (size_t s = 0; s < 7; ++s) {
            const CecStep step = s < e.steps.size() ? e.steps[s] : CecStep{0, 0, 0, 0, 0, 0, 0, 0};
            out.push_back(step.leftMin);
            out.push_back(step.rightMin);
            out.push_back(step.leftMax);
            out.push_back(step.rightMax);
            PutLE16(out, static_cast<uint16_t>(step.minTime));
            PutLE16(out, static_cast<uint16_t>(step.maxTime));
            PutLE16(out, step.required);
            PutLE16(out, step.ignored);
        }
    }
    return out;
}

// A step on the buttons alone: both sticks ignored.
inline CecStep Buttons(uint16_t required, uint16_t ignored = 0, int16_t minTime = 0, int16_t maxTime = -1) {
    return CecStep{kDirIgnored, kDirIgnored, kDirIgnored, kDirIgnored, minTime, maxTime, required, ignored};
}

// The on-foot scheme: single buttons, a left-stick direction, a tap and a
// double tap of A, and a stick flick.
inline std::vector<CecEvent> OnFootEvents() {
    const uint16_t any = 0xFFFF;
    return {
        {"jump", {Buttons(0x0020, static_cast<uint16_t>(~0x0020))}},
        {"attack", {Buttons(0x0040, static_cast<uint16_t>(~0x0040))}},
        {"action", {Buttons(0x0080, static_cast<uint16_t>(~0x0080))}},
        {"lookback", {Buttons(0x0010, static_cast<uint16_t>(~0x0010))}},
        {"aim", {Buttons(0x0100, static_cast<uint16_t>(~0x0100))}},
        {"fire", {Buttons(0x0400, static_cast<uint16_t>(~0x0400))}},
        {"walk", {CecStep{kDirNotCenter, kDirIgnored, kDirIgnored, kDirIgnored, 0, -1, 0, any}}},
        {"run", {CecStep{kDirNPrime, kDirIgnored, 16, kDirIgnored, 0, -1, 0, any}}},
        {"tap", {Buttons(0, static_cast<uint16_t>(~0x0020)), Buttons(0x0020, static_cast<uint16_t>(~0x0020), 0, 200)}},
        {"doubletap",
         {Buttons(0x0020, static_cast<uint16_t>(~0x0020), 0, 200), Buttons(0, static_cast<uint16_t>(~0x0020), 0, 200),
          Buttons(0x0020, static_cast<uint16_t>(~0x0020), 0, 200)}},
        {"flick",
         {CecStep{kDirCenter, kDirIgnored, kDirIgnored, kDirIgnored, 0, -1, 0, any},
          CecStep{kDirNPrime, kDirIgnored, 16, kDirIgnored, 0, 150, 0, any}}},
        {"pause", {Buttons(0x1000, static_cast<uint16_t>(~0x1000))}, "Menu"},
    };
}

inline std::vector<uint8_t> OnFootConfig() { return ControllerConfigFile("onfoot", OnFootEvents(), 1, "config\\onfoot.xml"); }

// The vehicle scheme: handbrake, look back, horn and a steering range.
inline std::vector<uint8_t> VehicleConfig() {
    return ControllerConfigFile(
        "vehicle",
        {
            {"handbrake", {Buttons(0x0080, static_cast<uint16_t>(~0x0080))}},
            {"lookback", {Buttons(0x0010, static_cast<uint16_t>(~0x0010))}},
            {"horn", {Buttons(0x4000, static_cast<uint16_t>(~0x4000))}},
            {"steerleft", {CecStep{6, kDirIgnored, 8, kDirIgnored, 0, -1, 0, 0xFFFF}}},
            {"exit", {Buttons(0x0010, static_cast<uint16_t>(~0x0010), 500, -1)}},
        },
        1, "config\\vehicle.xml");
}

}  // namespace test
