// The remote tuning link.
#include "pyra/xbox/sfxcom.h"

#include "common/assert.h"
#include "pyra/xbox/backendlog.h"

#if !defined(HALDEN_FINAL)
#include "common/debugoutput.h"
#include "framework/core/netstream/netstream.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/qvstream.h"
#endif

namespace {

// Set only after Start has succeeded, so a non-null pointer means the link was opened. Poll
// creates the stream and Shutdown destroys it.
INetStream* pSFXNetStream = nullptr;

}  // namespace

#if !defined(HALDEN_FINAL)

// Opens nothing; it only checks that an earlier link was shut down. The first Poll that can do so
// opens the stream.
void SFXCom::Init() {
    Pyra::BackendLog("SFXCom::Init");
    ZU_ASSERT(!pSFXNetStream);
}

uint32_t SFXCom::GetBasePort() { return g_pNetStream != nullptr ? g_pNetStream->GetPort() : 0; }

void SFXCom::Poll() {
    Pyra::BackendLog("SFXCom::Poll");
    const uint32_t base = GetBasePort();
    // Tested before the existing stream is used, so an open link is not read either while the main
    // link is closed.
    if (!GetFreshStartFlag() || base == 0) return;
    const uint32_t port = base + kPortOffset;
    if (pSFXNetStream == nullptr) {
        NetStream* stream = NetStream::Create();
        ZU_ASSERT(stream);
        if (stream == nullptr) return;
        // A return of 0 is failure. The stream is destroyed and the pointer stays null, which
        // makes the next Poll try again.
        if (stream->Start(port, GFTime::GetTime) == 0) {
#if defined(HALDEN_DEBUG)
            DebugPrintf("SFXCom: cannot open connection on port %d\n", static_cast<int>(port));
#endif
            NetStream::Destroy(stream);
            return;
        }
        pSFXNetStream = stream;
        char address[128];
        pSFXNetStream->GetIPAddress(address, sizeof address);
#if defined(HALDEN_DEBUG)
        DebugPrintf("SFXCom: have connection on %s : %d\n", address, static_cast<int>(port));
#endif
    }
    // Drains the queue in one call; every packet is closed here once its handlers have run.
    while (QvStream* packet = pSFXNetStream->OpenReadStream()) {
        StreamHandler::ProcessStream(packet);
        QvStreamClose(packet, nullptr);
    }
}

void SFXCom::Shutdown() {
    Pyra::BackendLog("SFXCom::Shutdown");
    if (pSFXNetStream == nullptr) return;
    if (pSFXNetStream->GetPort() != 0) pSFXNetStream->Stop();
    NetStream::Destroy(pSFXNetStream);
    // Lets a later Poll open the link anew and makes a second Shutdown do nothing.
    pSFXNetStream = nullptr;
}

#else

void SFXCom::Init() {}
void SFXCom::Poll() {}
void SFXCom::Shutdown() {}
uint32_t SFXCom::GetBasePort() { return 0; }

#endif

INetStream* SFXCom::GetNetStream() { return pSFXNetStream; }
