#pragma once

// The stream-set table of contents ("STREAMSETMANAGER_TOC"): which stream
// file each stream GUID names. Little-endian: a header {u32 numStreams, u32
// entry offset, always 8}, numStreams entries of {16-byte GUID, u32 name
// offset from the start of the string area}, then the string area of
// NUL-terminated names. The view reads the image in place and never changes
// it; Open checks the whole image first, so every later read is in bounds.

#include <cstdint>
#include <string>

#include "common/guid.h"

class StreamSetTocView {
public:
    enum : uint32_t { HEADER_SIZE = 8, ENTRY_SIZE = 20, ENTRY_NAME_OFFSET = 16 };

    // Takes the image when it is whole: the entry offset is 8, the entries
    // fit and every name starts inside the string area and ends there with
    // a NUL. Otherwise false, with what is wrong in `error`, and the view
    // stays empty.
    bool Open(const uint8_t* bytes, uint32_t size, std::string* error);

    uint32_t GetNumStreams() const { return m_numStreams; }
    Guid GetGuid(uint32_t index) const;
    // Null for an index past the end.
    const char* GetName(uint32_t index) const;
    // The name of the first entry with that GUID, or null.
    const char* FindName(const Guid& guid) const;

private:
    const uint8_t* m_pBytes = nullptr;
    uint32_t m_numStreams = 0;
    uint32_t m_stringArea = 0;  // offset of the string area in the image
};
