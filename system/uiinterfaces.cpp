// The UI's sound, input and locale interfaces.
#include "system/uiinterfaces.h"

#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "locale/localemanager.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/lumolistener.h"

namespace {

// Carries the UI player's calls to the audio and locale managers, and feeds it pad input from the
// controller manager. The button and stick tables are shared by the whole program and hold the
// codes and enable flags. Update walks them for each port, sending events through s_pPlayerInput
// and press notices to the listener registry. QueuesPress reads the same button table for the
// input layer, so a press is held according to the flags and feedback codes that Update will use.
constexpr uint32_t kStreamReportCode = 3;
constexpr int32_t kUIStreamPriority = 10;

// The columns are logical button, UI code, feedback code and enabled flag. All entries start
// disabled, so enabling the interface alone sends nothing. A feedback code of -1 means QueuesPress
// never holds that button's press.
UIInputInterface::ButtonEntry s_buttons[UIInputInterface::NUM_BUTTONS] = {
    {0, 301, 0, 0},  {1, 300, 1, 0},   {2, 308, -1, 0},  {3, 306, 8, 0},  {4, 309, -1, 0},
    {5, 307, 9, 0},  {6, 1, 2, 0},     {7, 2, 3, 0},     {8, 14, 4, 0},   {9, 15, 5, 0},
    {10, 305, -1, 0}, {11, 303, 7, 0}, {12, 304, -1, 0}, {13, 302, 6, 0},
};
UIInputInterface::StickEntry s_sticks[UIInputInterface::NUM_STICKS] = {{0, 501, 0}, {1, 502, 0}};

void PlayerAddInput(uint32_t uiCode, uint32_t state, uint32_t source) { LumoAddInput(uiCode, state, source); }
void PlayerAddAnalog(const UIInputInterface::StickRecord& record, uint32_t source) {
    LumoAddAnalogInput(record.vertical, record.horizontal, source, record.uiCode);
}
constexpr UIInputInterface::PlayerInput kMoviePlayer = {PlayerAddInput, PlayerAddAnalog};
const UIInputInterface::PlayerInput* s_pPlayerInput = &kMoviePlayer;

// The input layer's press queue: a press that the update will post to a
// listener that wants it is held for the screens from its birth, so that no
// other reader of the tick (the debug menu reads Start) takes it first,
// whatever the order of the tick's handlers.
bool QueuesPress(uint8_t port, uint16_t mask) {
    const UIInputInterface* ui = UIInputInterface::GetSingletonPtr();
    const LumoListenerRegistry* listeners = LumoListenerRegistry::GetSingletonPtr();
    // A held press relies on Update to post it, so the answer must be false whenever Update would
    // not get that far: interface disabled, no listeners, or a port it does not visit, such as 4.
    if (ui == nullptr || !ui->IsEnabled() || listeners == nullptr || port >= UIInputInterface::NUM_PORTS) return false;
    // One shared bit with the mask is enough for a match. The sign test comes before the cast
    // because -1 would otherwise be asked about as code 4294967295.
    for (const UIInputInterface::ButtonEntry& entry : s_buttons)
        if (entry.enabled != 0 && entry.feedback >= 0 && (ControllerManager::GetButtonMask(entry.button) & mask) != 0 &&
            listeners->Wants(port, static_cast<uint32_t>(entry.feedback)))
            return true;
    return false;
}

}  // namespace

// ---- sound ----

bool UISoundInterface::PlaySound(const char* sound) { return Audio_PlaySound(sound, ASoundPlayParams{}) != 0; }

uint32_t UISoundInterface::PlayStream(const char* path, uint8_t flag, float value) {
    StreamOpts opts;
    opts.loop = flag;
    opts.volume = value;
    opts.priority = kUIStreamPriority;
    uint32_t hStream = 0;
    if (!Audio_PlayStream(&hStream, path, &opts)) {
        // A null path is swapped for an empty string because %s needs a real one.
        ReportPrintf(kStreamReportCode, "Can't play stream %s from the User Interface.\n",
                     path != nullptr ? path : "");
        return 0;
    }
    return hStream;
}

// ---- input ----

UIInputInterface::UIInputInterface() {
    // The kind and code are set once here; Update later overwrites only the two axis values.
    for (uint32_t i = 0; i < NUM_STICKS; ++i) m_sticks[i] = StickRecord{0.0f, 0.0f, STICK_KIND, s_sticks[i].uiCode};
    // The hook goes in only if the device manager already exists, and nothing in this class tries
    // again later, so create that manager first.
    if (InputDeviceManager* devices = InputDeviceManager::GetSingletonPtr()) devices->SetPressQueue(QueuesPress);
}

UIInputInterface::~UIInputInterface() {
    InputDeviceManager* devices = InputDeviceManager::GetSingletonPtr();
    // The hook is removed only while it is still this one; a function that someone else installed
    // since stays in place.
    if (devices != nullptr && devices->GetPressQueue() == QueuesPress) devices->SetPressQueue(nullptr);
}

void UIInputInterface::Update() {
    if (m_enabled == 0) return;
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    if (controllers == nullptr) return;
    LumoListenerRegistry* listeners = LumoListenerRegistry::GetSingletonPtr();
    const InputDeviceManager* devices = InputDeviceManager::GetSingletonPtr();
    for (uint32_t port = 0; port < NUM_PORTS; ++port) {
        const uint32_t source = port + FIRST_SOURCE;
        const auto pad = static_cast<uint8_t>(port);
        for (const ButtonEntry& entry : s_buttons) {
            if (entry.enabled == 0) continue;
            if (controllers->IsButtonJustPressed(pad, entry.button)) {
                s_pPlayerInput->addInput(entry.uiCode, STATE_PRESS, source);
                // The press's number goes with the pair: a screen takes it,
                // and the queue gives it back once delivered.
                const uint32_t press =
                    devices != nullptr ? devices->GetPress(pad, ControllerManager::GetButtonMask(entry.button)) : 0;
                // Entries with feedback -1 are posted too, arriving as 4294967295. The press
                // number is 0 when there is no device manager.
                if (listeners != nullptr) listeners->PostInput(port, static_cast<uint32_t>(entry.feedback), press);
            }
            if (controllers->IsButtonJustReleased(pad, entry.button))
                s_pPlayerInput->addInput(entry.uiCode, STATE_RELEASE, source);
        }
        for (uint32_t i = 0; i < NUM_STICKS; ++i) {
            const StickEntry& entry = s_sticks[i];
            // An inactive stick sends nothing at all, not even a centred position.
            if (entry.enabled == 0 || !controllers->IsStickActive(pad, entry.stick)) continue;
            float horizontal = 0.0f;
            float vertical = 0.0f;
            controllers->GetStickPosition(pad, entry.stick, horizontal, vertical);
            // There is one record per stick, not per port, so it holds the position of the last
            // active port and is good only for the call that follows.
            m_sticks[i].vertical = vertical;
            m_sticks[i].horizontal = horizontal;
            s_pPlayerInput->addAnalog(m_sticks[i], source);
            // Either stick presses the left stick's code.
            s_pPlayerInput->addInput(STICK_CODE, STATE_PRESS, source);
        }
    }
}

const UIInputInterface::ButtonEntry* UIInputInterface::GetButtonEntry(uint32_t index) {
    return index < NUM_BUTTONS ? &s_buttons[index] : nullptr;
}

const UIInputInterface::StickEntry* UIInputInterface::GetStickEntry(uint32_t index) {
    return index < NUM_STICKS ? &s_sticks[index] : nullptr;
}

// The pointer is kept rather than the struct copied, so the caller's struct must stay alive until
// another call replaces it.
void UIInputInterface::SetPlayerInput(const PlayerInput* pInput) {
    s_pPlayerInput = pInput != nullptr ? pInput : &kMoviePlayer;
}

// The flags sit in a static table, so they outlast the interface object, and Enable and Disable
// leave them as they are.
void UIInputInterface::SetAllButtons(uint8_t enabled) {
    for (ButtonEntry& entry : s_buttons) entry.enabled = enabled;
}

void UIInputInterface::SetButton(uint32_t uiCode, uint8_t enabled) {
    for (ButtonEntry& entry : s_buttons) {
        if (entry.uiCode == uiCode) {
            entry.enabled = enabled;
            return;
        }
    }
}

void UIInputInterface::SetAllSticks(uint8_t enabled) {
    for (StickEntry& entry : s_sticks) entry.enabled = enabled;
}

void UIInputInterface::SetStick(uint32_t uiCode, uint8_t enabled) {
    for (StickEntry& entry : s_sticks)
        if (entry.uiCode == uiCode) entry.enabled = enabled;
}

// ---- locale ----

const char* UILocaleInterface::GetStringByName(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    const LocaleManager* locale = LocaleManager::GetSingletonPtr();
    // The lookup goes by hash alone; the name itself is not compared here.
    return locale != nullptr ? locale->GetStringFromKey(CommonHash(name)) : nullptr;
}

const char* UILocaleInterface::GetString(uint16_t id) {
    const LocaleManager* locale = LocaleManager::GetSingletonPtr();
    return locale != nullptr ? locale->GetString(id) : nullptr;
}

int32_t UILocaleInterface::GetLanguage() {
    const LocaleManager* locale = LocaleManager::GetSingletonPtr();
    // 0 is also a language that SetLanguage accepts, so a caller cannot tell it from a missing
    // manager.
    return locale != nullptr ? locale->GetLanguage() : 0;
}

void UILocaleInterface::SetLanguage(int32_t langID) {
    // The empty second argument is the return value of a void function.
    ZU_CHECK(langID >= 0, );
    if (LocaleManager* locale = LocaleManager::GetSingletonPtr()) locale->SetLanguage(langID);
}

char* UILocaleInterface::ConvertString(const uint16_t* text, Zu::Allocator::IAllocator* allocator) {
    if (text == nullptr || text[0] == 0 || allocator == nullptr) return nullptr;
    uint64_t length = 0;
    while (text[length] != 0) ++length;
    // The terminator is copied too.
    ZU_CHECK(length < UINT32_MAX, nullptr);
    // The check above keeps length + 1 within 32 bits; a length of UINT32_MAX would wrap to a
    // request for 0 bytes. A two-character text asks for 3.
    auto* out = static_cast<char*>(allocator->Alloc(static_cast<uint32_t>(length + 1), nullptr));
    if (out == nullptr) return nullptr;
    // Only the low byte survives, so 0x0041 and 0x0141 both come out as 0x41. The bound is
    // inclusive so that the terminator is written.
    for (uint64_t i = 0; i <= length; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}
