#pragma once

// What the session targets share: the audio system started once with one
// small session page of kSessionFuzzHeaderBytes, and a session holding an
// input's bytes as the bank asset declares them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/game/cmn/asession.h"
#include "audio/game/sys/asystem.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/fuzzsupport.h"

inline constexpr uint32_t kSessionFuzzHeaderBytes = 1 << 16;

inline void SessionFuzzInitialize() {
    fuzz::InstallQuietHandlers();
    SNDDRV_setthreadenabled(false);
    ASessionPoolConfig config;
    config.smallPages = 1;
    config.mediumPages = 0;
    config.bigPages = 0;
    config.headerSize = kSessionFuzzHeaderBytes;
    if (!Audio_SystemInit(GetDefaultAllocator(), &config)) fuzz::Fail("the audio system did not start");
}

// A session holding the input, cut to the header size; not yet processed.
inline ASession* SessionFuzzAlloc(const uint8_t* data, size_t size) {
    if (size > kSessionFuzzHeaderBytes) size = kSessionFuzzHeaderBytes;
    uint8_t asset[16] = {};
    const uint32_t n = static_cast<uint32_t>(size);
    std::memcpy(asset + 8, &n, 4);
    ASession* session = ASessionManager::GetSingleton().AllocSession(asset);
    if (session == nullptr) fuzz::Fail("no session for an input within the header size");
    std::memcpy(session->pSessionHeader, data, size);
    return session;
}
