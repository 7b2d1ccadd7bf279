#pragma once

// The core runtime's debug print: formatted text goes out on one of 64
// numbered channels to up to 8 output devices. Channels and devices switch on
// and off one byte at a time; the text of a disabled channel is never
// formatted. Device 1 is the debugger output.

#include <cstdarg>
#include <cstdint>
#include <cwchar>

enum : int32_t {
    PRINT_MAX_CHANNELS = 64,
    PRINT_MAX_DEVICES = 8,
    // Every print formats into a buffer of this many characters; longer text is cut.
    PRINT_BUFFER_SIZE = 2048,
    // Channels 0 to 31 keep their names across PRINT_init; 32 to 63 are cleared.
    PRINT_KEPT_CHANNEL_NAMES = 32,
    // Devices 6 and 7 are cleared by PRINT_init; 0 to 5 keep what they hold.
    PRINT_KEPT_DEVICES = 6,

    PRINT_CH_ALL = 0,       // setting it sets every channel
    PRINT_CH_BASALT = 1,    // setting it sets every runtime channel
    PRINT_CH_ALERT = 2,     // the runtime's alerts
    PRINT_CH_FILE = 9,      // file-device problems

    PRINT_DEV_DEBUGGER = 1,
};

// An output device: gets the channel number and the formatted text.
typedef void (*PRINT_DEVICEFUNC)(int32_t channel, const char* text);

// Prepares the tables once; later calls do nothing until PRINT_restore.
void PRINT_init();
// Marks the module uninitialised; the tables keep their contents.
void PRINT_restore();

void PRINT_printf(int32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_vprintf(int32_t channel, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void PRINT_channel2(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide formatting; each character then keeps only its low byte.
void PRINT_wprintf(int32_t channel, const wchar_t* format, ...);
void PRINT_vwprintf(int32_t channel, const wchar_t* format, va_list args);
void PRINT_wchannel2(const wchar_t* format, ...);

// Channel 0 sets all 64 channels, channel 1 every runtime channel, any other only itself.
void PRINT_setchannelenable(int32_t channel, int32_t on);
int32_t PRINT_getchannelenable(int32_t channel);
// The name is kept by pointer, not copied.
void PRINT_setchannelname(int32_t channel, const char* name);
const char* PRINT_getchannelname(int32_t channel);

// Installs a device without changing its enabled byte.
void PRINT_setdevice(int32_t device, const char* name, PRINT_DEVICEFUNC function);
const char* PRINT_getdevicename(int32_t device);
// Only a device with a function can be switched.
void PRINT_setdeviceenable(int32_t device, int32_t on);
int32_t PRINT_getdeviceenable(int32_t device);
// Hands a text to one device, enabled or not, when it has a function.
void PRINT_todevice(int32_t device, int32_t channel, const char* text);
