#pragma once

// The sound manager's bank record as the sound provider sees it: the bank's
// id and session, the provider's copy of the bank image with the library's
// handle, and how its load is to be reported.

#include <cstdint>

struct ASession;

// Called once a bank's load ends: status 0 loaded, 1 failed.
typedef void (*SoundBankLoadDoneFunc)(uint32_t bankId, uint32_t status, uintptr_t context);

struct SoundBankLoadDone {
    SoundBankLoadDoneFunc callback = nullptr;
    uint8_t deferred = 1;  // non-zero (the default) asks for a deferred add
    uintptr_t context = 0;
};

struct SoundBankSND {
    const void* pSndBankHeader = nullptr;  // null while the bank is free
    uint8_t* pSndBankData = nullptr;       // the provider's copy, null while free
    int32_t hSndBank = -1;                 // -1 while free
};

struct SoundBank {
    uint32_t id = 0;  // never 0 once given
    ASession* pSession = nullptr;
    SoundBankSND soundBankSND;
    SoundBankLoadDone loadDone;
};
