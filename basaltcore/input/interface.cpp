/*
 * Builds and runs the program's single input interface. CreateInterface installs the allocator,
 * then constructs an XboxInterface, whose base part makes the event queue before any pad exists to
 * post into it. From then on Update empties the queue and lets the devices refill it through
 * PostEvent, and GetEvent hands the events out. The last Release destroys the object and only then
 * lets the allocator go.
 */
#include "basaltcore/input/interface.h"

#include <new>

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/input/effect.h"
#include "basaltcore/input/inputalloc.h"
#include "basaltcore/input/inputprint.h"
#include "basaltcore/input/xboxpad.h"
#include "platform/input/pads.h"

namespace BasaltInput {

namespace {
// The one interface of the program.
InterfaceImp* g_interface = nullptr;
}  // namespace

// The destructor is virtual, so size is that of the object's real class even when it is deleted
// through an Interface pointer, and matches what CreateInterface asked for.
void Interface::operator delete(void* block, std::size_t size) {
    iFree(block, static_cast<uint32_t>(size));
}

// ---------------------------------------------------------------- InterfaceImp

InterfaceImp::InterfaceImp(const ConfigOptions* options)
    : m_options(), m_refCount(1), m_driver(), m_pEventQueue(nullptr) {
    // Null options give the defaults, whose null callback is then reported too. Neither report
    // ends the construction by itself.
    const ConfigOptions given = options != nullptr ? *options : ConfigOptions{};
    if (given.mpEnumDevicesCallback == nullptr)
        BASALT_abortmessage(
            "Error: null mpEnumDevicesCallback specified in BasaltInput::ConfigOptions!\n");
    if (given.mEventQueueSize == 0)
        BASALT_abortmessage("Error: invalid mEventQueueSize specified in BasaltInput::ConfigOptions!\n");
    m_options = given;

    void* block = iAlloc(sizeof(EventQueue), "InputEventQueue");
    if (block != nullptr) m_pEventQueue = ::new (block) EventQueue(m_options.mEventQueueSize);
}

InterfaceImp::~InterfaceImp() {
    if (m_refCount != 0)
        BASALT_abortmessage(
            "Error in InterfaceImp destructor: refcount not zero! Make sure you call Release "
            "first.\n");
    // Deleted without Release: it must not stay the one interface.
    if (g_interface == this) g_interface = nullptr;
    delete m_pEventQueue;
    m_pEventQueue = nullptr;
    // Each device takes itself out of the list as it goes.
    while (m_driver.GetDeviceCount() != 0) delete m_driver.GetDevice(m_driver.GetDeviceCount() - 1);
}

uint32_t InterfaceImp::AddRef() { return ++m_refCount; }

uint32_t InterfaceImp::Release() {
    if (m_refCount == 0) return 0;
    if (--m_refCount != 0) return m_refCount;
    if (g_interface == this) g_interface = nullptr;
    // The count is already 0 here, so the destructor does not complain. This object's own block
    // goes back through iFree, which needs the allocator, so the allocator is released afterwards;
    // no member may be touched past this point.
    delete this;
    iReleaseAllocator();
    return 0;
}

int32_t InterfaceImp::Update() {
    // Flushing after the devices had run would throw away the events they just posted.
    if (m_pEventQueue != nullptr) m_pEventQueue->Flush();
    for (uint32_t i = 0; i < m_driver.GetDeviceCount(); ++i) m_driver.GetDevice(i)->Update();
    return 0;
}

const Event* InterfaceImp::GetEvent() {
    return m_pEventQueue != nullptr ? m_pEventQueue->GetEvent() : nullptr;
}

int32_t InterfaceImp::PostEvent(const Event& event) {
    return m_pEventQueue != nullptr ? m_pEventQueue->AddEvent(event) : 1;
}

// ---------------------------------------------------------------- XboxInterface

XboxInterface::XboxInterface(const ConfigOptions* options)
    : InterfaceImp(options), m_gamepadMask(0), m_pEffects(nullptr), m_effectCount(0) {
    platform::input::InitDevices();
    m_gamepadMask = platform::input::GetGamepadMask();

    if (m_options.mNumEffects != 0) {
        m_pEffects = iNewArray<XboxEffect>(m_options.mNumEffects, "InputEffect");
        // The count stays 0 when the array could not be made, so FindFreeEffect and GetEffectAt
        // answer null instead of indexing a null array.
        if (m_pEffects != nullptr) m_effectCount = m_options.mNumEffects;
    }

    // Only one pad follows the insertions and removals. It goes to the first
    // pad that is kept: were it given to a pad the callback then refused, the
    // mask would never change again.
    bool pollerKept = false;
    for (uint32_t port = 0; port < platform::input::kPortCount; ++port) {
        void* block = iAlloc(sizeof(XboxPad), "InputDevice");
        if (block == nullptr) continue;
        // With port 0 refused and ports 1 and 2 kept, pads 0 and 1 are made to poll and pad 2 is
        // not.
        XboxPad* pad = ::new (block) XboxPad(this, port, !pollerKept);
        if (!m_driver.Contains(pad)) {  // the device list refused it
            delete pad;
            continue;
        }
        // Without a callback there is nobody to refuse a pad: every pad is kept.
        EnumDevicesCallback callback = m_options.mpEnumDevicesCallback;
        if (callback != nullptr && callback(pad, m_options.mUserData, this) == 0) {
            delete pad;
            continue;
        }
        if (pad->PollsDeviceChanges()) pollerKept = true;
    }
}

XboxInterface::~XboxInterface() {
    // Stopped while the pads still hold their ports open.
    for (uint32_t i = 0; i < m_effectCount; ++i) {
        if (m_pEffects[i].GetStatus() != 0) m_pEffects[i].Stop();
    }
    iDeleteArray(m_pEffects);
    m_pEffects = nullptr;
    m_effectCount = 0;
}

XboxEffect* XboxInterface::FindFreeEffect() {
    for (uint32_t i = 0; i < m_effectCount; ++i) {
        if (!m_pEffects[i].IsInUse()) return &m_pEffects[i];
    }
    return nullptr;
}

XboxEffect* XboxInterface::GetEffectAt(uint32_t index) const {
    return index < m_effectCount ? &m_pEffects[index] : nullptr;
}

// ---------------------------------------------------------------- creation

Interface* CreateInterface(const ConfigOptions* options) {
    if (g_interface != nullptr) {
        PRINT_printf(kInputPrintChannel,
                     "Warning: Interface object has already been created! \nOnly one Interface "
                     "object is allowed per application!\n");
        // No reference is added for this caller, so a second user that will call Release has to
        // call AddRef itself.
        return g_interface;
    }
    // SetAllocator refuses null and leaves an earlier allocator in place; with none at all, iAlloc
    // answers null and no interface is made.
    SetAllocator(options != nullptr ? options->mpAllocator : nullptr);
    void* block = iAlloc(sizeof(XboxInterface), "BasaltInput::XboxInterface");
    if (block == nullptr) return nullptr;
    XboxInterface* created = ::new (block) XboxInterface(options);
    // Set only after construction, so the enumeration callback must use the interface passed to it
    // rather than call CreateInterface.
    g_interface = created;
    return created;
}

}  // namespace BasaltInput
