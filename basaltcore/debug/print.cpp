/*
 * Routes formatted text from numbered channels to the output devices, using two static tables, one
 * for channels and one for devices. A print call checks that the module is initialised, the
 * channel in range and its enabled byte set, then formats into a stack buffer, and iSend hands the
 * text to every enabled device that has a function. PRINT_init must run before the other entry
 * points; until then they complain to the debugger and return without effect. Range errors go
 * through the abort path, whose default handler prints back through this module.
 */
#include "basaltcore/debug/print.h"

#include <cstdio>

#include "basaltcore/debug/abort.h"
#include "platform/debugmon/debugmon.h"

namespace {

struct PrintChannel {
    const char* name;
    uint8_t enabled;
    uint8_t family;  // one of the runtime's own channels, switched together through channel 1
};

// The function and the enabled byte are independent: iSend needs both, while PRINT_todevice needs
// only the function.
struct PrintDevice {
    const char* name;
    PRINT_DEVICEFUNC function;
    uint8_t enabled;
};

void iDebuggerDevice(int32_t /*channel*/, const char* text) {
    platform::debugmon::OutputString(text);
}

// Only the first 15 channels are listed; the rest start as zeros, with no name and family 0.
// Nothing later sets a family to 1, so these 15 are the whole group that channel 1 switches.
PrintChannel g_channels[PRINT_MAX_CHANNELS] = {
    {"print_ch_all", 0, 1},      {"print_ch_basalt", 0, 1},   {"print_ch_alert", 0, 1},
    {"print_ch_debug", 0, 1},    {"print_ch_std", 0, 1},      {"print_ch_system", 0, 1},
    {"print_ch_codec", 0, 1},    {"print_ch_math", 0, 1},     {"print_ch_memory", 0, 1},
    {"print_ch_file", 0, 1},     {"print_ch_stream", 0, 1},   {"print_ch_input", 0, 1},
    {"print_ch_zuglcore", 0, 1}, {"print_ch_zuglanim", 0, 1}, {"print_ch_zuglrend", 0, 1},
};

PrintDevice g_devices[PRINT_MAX_DEVICES] = {
    {nullptr, nullptr, 0},
    {"print_dev_debugger", &iDebuggerDevice, 0},
};

bool g_initialised = false;

// Every entry point but PRINT_init needs the tables prepared.
bool iCheckInit() {
    if (g_initialised) return true;
    // Written straight to the debugger, not through BASALT_abortmessage: the default abort handler
    // prints through this module and would land here again, without end.
    platform::debugmon::OutputString("Call PRINT_init first.\n");
    BASALT_break();
    return false;
}

bool iPrintChannelInRange(int32_t channel) {
    if (channel >= 0 && channel < PRINT_MAX_CHANNELS) return true;
    // The report may come back in as a print on the alert channel, but that number is in range, so
    // the check passes the second time.
    BASALT_RUNTIME_ERROR("channel out of range.\n");
    return false;
}

bool iChannelInRange(int32_t channel) {
    if (channel >= 0 && channel < PRINT_MAX_CHANNELS) return true;
    BASALT_RUNTIME_ERROR("channel out of range\n");
    return false;
}

bool iDeviceInRange(int32_t device) {
    if (device >= 0 && device < PRINT_MAX_DEVICES) return true;
    BASALT_RUNTIME_ERROR("device out of range\n");
    return false;
}

void iSetChannelEnable(int32_t channel, int32_t on) {
    if (channel < 0 || channel >= PRINT_MAX_CHANNELS) {
        BASALT_RUNTIME_ERROR("channdel out of range\n");
        return;
    }
    g_channels[channel].enabled = on ? 1 : 0;
}

void iSetDeviceEnable(int32_t device, int32_t on) {
    // The index is not checked here, so callers must pass a valid device. A slot without a
    // function keeps its byte unchanged, even when asked to switch off.
    if (g_devices[device].function != nullptr) g_devices[device].enabled = on ? 1 : 0;
}

// For prints, the text lives in the caller's stack buffer, so a device must copy whatever it needs
// after it returns.
void iSend(int32_t channel, const char* text) {
    for (const PrintDevice& device : g_devices) {
        if (device.enabled && device.function != nullptr) device.function(channel, text);
    }
}

}  // namespace

void PRINT_init() {
    if (g_initialised) return;
    g_initialised = true;
    // Everything is switched off first and the two defaults are switched on last. After
    // PRINT_restore and a new PRINT_init, a device installed in slot 3 is therefore still there
    // but silent until it is enabled again.
    for (PrintDevice& device : g_devices) device.enabled = 0;
    for (PrintChannel& channel : g_channels) channel.enabled = 0;
    for (int32_t i = PRINT_KEPT_DEVICES; i < PRINT_MAX_DEVICES; ++i) {
        g_devices[i].name = nullptr;
        g_devices[i].function = nullptr;
    }
    for (int32_t i = PRINT_KEPT_CHANNEL_NAMES; i < PRINT_MAX_CHANNELS; ++i) {
        g_channels[i].name = nullptr;
        g_channels[i].family = 0;
    }
    iSetChannelEnable(PRINT_CH_ALERT, 1);
    iSetDeviceEnable(PRINT_DEV_DEBUGGER, 1);
}

void PRINT_restore() {
    if (!iCheckInit()) return;
    g_initialised = false;
}

void PRINT_vprintf(int32_t channel, const char* format, va_list args) {
    if (!iCheckInit() || !iPrintChannelInRange(channel)) return;
    // A disabled channel costs this one lookup and no formatting.
    if (!g_channels[channel].enabled || format == nullptr) return;
    char text[PRINT_BUFFER_SIZE];
    va_list copy;
    // Formatting consumes the copy, which leaves the caller's argument list usable after the call.
    va_copy(copy, args);
    int n = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    // A failed format still reaches the devices, as an empty text. Longer output is cut to 2047
    // characters and a terminator.
    if (n < 0) text[0] = '\0';
    iSend(channel, text);
}

void PRINT_printf(int32_t channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vprintf(channel, format, args);
    va_end(args);
}

void PRINT_channel2(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vprintf(PRINT_CH_ALERT, format, args);
    va_end(args);
}

void PRINT_vwprintf(int32_t channel, const wchar_t* format, va_list args) {
    if (!iCheckInit() || !iPrintChannelInRange(channel)) return;
    if (!g_channels[channel].enabled || format == nullptr) return;
    // Zeroed first: the C library leaves a cut or failed wide text unterminated.
    wchar_t wide[PRINT_BUFFER_SIZE] = {};
    va_list copy;
    va_copy(copy, args);
    std::vswprintf(wide, PRINT_BUFFER_SIZE, format, copy);
    va_end(copy);
    // Guarantees that the narrowing loop below meets a terminator inside the buffer, whatever the
    // formatting left behind.
    wide[PRINT_BUFFER_SIZE - 1] = L'\0';
    char text[PRINT_BUFFER_SIZE];
    for (int32_t i = 0; i < PRINT_BUFFER_SIZE; ++i) {
        // No character set conversion takes place: 0x0041 stays 0x41, but 0x20AC becomes 0xAC.
        text[i] = static_cast<char>(static_cast<uint32_t>(wide[i]) & 0xFF);
        if (wide[i] == L'\0') break;
    }
    iSend(channel, text);
}

void PRINT_wprintf(int32_t channel, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vwprintf(channel, format, args);
    va_end(args);
}

void PRINT_wchannel2(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    PRINT_vwprintf(PRINT_CH_ALERT, format, args);
    va_end(args);
}

void PRINT_setchannelenable(int32_t channel, int32_t on) {
    if (!iCheckInit() || !iChannelInRange(channel)) return;
    // Both group switches write each channel's own byte and keep no group state, so a later call
    // for one channel overrides them. Both include the alert channel: switching off channel 0 or 1
    // silences alerts too.
    if (channel == PRINT_CH_ALL) {
        for (int32_t i = 0; i < PRINT_MAX_CHANNELS; ++i) iSetChannelEnable(i, on);
    } else if (channel == PRINT_CH_BASALT) {
        for (int32_t i = 0; i < PRINT_MAX_CHANNELS; ++i)
            if (g_channels[i].family) iSetChannelEnable(i, on);
    } else {
        iSetChannelEnable(channel, on);
    }
}

int32_t PRINT_getchannelenable(int32_t channel) {
    if (!iCheckInit() || !iChannelInRange(channel)) return 0;
    // For channels 0 and 1 this is just their own byte; it does not tell whether the group is on.
    return g_channels[channel].enabled;
}

void PRINT_setchannelname(int32_t channel, const char* name) {
    if (!iCheckInit() || !iChannelInRange(channel)) return;
    g_channels[channel].name = name;
}

const char* PRINT_getchannelname(int32_t channel) {
    if (!iCheckInit() || !iChannelInRange(channel)) return nullptr;
    return g_channels[channel].name;
}

void PRINT_setdevice(int32_t device, const char* name, PRINT_DEVICEFUNC function) {
    if (!iCheckInit() || !iDeviceInRange(device)) return;
    g_devices[device].name = name;
    // A null function empties the slot for output, since iSend and PRINT_todevice both test for
    // it.
    g_devices[device].function = function;
}

const char* PRINT_getdevicename(int32_t device) {
    if (!iCheckInit() || !iDeviceInRange(device)) return nullptr;
    return g_devices[device].name;
}

void PRINT_setdeviceenable(int32_t device, int32_t on) {
    if (!iCheckInit() || !iDeviceInRange(device)) return;
    iSetDeviceEnable(device, on);
}

int32_t PRINT_getdeviceenable(int32_t device) {
    if (!iCheckInit() || !iDeviceInRange(device)) return 0;
    return g_devices[device].enabled;
}

// Skips the channel's enabled byte as well as the device's, and passes the text on unformatted, so
// percent signs in it are harmless.
void PRINT_todevice(int32_t device, int32_t channel, const char* text) {
    if (!iCheckInit() || !iDeviceInRange(device) || !iPrintChannelInRange(channel)) return;
    if (g_devices[device].function != nullptr && text != nullptr)
        g_devices[device].function(channel, text);
}
