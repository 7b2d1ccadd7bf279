// Launch data and the quit request.
#include "platform/kernel/launch.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace platform::kernel {

namespace {

bool g_haveLaunchData = false;
LaunchData g_launchData = {};
// Written from a signal handler: lock-free by requirement.
std::atomic<bool> g_quitRequested{false};
// A lock inside the atomic could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnQuitSignal(int) { g_quitRequested.store(true); }

}  // namespace

void SetLaunchArguments(int count, const char* const* arguments) {
    // Start from zeroed text and no data, so a second call keeps nothing of the first.
    g_launchData = LaunchData{LAUNCH_DATA_TYPE_COMMAND_LINE, {}};
    g_haveLaunchData = false;
    size_t used = 0;
    for (int i = 1; i < count && arguments != nullptr; ++i) {
        const char* word = arguments[i] != nullptr ? arguments[i] : "";
        const size_t length = std::strlen(word);
        const size_t separator = used == 0 ? 0 : 1;
        // The last + 1 reserves the terminator: with 3000 characters used, a 70-character word
        // needs 3000 + 1 + 70 + 1 = 3072 and fits; one of 71 ends the loop.
        if (used + separator + length + 1 > sizeof g_launchData.text) break;
        if (separator != 0) g_launchData.text[used++] = ' ';
        std::memcpy(g_launchData.text + used, word, length);
        used += length;
        // An empty word counts too: a single "" argument gives launch data with empty text.
        g_haveLaunchData = true;
    }
    g_launchData.text[used] = '\0';
}

bool GetLaunchInfo(LaunchData* data) {
    if (!g_haveLaunchData || data == nullptr) return false;
    *data = g_launchData;
    return true;
}

void InstallQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool QuitRequested() { return g_quitRequested.load(); }

void SetQuitRequested(bool requested) { g_quitRequested.store(requested); }

}  // namespace platform::kernel
