// The editor link: open, close, the per-frame poll and its debug menu.
#include "framework/mainloop/network.h"

#include <cstdio>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/macros/debugstream.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvstream.h"

namespace {

enum : int32_t { NETWORK_MENU_PRIORITY = 2 };
constexpr const char* kMenuTitle = "Network";

struct NetworkState {
    bool enable = false;
    bool incomingOnly = false;
    char address[NETWORK_TEXT_SIZE] = "NULL";
    char status[NETWORK_TEXT_SIZE] = "Searching For Connection";
};

NetworkState g_network;
// The page's line, apart from the state that resets by assignment: the line
// points at its holder.
DebugMenuItemHolder<DebugMenuItem> g_menuItem;
// Whether the link listens.
bool s_bNetworkIsOpen = false;

// The game services go first at shutdown and take the top menu, with this
// item in it, along; a tree replaced meanwhile does the same. The item is
// deleted only while it lives.
void ForgetMenuItem() { g_menuItem.DeleteItem(); }

void Reconnect(const _QvChunkHeaderInfo&, QvStream*) {
    NetworkClose();
    MainLoop::NetWork::Open();
}

}  // namespace

namespace MainLoop::NetWork {

void Open() {
    ZU_ASSERT(!s_bNetworkIsOpen);
    g_network.status[0] = '\0';
    const bool started = g_pNetStream != nullptr && g_pNetStream->Start(NETWORK_PORT, GFTime::GetTime) != 0;
    if (!started) ReportPrintf(REPORT_ERROR, "MainLoop::NetWork::Open () Failed\n");
    const uint32_t length =
        g_pNetStream != nullptr ? g_pNetStream->GetIPAddress(g_network.address, NETWORK_TEXT_SIZE) : 0;
    if (length == 0)
        std::snprintf(g_network.status, sizeof g_network.status, "Error unable to establish IP address.");
    else
        std::snprintf(g_network.status, sizeof g_network.status, "Listening On %.100s : %d ",
                      g_network.address, static_cast<int>(NETWORK_PORT));
    s_bNetworkIsOpen = started;
    // Only a listening link mirrors the debug text; a failed one is closed.
    if (started) GetDebugBuf().AddOutputCallback(QVS::SendDebugMessage);
}

}  // namespace MainLoop::NetWork

void NetworkClose() {
    ZU_ASSERT(s_bNetworkIsOpen);
    GetDebugBuf().RemoveOutputCallback(QVS::SendDebugMessage);
    if (g_pNetStream != nullptr) g_pNetStream->Stop();
    s_bNetworkIsOpen = false;
}

void NetworkPoll() {
    if (s_bNetworkIsOpen != g_network.enable) {
        if (g_network.enable)
            MainLoop::NetWork::Open();
        else
            NetworkClose();
    }
    if (!s_bNetworkIsOpen || g_pNetStream == nullptr) return;
    while (QvStream* stream = g_pNetStream->OpenReadStream()) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
}

void NetworkCreateMenu() {
    DebugMenuManager* manager = DebugMenuManager::GetSingletonPtr();
    DebugMenu* top = manager != nullptr ? manager->GetTopMenu() : nullptr;
    ZU_CHECK(top, );
    auto* menu = new DebugMenu(kMenuTitle);
    menu->AddItem(new DebugMenuItemBool("Enable", &g_network.enable, NETWORK_MENU_PRIORITY));
    menu->AddItem(new DebugMenuItemBool("Incoming Only", &g_network.incomingOnly, NETWORK_MENU_PRIORITY));
    auto* item = new DebugMenuItemSubMenu(menu, NETWORK_MENU_PRIORITY);
    g_menuItem.Hold(item);
    top->AddItem(item);
    g_network.enable = s_bNetworkIsOpen;
}

void NetworkShutdown() {
    NetworkClose();
    ForgetMenuItem();
}

void NetworkRegisterChunkHandlers() {
    StreamHandler::RegisterChunkHandler(NETWORK_RECONNECT_CHUNK_ID, Reconnect);
}

void NetworkUnregisterChunkHandlers() { StreamHandler::UnregisterChunkHandler(NETWORK_RECONNECT_CHUNK_ID); }

bool NetworkIsOpen() { return s_bNetworkIsOpen; }
const char* NetworkGetStatusText() { return g_network.status; }
const char* NetworkGetAddressText() { return g_network.address; }
bool* NetworkGetEnableFlag() { return &g_network.enable; }

void NetworkReset() {
    ForgetMenuItem();
    g_network = NetworkState{};
    s_bNetworkIsOpen = false;
}
