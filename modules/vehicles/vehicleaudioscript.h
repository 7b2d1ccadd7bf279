#pragma once

// What the vehicles' engine sounds share: one instance of a class that an
// audio event module publishes to the audio script, and its member record.
//
// The record keeps its data layout: a 32-bit handle word (0; the instance
// pointer, which does not fit it, lives beside the record), then the signed
// 32-bit members, each write clamped to that member's range. The record is
// allocated through the audio script's allocator.
//
// Creating the instance tries the class handle shared by every vehicle of
// the class; when that fails (a handle not bound yet, or bound to a module
// since unloaded) the handle is bound again by the class's name and CRC and
// the creation tried once more.
//
// Main thread only (the audio script takes its own lock).

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/audio/audioassets.h"
#include "kori/koriinterface.h"

// The class handle every vehicle of one class shares. It is bound while any
// of them lives and left unbound when the last goes, so that it never
// outlives the registry entry it was bound to.
struct SharedClassHandle {
    Kori::ClassHandle handle;
    uint32_t users = 0;
};

struct AudioMemberRange {
    int32_t low;
    int32_t high;
};

// An instance of one audio-script class with `count` members.
class VehicleAudioScript {
public:
    // `ranges` has one entry per member and outlives the object; the handle
    // is the class's shared one.
    VehicleAudioScript(const char* className, int16_t crc, SharedClassHandle& handle, const AudioMemberRange* ranges,
                       uint32_t count);
    ~VehicleAudioScript();
    VehicleAudioScript(const VehicleAudioScript&) = delete;
    VehicleAudioScript& operator=(const VehicleAudioScript&) = delete;

    // Takes a reference on the module of `id` (loading it first when it is
    // not loaded) unless one is held; false when no module has that id.
    bool AcquireModule(const Guid& id);
    // Allocates the record, writes the initial values (one per member)
    // through the clamping setter and creates the instance; false, with no
    // record kept, when no instance results.
    bool CreateInstance(const int32_t* initial);
    // Drops the module reference and the instance with its record.
    void Release();

    bool HasInstance() const { return m_pInstance != nullptr; }
    // Member `member` (1-based) clamped into its range; nothing without a record.
    void Set(uint32_t member, int32_t value);
    int32_t Get(uint32_t member) const;
    // Hands the members to the audio script.
    void Send();

    VelmModule* GetModule() const { return m_module.Get(); }
    Kori::Class* GetInstance() const { return m_pInstance; }
    // The record: the handle word, then the members.
    const uint32_t* GetRecord() const { return m_pRecord; }

private:
    int32_t* Members() const { return reinterpret_cast<int32_t*>(m_pRecord + 1); }

    const char* m_className;
    int16_t m_crc;
    SharedClassHandle& m_shared;
    const AudioMemberRange* m_ranges;
    uint32_t m_count;
    SafePtr<VelmModule> m_module;
    uint32_t* m_pRecord = nullptr;
    Kori::Class* m_pInstance = nullptr;
};
