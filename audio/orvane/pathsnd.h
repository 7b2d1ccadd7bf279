#pragma once

// The sound library calls the music binding makes, reached through one table
// so that tests can swap in a recording double. The table holds the sound
// library's own entry points; outside tests it never changes.
//
// Lock rule (the sound library checks it): voice and stream changes and
// queries run between SNDSYS_entercritical and SNDSYS_leavecritical;
// queueing, creating and destroying streams and adding or removing banks run
// outside.

#include <cstdint>
#include <exception>

#include "audio/snd/cmn/sndstrm.h"
#include "audio/snd/cmn/sndvoice.h"

struct PathSndCalls {
    void (*SNDSYS_entercritical)();
    void (*SNDSYS_leavecritical)();
    void (*SNDSYS_add100hzclient)(void (*function)());
    void (*SNDSYS_remove100hzclient)(void (*function)());
    int32_t (*SNDplaysetdef)(SNDPLAYOPTS* opts);
    // The patch's sample rate and length in samples; negative on error.
    int32_t (*SNDBANK_patchinfo)(int32_t bank, int32_t patch, uint32_t* rate, uint32_t* samples);
    int32_t (*SNDBANK_play)(int32_t bank, int32_t patch, SNDPLAYOPTS* opts);
    int32_t (*SNDstop)(int32_t voice);
    int32_t (*SNDvol)(int32_t voice, int32_t volume);
    int32_t (*SNDCTRL_drylevel)(int32_t voice, int32_t level);
    int32_t (*SNDfxlevel)(int32_t voice, int32_t bus, int32_t level);
    int32_t (*SNDpitchmult)(int32_t voice, int32_t multiplier);
    int32_t (*SNDCTRL_timemult)(int32_t voice, int32_t multiplier);
    int32_t (*SNDCTRL_getprogvol)(int32_t voice);
    int32_t (*SNDtimeremaining)(int32_t voice);
    // `size`: the bytes the caller holds from `data` on.
    int32_t (*SNDbankadd)(int32_t* bank, const void* data, uint32_t size);
    int32_t (*SNDbankremove)(int32_t bank);
    int32_t (*SNDbankready)(int32_t bank);
    int32_t (*SNDbankheadersize)(int32_t bank);
    int32_t (*SNDbankheadercopy)(void* memory, int32_t bank);
    int32_t (*SNDSTRM_getmemsize)(int32_t maxrequests, int32_t packets);
    int32_t (*SNDSTRM_create)(SNDPLAYOPTS* opts, int32_t maxrequests, int32_t packets, void* memory, int32_t size);
    int32_t (*SNDSTRM_destroy)(int32_t stream);
    int32_t (*SNDSTRM_purge)(int32_t stream);
    int32_t (*SNDSTRM_setvol)(int32_t stream, int32_t source, float volume);
    int32_t (*SNDSTRM_drylevel)(int32_t stream, int32_t level);
    int32_t (*SNDSTRM_fxlevel)(int32_t stream, int32_t bus, int32_t level);
    int32_t (*SNDSTRM_pitchmult)(int32_t stream, int32_t multiplier);
    int32_t (*SNDSTRM_timemult)(int32_t stream, int32_t multiplier);
    int32_t (*SNDSTRM_getprogvol)(int32_t stream);
    int32_t (*SNDSTRM_modifyhold)(int32_t request, int32_t hold);
    int32_t (*SNDSTRM_queuefile)(int32_t stream, int32_t hold, const char* name, int32_t offset);
    int32_t (*SNDSTRM_queuemem)(int32_t stream, int32_t hold, const void* memory, int32_t offset);
    int32_t (*SNDSTRM_requeststatus)(int32_t request, SNDSTRMREQUESTSTATUS* status);
    int32_t (*SNDSTRM_status)(int32_t stream, SNDSTRMSTATUS* status);
};

// The calls in use.
const PathSndCalls& PATHI_snd();

// Holds the sound library's counted lock for a scope. Only the sound
// library's fatal routine leaves a call by throwing (a host or test abort
// function), and it releases the lock itself: the scope then leaves it alone.
class PathSndLock {
public:
    PathSndLock() : m_exceptions(std::uncaught_exceptions()) { PATHI_snd().SNDSYS_entercritical(); }
    ~PathSndLock() {
        if (std::uncaught_exceptions() == m_exceptions) PATHI_snd().SNDSYS_leavecritical();
    }
    PathSndLock(const PathSndLock&) = delete;
    PathSndLock& operator=(const PathSndLock&) = delete;

private:
    int m_exceptions;
};

// Test-only: routes the binding's calls to `calls` (null: the sound library
// again); answers the table that was in use.
const PathSndCalls* PATHI_setsndcallsfortest(const PathSndCalls* calls);
