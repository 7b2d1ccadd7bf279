// Configuration stacks, buttons, sticks and event queries of the four ports.
#include "framework/modules/controllermanager/controllermanager.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/mainloop/mainloop.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/controllermanager/controllereditor.h"
#endif

namespace {

// Answers button, stick and event queries for four ports and keeps the configuration stacks that
// decide which events a port has. On each tick Update reads the pads, refreshes the stick tables,
// then records history and evaluates events for ports with a stack. Registering makes a
// configuration findable by name hash, pushing makes it live, and event queries read two bit masks
// in which bit i means event i of the top configuration. Old bits must therefore not be read
// against a new top. Group ids count the ports that pass and leave the verdict to
// EvaluateSpecialController.
enum : uint32_t { kReportWarningSim = 0x20001 };
// These are the bits of logical buttons 3 and 5 in the table below.
enum : uint16_t { kTriggerMask = 0x0500 };

// Logical buttons 0-15: masks over the joypad button word.
constexpr uint16_t kLogicalButtons[16] = {
    0x1000, 0x2000, 0x0200, 0x0100, 0x0800, 0x0400, 0x0004, 0x0008,
    0x0001, 0x0002, 0x0040, 0x0080, 0x0010, 0x0020, 0x4000, 0x8000,
};

InputDeviceManager* Devices() { return InputDeviceManager::GetSingletonPtr(); }

}  // namespace

ControllerManager::ControllerManager(Zu::Allocator::IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(pAllocator);
    // The map's nodes come from this allocator, so the manager holds a reference while the map
    // lives. Without an allocator there is no map, and registering, unregistering and pushing
    // return false.
    if (m_pAllocator != nullptr) {
        m_pAllocator->AddRef();
        m_ConfigMap = std::make_unique<ConfigMap>(std::less<uint32_t>(), ConfigMap::allocator_type(m_pAllocator));
    }
    ZU_ASSERT(m_ConfigMap);
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgPausedTick, nullptr, EVENT_PRIORITY_DEFAULT);
    for (uint8_t p = 0; p < kNumPorts; ++p) ResetControllerInfo(p);
    if (InputDeviceManager* input = Devices())
        input->SetAnalogRepress(static_cast<uint8_t>(m_settings.triggerHysteresis), kTriggerMask);
}

ControllerManager::~ControllerManager() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    for (uint8_t p = 0; p < kNumPorts; ++p) {
        ResetControllerInfo(p);
        m_CMI[p].eventMask.reset();
        m_CMI[p].lastFrameEventMask.reset();
    }
    // The map's nodes go back to the allocator before its reference does.
    m_ConfigMap.reset();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void ControllerManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick) || msg.Id == GetMsgId(iMsgPausedTick)) Update();
}

void ControllerManager::Update() {
    InputDeviceManager* input = Devices();
    for (uint8_t p = 0; p < kNumPorts; ++p) {
        const JoypadRecord* joypad = input != nullptr ? input->GetJoypad(p) : nullptr;
        // Done before the stack test, because magnitude and angle queries also serve a port
        // without a configuration.
        if (joypad != nullptr) UpdateStickTables(p, *joypad);
        if (m_CMI[p].stack.empty()) continue;
        if (joypad == nullptr) {
            ReportPrintf(kReportWarningSim, "Controller #%d isn't found! Resetting Controller info for this controller.\n", p);
            // Leaves a neutral history: sticks centred, no buttons, 0 ms. EvaluateEvents still
            // runs on it below, so events that were on go off unless they match that neutral
            // state.
            ResetControllerInfo(p);
        } else {
            RecordPadState(*joypad, p);
        }
        EvaluateEvents(p);
    }
}

void ControllerManager::UpdateStickTables(uint8_t port, const JoypadRecord& joypad) {
    const float xs[2] = {joypad.leftX, joypad.rightX};
    const float ys[2] = {joypad.leftY, joypad.rightY};
    for (uint32_t s = 0; s < kCtrlNumberSticks; ++s) {
        // The dead zone applies to the length here, not to each axis as in GetStickPosition. With
        // the default 0.29, x = 0.25 and y = 0.25 give about 0.354 and count as deflected, while
        // GetStickPosition returns 0 for both.
        const float magnitude = std::sqrt(xs[s] * xs[s] + ys[s] * ys[s]);
        if (magnitude >= m_settings.deadZone) {
            // Radians from up, growing to the left: up (0, -1) gives 0, left (-1, 0) gives pi/2
            // and right gives -pi/2. Inside the dead zone only the magnitude is zeroed, and the
            // angle keeps its last value.
            m_stickAngles[port][s] = std::atan2(-xs[s], -ys[s]);
            m_stickMagnitudes[port][s] = magnitude;
        } else {
            m_stickMagnitudes[port][s] = 0.0f;
        }
    }
}

// ---------------------------------------------------------------- configurations

bool ControllerManager::RegisterConfig(ControllerEventConfig* pConfig) {
    if (pConfig == nullptr || !m_ConfigMap) return false;
    // The key is the name hash, so a second configuration with an equal hash is refused. The map
    // stores a bare pointer and takes no reference, so the configuration must be unregistered
    // before it is freed.
    if (m_ConfigMap->count(pConfig->GetNameHash()) != 0) {
        ReportError("This controller configuration is already registered '%s'\n", pConfig->GetName());
        return false;
    }
    m_ConfigMap->emplace(pConfig->GetNameHash(), pConfig);
    return true;
}

bool ControllerManager::UnregisterConfig(ControllerEventConfig* pConfig) {
    if (pConfig == nullptr || !m_ConfigMap) return false;
    // Searches by the present hash, so the name must not change between registering and
    // unregistering.
    auto found = m_ConfigMap->find(pConfig->GetNameHash());
    if (found == m_ConfigMap->end() || found->second != pConfig) {
        ReportError("This controller configuration does NOT exist '%s'\n", pConfig->GetName());
        return false;
    }
    // A count above 0 is reported, but the entry is erased all the same. The stacks hold their own
    // pointers, so RemoveFromStacks has to run before the object is freed.
    ZU_ASSERT_MSG(pConfig->GetReferenceCount() == 0,
                  "ERROR: Attempting to unload controller config resource that is linked to a controller.");
    m_ConfigMap->erase(found);
    return true;
}

void ControllerManager::RemoveFromStacks(ControllerEventConfig* pConfig) {
    // Each push adds one reference, so the loop can stop once the count is 0. One configuration
    // may stand in a stack several times, and each occurrence gives back its own reference.
    for (uint8_t p = 0; p < kNumPorts && pConfig->GetReferenceCount() > 0; ++p) {
        std::deque<ControllerEventConfig*>& stack = m_CMI[p].stack;
        bool changed = false;
        for (auto it = stack.begin(); it != stack.end();) {
            if (*it != pConfig) {
                ++it;
                continue;
            }
            pConfig->ReleaseReference();
            it = stack.erase(it);
            changed = true;
        }
        if (!changed) continue;
        ResetControllerInfo(p);
        if (m_CMI[p].eventMask) m_CMI[p].eventMask->ClearAll();
        if (m_CMI[p].lastFrameEventMask) m_CMI[p].lastFrameEventMask->ClearAll();
        TellEditor(p);
    }
}

const char* ControllerManager::FindEventConfig(const Guid& resourceId) const {
    const char* type = nullptr;
    void* object = CResourceManager::Find(&resourceId, &type, nullptr, nullptr);
    // The pointer comes back untyped, so the type must match before the cast. The returned name
    // lives inside the configuration and is gone when that is freed.
    if (object == nullptr || type == nullptr || CommonHash(type) != CommonHash("CEC")) return nullptr;
    return static_cast<ControllerEventConfig*>(object)->GetName();
}

bool ControllerManager::PushEventConfig(uint8_t port, const char* name) {
    if (name == nullptr || port >= kNumPorts || !m_ConfigMap) return false;
    auto found = m_ConfigMap->find(CommonHash(name));
    if (found == m_ConfigMap->end()) return false;
    ControllerEventConfig* pEventConfig = found->second;
    ZU_CHECK(pEventConfig, false);
    pEventConfig->AddReference();
    // Drops the recorded input, so that steps made under the previous configuration cannot
    // complete an event of the new one. It also turns stick debounce off, so SetStickDebounce has
    // to come after a push.
    ResetControllerInfo(port);
    ControllerInfo& info = m_CMI[port];
    info.stack.push_back(pEventConfig);
    const uint32_t count = pEventConfig->GetEventConfigSize();
    // Both masks are created together with the same count, because EvaluateEvents hands the
    // contents of one to the other.
    if (!info.eventMask || count >= info.eventMask->GetSize()) {
        info.eventMask = std::make_unique<Bitmask>(count);
        info.lastFrameEventMask = std::make_unique<Bitmask>(count);
    } else {
        info.eventMask->ClearAll();
        info.lastFrameEventMask->ClearAll();
    }
    TellEditor(port);
    return true;
}

bool ControllerManager::PopEventConfig(uint8_t port, const char* name) {
    if (port >= kNumPorts) return false;
    ControllerInfo& info = m_CMI[port];
    if (info.stack.empty()) return false;
    std::deque<ControllerEventConfig*> above;
    // A null name means the top. Otherwise the entries above the nearest match are set aside and
    // put back from the rear, which keeps their order: with A B C from bottom to top, popping A
    // sets aside C then B, removes A and leaves B C.
    if (name != nullptr && std::strcmp(name, info.stack.back()->GetName()) != 0) {
        while (!info.stack.empty() && std::strcmp(name, info.stack.back()->GetName()) != 0) {
            above.push_back(info.stack.back());
            info.stack.pop_back();
        }
        if (info.stack.empty()) {
            // No entry has that name: the stack is rebuilt as it was, and references, history and
            // masks stay unchanged.
            while (!above.empty()) {
                info.stack.push_back(above.back());
                above.pop_back();
            }
            ReportError("Error: Attempting to remove config %s that is not at the top of the config stack.\n", name);
            return false;
        }
    }
    info.stack.back()->ReleaseReference();
    info.stack.pop_back();
    while (!above.empty()) {
        info.stack.push_back(above.back());
        above.pop_back();
    }
    ResetControllerInfo(port);
    // An emptied stack may leave old bits in the masks. CheckEventActivity returns before it reads
    // them, and the next push clears or replaces them.
    if (!info.stack.empty()) {
        ZU_ASSERT_MSG(info.stack.back(), "pEventConfig");
        // A push makes the masks at least as large as any configuration
        // pushed since, so clearing them is enough.
        if (info.eventMask) info.eventMask->ClearAll();
        if (info.lastFrameEventMask) info.lastFrameEventMask->ClearAll();
    }
    TellEditor(port);
    return true;
}

bool ControllerManager::HasEventConfig(uint8_t port) const { return port < kNumPorts && !m_CMI[port].stack.empty(); }

ControllerEventConfig* ControllerManager::GetTopConfig(uint8_t port) const {
    return HasEventConfig(port) ? m_CMI[port].stack.back() : nullptr;
}

void ControllerManager::TellEditor(uint8_t port) {
#if !defined(HALDEN_FINAL)
    // The editor follows port 0 alone and is given null when that stack is empty.
    if (port != 0) return;
    if (ControllerEditor* editor = ControllerEditor::GetSingletonPtr()) editor->SetConfig(GetTopConfig(0));
#else
    (void)port;
#endif
}

// ---------------------------------------------------------------- controller ids

bool ControllerManager::EvaluateSpecialController(uint8_t controllerId, uint32_t count) {
    // Turns the number of passing ports into the answer for a group id. With three ports passing,
    // kCtrlAny is true while kCtrlAll and kCtrlTwo are false.
    switch (controllerId) {
        case kCtrlAll: return count == kNumPorts;
        case kCtrlAny: return count > 0;
        case kCtrlTwo: return count == 2;
        default:
            ReportError("ControllerManager - Invalid special controller case: %d is being tested on!\n", controllerId);
            return false;
    }
}

// ---------------------------------------------------------------- events

bool ControllerManager::IsEventHappening(uint8_t controllerId, uint32_t eventHash) {
    ZU_ASSERT_MSG(eventHash > 0, "ControllerManager::IsEventHappening - Invalid event hash!");
    return CheckEventActivityAll(controllerId, eventHash, kEventType_Happening);
}

bool ControllerManager::IsEventJustTriggered(uint8_t controllerId, uint32_t eventHash) {
    ZU_ASSERT_MSG(eventHash > 0, "ControllerManager::IsEventJustTriggered - Invalid event hash!");
    return CheckEventActivityAll(controllerId, eventHash, kEventType_JustTriggered);
}

bool ControllerManager::CheckEventActivityAll(uint8_t controllerId, uint32_t eventHash, uint32_t type) {
    if (controllerId < kNumPorts) return CheckEventActivity(controllerId, eventHash, type);
    uint32_t count = 0;
    // Asks all ports without stopping early, because kCtrlTwo needs the exact count. A port
    // without a configuration counts as not passing.
    for (uint8_t p = 0; p < kNumPorts; ++p) count += CheckEventActivity(p, eventHash, type) ? 1 : 0;
    return EvaluateSpecialController(controllerId, count);
}

bool ControllerManager::CheckEventActivity(uint8_t port, uint32_t eventHash, uint32_t type) {
    ZU_ASSERT_MSG(type < static_cast<uint32_t>(kEventType_Max),
                  "CheckEventActivity - Error: Invalid type: %d. Unable to test event.", static_cast<int>(type));
    if (type >= static_cast<uint32_t>(kEventType_Max) || port >= kNumPorts) return false;
    ControllerInfo& info = m_CMI[port];
    if (info.stack.empty()) {
        ZU_WARNING(false, "ControllerManager - WARNING: Player/Entity has no controller configuration defined!");
        return false;
    }
    ZU_ASSERT_MSG(info.eventMask, "m_CMI[ctrlID].eventMask");
    if (!info.eventMask || !info.lastFrameEventMask) return false;
    const ControllerEventConfig* config = info.stack.back();
    for (uint16_t i = 0; i < config->GetEventConfigSize(); ++i) {
        // Descriptions with the same name hash act as alternatives, so the search goes on after
        // one that fails. Just triggered is decided for each description: a newly set bit is
        // enough, even if another of that name was already set last frame.
        if (config->GetEventDesc(i)->m_NameHash != eventHash) continue;
        const bool now = info.eventMask->IsSet(i);
        if (type == kEventType_Happening ? now : now && !info.lastFrameEventMask->IsSet(i)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- buttons

uint16_t ControllerManager::GetButtonMask(int32_t button) {
    // No table entry is 0, so 0 can stand for an invalid button.
    return button >= 0 && button < 16 ? kLogicalButtons[button] : 0;
}

bool ControllerManager::TestButton(uint8_t controllerId, int32_t button, uint8_t mode) {
    const uint16_t mask = GetButtonMask(button);
    if (mask == 0) {
        ZU_ASSERT_MSG(mask != 0, "ControllerManager - Error: Invalid button %d being tested on.", button);
        return false;
    }
    InputDeviceManager* input = Devices();
    if (input == nullptr) return false;
    if (controllerId < kNumPorts) return input->TestButton(controllerId, mask, mode);
    uint32_t count = 0;
    for (uint8_t p = 0; p < kNumPorts; ++p) count += input->TestButton(p, mask, mode) ? 1 : 0;
    return EvaluateSpecialController(controllerId, count);
}

// ---------------------------------------------------------------- sticks

void ControllerManager::GetStickPosition(uint8_t port, int32_t stick, float& x, float& y) {
    // On a bad stick or a missing pad, x and y keep the caller's values, so they need to be
    // initialised beforehand. The position is read from the pad record itself, not from the tables
    // Update fills.
    ZU_CHECK(stick >= 0 && stick < static_cast<int32_t>(kCtrlNumberSticks), );
    InputDeviceManager* input = Devices();
    const JoypadRecord* pInfo = input != nullptr ? input->GetJoypad(port) : nullptr;
    ZU_CHECK(pInfo, );
    const float rawX = stick == 0 ? pInfo->leftX : pInfo->rightX;
    const float rawY = stick == 0 ? pInfo->leftY : pInfo->rightY;
    x = std::fabs(rawX) < m_settings.deadZone ? 0.0f : rawX;
    y = std::fabs(rawY) < m_settings.deadZone ? 0.0f : rawY;
}

float ControllerManager::GetStickMagnitude(uint8_t port, int32_t stick) const {
    if (port >= kNumPorts || stick < 0 || stick >= static_cast<int32_t>(kCtrlNumberSticks)) return 0.0f;
    return m_stickMagnitudes[port][stick];
}

float ControllerManager::GetStickAngle(uint8_t port, int32_t stick) const {
    if (port >= kNumPorts || stick < 0 || stick >= static_cast<int32_t>(kCtrlNumberSticks)) return 0.0f;
    return m_stickAngles[port][stick];
}

bool ControllerManager::TestStickActivityByType(uint8_t port, int32_t stick, uint8_t method) {
    ZU_ASSERT_MSG(method < STICK_ACTIVITY_MAX, "TestStickActivityByType: Error - Invalid stick test method.");
    if (port >= kNumPorts || stick < 0 || stick >= static_cast<int32_t>(kCtrlNumberSticks)) return false;
    // The table holds 0 or at least the dead zone. A length of exactly the dead zone is stored but
    // still counts as idle, since active needs more than that.
    const float magnitude = m_stickMagnitudes[port][stick];
    if (method == STICK_ACTIVITY_IDLE) return magnitude <= m_settings.deadZone;
    if (method == STICK_ACTIVITY_ACTIVE) return magnitude > m_settings.deadZone;
    return false;
}

bool ControllerManager::TestStickActivity(uint8_t controllerId, int32_t stick, uint8_t method) {
    if (controllerId < kNumPorts) return TestStickActivityByType(controllerId, stick, method);
    uint32_t count = 0;
    for (uint8_t p = 0; p < kNumPorts; ++p) count += TestStickActivityByType(p, stick, method) ? 1 : 0;
    return EvaluateSpecialController(controllerId, count);
}
