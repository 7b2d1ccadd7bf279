// The recording graphics device: every call logged, then run by the
// software device.
#include "tests/support/gfx/recordingdevice.h"

namespace test {

using namespace platform::gfx;

// The base class is complete before the body runs, so the object can register itself both as the
// back end that receives draws and as the installed device.
RecordingDevice::RecordingDevice(uint32_t arenaBytes) : SoftDevice(arenaBytes) {
    SetBackEnd(this);
    m_previous = Install(this);
}

RecordingDevice::~RecordingDevice() { Install(m_previous); }

// The call qualified with SoftDevice runs the base version; an unqualified one would call this
// override again without end. Logging comes first, so a call that then fails is still in the log.
#define TEST_DEFINE_RECORDED_CALL(Result, Name, Parameters, Arguments) \
    Result RecordingDevice::Name Parameters {                            \
        Logger(#Name) Arguments;                                         \
        return SoftDevice::Name Arguments;                               \
    }
TEST_RECORDED_GFX_CALLS(TEST_DEFINE_RECORDED_CALL)
#undef TEST_DEFINE_RECORDED_CALL

std::vector<std::string> RecordingDevice::Calls(const std::string& name) const {
    std::vector<std::string> calls;
    // The added "(" makes the whole name match: asking for D3DDevice_SetTexture leaves out
    // D3DDevice_SetTextureStageState.
    for (const std::string& line : log)
        if (line.compare(0, name.size() + 1, name + "(") == 0) calls.push_back(line);
    return calls;
}

uint32_t* RecordingDevice::D3DDevice_BeginPush(uint32_t count) {
    Log("D3DDevice_BeginPush", count);
    uint32_t* start = SoftDevice::D3DDevice_BeginPush(count);
    if (start != nullptr) {
        m_pushStart = start;
        pushReserved.push_back(count);
    }
    return start;
}

HRESULT RecordingDevice::D3DDevice_EndPush(uint32_t* end) {
    Log("D3DDevice_EndPush", end);
    // The words are copied before the base class ends the run.
    if (m_pushStart != nullptr && end >= m_pushStart && end <= m_pushStart + pushReserved.back())
        pushes.emplace_back(m_pushStart, end);
    m_pushStart = nullptr;
    return SoftDevice::D3DDevice_EndPush(end);
}

}  // namespace test
