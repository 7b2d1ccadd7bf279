#pragma once

// The stream file format: a 2048-byte table of contents followed by the file
// bytes of each section in table order. Every integer is little-endian and
// read field by field. This header holds the format's constants for every
// reader; the first word, by which the chunk dispatcher recognises a whole
// stream file inside a chunk stream, comes from the dispatcher's side.
//
// A reader checks a table of contents with ValidateStreamFile before it
// trusts any entry: that reads only the given bytes and allocates nothing.
// A StreamTOCView then reads the entries out of the reader's 2048-byte copy,
// resolving the table's offset against the copy on every access; the count
// of sections read so far is kept in the view, never in the copy.
//
// Any thread may validate; a view belongs to its reader.

#include <cstdint>

#include "framework/core/streamhandler/streamfilemagic.h"

enum : uint32_t {
    // A section kept as it is: its data is the start of its buffer.
    COMPRESSION_ID_STORED = 0x0C4C15C8,
};

// The first 16 bytes of the table of contents.
struct StreamTOC {
    enum : uint32_t {
        MAGIC_NUMBER = STREAM_FILE_MAGIC_NUMBER,
        VERSION = 2,
        SIZE = 2048,
        HEADER_SIZE = 16,
        // Where each field lies.
        OFFSET_MAGIC_NUMBER = 0,
        OFFSET_VERSION = 4,
        OFFSET_N_SECTIONS = 8,
        OFFSET_N_SECTIONS_READ = 9,
        OFFSET_RESERVED = 10,
        OFFSET_SECTIONS_OFFSET = 12,
    };

    uint32_t magicNumber;
    uint32_t version;
    uint8_t nSections;
    uint8_t nSectionsRead;  // 0 in a file
    uint16_t reserved;
    uint32_t sectionsOffset;  // of the section table from the start of the TOC

    // Reads the header from the first HEADER_SIZE bytes.
    static StreamTOC Read(const uint8_t* bytes);
};

// One entry of the section table.
struct StreamSection {
    enum : uint32_t {
        SIZE = 24,
        READ_OFFSET_ALIGNMENT = 64,  // also the alignment of the section's buffer
        SIZE_LIMIT = 0x80000000u,    // sizes stay below 2^31
        // Where each field lies.
        OFFSET_MEM_POLICY_ID = 0,
        OFFSET_COMPRESSION_ID = 4,
        OFFSET_DATA_SIZE = 8,
        OFFSET_ALLOC_SIZE = 12,
        OFFSET_READ_SIZE = 16,
        OFFSET_READ_OFFSET = 20,
    };

    uint32_t memPolicyID;
    uint32_t compressionID;
    uint32_t dataSize;    // bytes after decompression
    uint32_t allocSize;   // bytes of the buffer that holds the section
    uint32_t readSize;    // file bytes of the section
    uint32_t readOffset;  // where in the buffer the file bytes are placed

    // Reads one entry from SIZE bytes.
    static StreamSection Read(const uint8_t* bytes);
};

enum StreamFileError : uint32_t {
    STREAMFILE_OK = 0,
    STREAMFILE_EMPTY,               // a file of 0 bytes
    STREAMFILE_SHORT_TOC,           // fewer than 2048 bytes of TOC
    STREAMFILE_BAD_MAGIC,
    STREAMFILE_BAD_VERSION,
    STREAMFILE_TABLE_OUTSIDE_TOC,   // sectionsOffset: 0 with sections, or the table leaves the TOC
    STREAMFILE_SIZE_TOO_LARGE,      // a size of 2^31 or more
    STREAMFILE_READ_OFFSET_ALIGNMENT,
    STREAMFILE_READ_PAST_ALLOC,     // readOffset + readSize > allocSize
    STREAMFILE_DATA_PAST_ALLOC,     // dataSize > allocSize
    STREAMFILE_STORED_DATA_PAST_READ,
    STREAMFILE_STORED_READ_OFFSET,  // a stored section not read to its buffer's start
    STREAMFILE_SECTIONS_PAST_END,   // the sections' file bytes run past the end of the file
};

enum : uint32_t { STREAM_FAULT_SIZE = 160 };

// What a fault report says of a stream file after its name ("0 byte file",
// "Section 2 does not decompress to 4096 bytes"): the reason its owner is
// told with. Empty for none.
struct StreamFault {
    char what[STREAM_FAULT_SIZE] = {};

    bool Empty() const { return what[0] == '\0'; }
};

// What ValidateStreamFile found: the first fault, the section it is in (-1
// for the TOC's own fields), the name of the field at fault and what the
// report said.
struct StreamFileCheck {
    StreamFileError error;
    int32_t section;
    const char* field;
    StreamFault fault;

    bool Ok() const { return error == STREAMFILE_OK; }
};

// The report code of a stream fault in the retail build: the stream code's
// error channel (StreamManager::STREAM_REPORT_ERROR).
constexpr uint32_t STREAM_FAULT_REPORT_CODE = 0x40002;

// Tells whoever runs the program of a fault in a stream's bytes, one line
// "ERROR Loading Stream <name>. <what>" naming the file and what is wrong:
// a warning through the assertion handler where the build reports its
// checks, a report line on the stream code's error channel in Final, which
// has no warning texts. `format` gives what is wrong, without a newline;
// *pFault, when given, receives it.
void ReportStreamFault(const char* name, StreamFault* pFault, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Checks a stream file's TOC and every section entry. `toc` holds the first
// `tocBytes` bytes of the file (at most 2048 are looked at); `fileSize` is
// the size of the whole file, so the sections' bytes must fit behind the TOC.
// A fault is reported as a warning "ERROR Loading Stream <fileName>. ..." and
// returned; nothing of such a file may be used.
StreamFileCheck ValidateStreamFile(const char* fileName, const uint8_t* toc, uint32_t tocBytes,
                                   uint64_t fileSize);

// Reads section entries out of a reader's TOC copy once it validated. The
// copy must outlive the binding and stay unchanged.
class StreamTOCView {
public:
    StreamTOCView() = default;

    // Validates (see ValidateStreamFile) and binds to the copy; on a fault
    // reports it, stays unbound and returns the check.
    StreamFileCheck Bind(const char* fileName, const uint8_t* toc, uint32_t tocBytes,
                         uint64_t fileSize);
    void Unbind() { *this = StreamTOCView(); }
    bool IsBound() const { return m_pToc != nullptr; }

    // 0 while unbound.
    uint32_t GetNumSections() const { return m_nSections; }
    // The entry at `index`; an index at or past the count asserts and answers
    // false, leaving `out` unchanged.
    bool GetSection(uint32_t index, StreamSection* out) const;

    // The reader's running count of sections read, starting at 0.
    uint32_t GetNumSectionsRead() const { return m_nSectionsRead; }
    // Counts one more section read, up to the number of sections.
    void CountSectionRead();

private:
    const uint8_t* m_pToc = nullptr;
    uint32_t m_sectionsOffset = 0;
    uint32_t m_nSections = 0;
    uint32_t m_nSectionsRead = 0;
};
