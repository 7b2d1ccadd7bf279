#pragma once

// One music stream record of the music manager: the music project it binds
// (map image and ".nam" name text, both the caller's and never written), the
// library track it plays, its volume and controller state, and the map from
// event names to the library's numeric event ids, read from the ".nam" text
// when the record is claimed.
//
// Main thread only. Failures answer false or -1 after an error report under
// AUDIO_REPORT_CODE; the event map never throws.

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/stdallocator.h"

// Event names are shorter than this, so a 64-byte key block always holds the
// name and its terminator; longer names are cut to 63 characters.
inline constexpr uint32_t MAX_PATH_EVENT_NAME_LEN = 64;
// Every reset gives the record this library track handle.
inline constexpr uint32_t MUSIC_STREAM_TRACK_HANDLE = 0x11000001u;

class AMusicStream {
public:
    enum State : uint32_t { kIdle = 0, kPaused = 1, kActive = 2 };

    AMusicStream() = default;
    ~AMusicStream();
    AMusicStream(const AMusicStream&) = delete;
    AMusicStream& operator=(const AMusicStream&) = delete;

    // Stores the index, reports anything still held and clears the state.
    void Reset(uint32_t index);
    // The play state back to a fresh record's: unclaimed, controller 0, scale
    // 1, no volume sent yet, no track object, the fixed track handle.
    void Clear();
    // Binds the project and builds the event map from `nameFile`, read up to
    // `nameSize` bytes or its first zero byte. Refused (false, nothing
    // changed) when already claimed or a pointer is null. A name text that is
    // not ".nam" text is reported and leaves the map empty; the claim holds.
    bool Claim(IAllocator* allocator, const void* mapFile, const char* nameFile, uint32_t nameSize,
               const uint32_t* mixChannelId);
    // Frees the event map and its keys, lets go of the allocator and the
    // project, and resets the record unclaimed. True.
    bool Release();
    bool IsClaimed() const { return claimed != 0; }

    // The id stored for `name`, or -1 (reported when a map exists).
    int32_t EventLookup(const char* name) const;
    // Fills the event map from the ".nam" text; see Claim.
    bool PopulateEventMap(const char* text, uint32_t size);
    // Entries in the event map (0 with none).
    uint32_t EventCount() const;

    uint32_t index = 0;
    uint32_t state = kIdle;
    uint32_t savedState = kIdle;
    const void* m_pMapfile = nullptr;
    const char* m_pNamefile = nullptr;
    uint8_t claimed = 0;
    float lastVolume = -1.0f;
    uint8_t controlValue = 0;
    float volumeScale = 1.0f;
    void* trackImpl = nullptr;
    uint32_t trackHandle = MUSIC_STREAM_TRACK_HANDLE;

private:
    struct KeyLess {
        bool operator()(const char* a, const char* b) const;
    };
    using EventMap = std::map<const char*, int32_t, KeyLess, StlIAllocatorAdapter<std::pair<const char* const, int32_t>>>;

    // Returns every key block and the map's own block.
    void DestroyEventMap();

public:
    EventMap* m_pEventMap = nullptr;
    uint32_t mixChannelId = 0;
    IAllocator* m_pAllocator = nullptr;
};
