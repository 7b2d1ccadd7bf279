// Field reads, the validator and the checked view of a stream file's table
// of contents.
#include "framework/core/streammanager/streamfile.h"

#include <cstdarg>
#include <cstdio>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"

namespace {

// Decodes the table of contents of a stream file from raw bytes, checks it, and serves its entries
// to a reader. ValidateStreamFile goes from the file's size to the header, then the table's
// bounds, then the sections in order, and stops at the first fault, which Refuse reports and packs
// into the returned check. StreamTOCView runs that validation before it keeps a pointer, so its
// later reads need only an index check against the section count.
void ReportStreamFaultV(const char* name, StreamFault* pFault, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void ReportStreamFaultV(const char* name, StreamFault* pFault, const char* format, va_list args) {
    // The text is built in a local so that the report has it even when pFault is null. vsnprintf
    // cuts it to 159 characters and a terminator.
    StreamFault fault;
    std::vsnprintf(fault.what, sizeof fault.what, format, args);
    if (pFault != nullptr) *pFault = fault;
    const char* file = name != nullptr ? name : "?";
#if defined(HALDEN_FINAL)
    ReportPrintf(STREAM_FAULT_REPORT_CODE, "ERROR Loading Stream %s. %s\n", file, fault.what);
#else
    ZU_WARNING(false, "ERROR Loading Stream %s. %s\n", file, fault.what);
#endif
}

// Reports the fault naming the file and returns it.
StreamFileCheck Refuse(StreamFileError error, int32_t section, const char* field, const char* name,
                       const char* format, ...) __attribute__((format(printf, 5, 6)));
StreamFileCheck Refuse(StreamFileError error, int32_t section, const char* field, const char* name,
                       const char* format, ...) {
    // The check is returned with the same text the report printed, since the report fills
    // check.fault; callers can store it without reporting again.
    StreamFileCheck check{error, section, field, {}};
    va_list args;
    va_start(args, format);
    ReportStreamFaultV(name, &check.fault, format, args);
    va_end(args);
    return check;
}

// Checks one entry on its own; whether the sections together fit the file is left to the caller.
// The size limit comes first, so the later comparisons deal with sizes below 2^31.
StreamFileCheck CheckSection(const char* name, int32_t i, const StreamSection& s) {
    const struct {
        const char* field;
        uint32_t value;
    } sizes[] = {{"dataSize", s.dataSize}, {"allocSize", s.allocSize}, {"readSize", s.readSize}};
    for (const auto& size : sizes) {
        if (size.value >= StreamSection::SIZE_LIMIT)
            return Refuse(STREAMFILE_SIZE_TOO_LARGE, i, size.field, name, "Section %d: %s %u is 2^31 or more", i,
                          size.field, size.value);
    }
    if (s.readOffset % StreamSection::READ_OFFSET_ALIGNMENT != 0)
        return Refuse(STREAMFILE_READ_OFFSET_ALIGNMENT, i, "readOffset", name,
                      "Section %d: readOffset %u is not a multiple of %u", i, s.readOffset,
                      uint32_t{StreamSection::READ_OFFSET_ALIGNMENT});
    // Summed in 64 bits because readOffset has no limit of its own: 0xFFFFFFC0 is a multiple of
    // 64, and with a readSize of 64 a 32-bit sum would wrap to 0 and pass.
    if (uint64_t{s.readOffset} + s.readSize > s.allocSize)
        return Refuse(STREAMFILE_READ_PAST_ALLOC, i, "readOffset", name,
                      "Section %d: readOffset %u + readSize %u exceeds allocSize %u", i, s.readOffset, s.readSize,
                      s.allocSize);
    if (s.dataSize > s.allocSize)
        return Refuse(STREAMFILE_DATA_PAST_ALLOC, i, "dataSize", name, "Section %d: dataSize %u exceeds allocSize %u",
                      i, s.dataSize, s.allocSize);
    if (s.compressionID == COMPRESSION_ID_STORED) {
        // Stored data is used where it was read: at the buffer's start.
        if (s.readOffset != 0)
            return Refuse(STREAMFILE_STORED_READ_OFFSET, i, "readOffset", name,
                          "Section %d: stored section read at readOffset %u", i, s.readOffset);
        // Nothing expands a stored section, so its data cannot be longer than the bytes read:
        // dataSize 100 with readSize 64 would leave 36 bytes never filled from the file.
        if (s.dataSize > s.readSize)
            return Refuse(STREAMFILE_STORED_DATA_PAST_READ, i, "dataSize", name,
                          "Section %d: stored dataSize %u exceeds readSize %u", i, s.dataSize, s.readSize);
    }
    return {STREAMFILE_OK, -1, nullptr, {}};
}

}  // namespace

void ReportStreamFault(const char* name, StreamFault* pFault, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportStreamFaultV(name, pFault, format, args);
    va_end(args);
}

StreamTOC StreamTOC::Read(const uint8_t* bytes) {
    StreamTOC toc;
    toc.magicNumber = LoadLE32(bytes + OFFSET_MAGIC_NUMBER);
    toc.version = LoadLE32(bytes + OFFSET_VERSION);
    toc.nSections = bytes[OFFSET_N_SECTIONS];
    toc.nSectionsRead = bytes[OFFSET_N_SECTIONS_READ];
    toc.reserved = LoadLE16(bytes + OFFSET_RESERVED);
    toc.sectionsOffset = LoadLE32(bytes + OFFSET_SECTIONS_OFFSET);
    return toc;
}

StreamSection StreamSection::Read(const uint8_t* bytes) {
    StreamSection s;
    s.memPolicyID = LoadLE32(bytes + OFFSET_MEM_POLICY_ID);
    s.compressionID = LoadLE32(bytes + OFFSET_COMPRESSION_ID);
    s.dataSize = LoadLE32(bytes + OFFSET_DATA_SIZE);
    s.allocSize = LoadLE32(bytes + OFFSET_ALLOC_SIZE);
    s.readSize = LoadLE32(bytes + OFFSET_READ_SIZE);
    s.readOffset = LoadLE32(bytes + OFFSET_READ_OFFSET);
    return s;
}

StreamFileCheck ValidateStreamFile(const char* fileName, const uint8_t* toc, uint32_t tocBytes,
                                   uint64_t fileSize) {
    const char* name = fileName != nullptr ? fileName : "?";
    if (fileSize == 0)
        return Refuse(STREAMFILE_EMPTY, -1, nullptr, name, "0 byte file");
    // Only bytes that are both in the buffer and in the file count. A buffer of 2048 bytes for a
    // 300-byte file gives 300, which is refused before any field is read.
    const uint64_t have = toc == nullptr ? 0 : (tocBytes < fileSize ? tocBytes : fileSize);
    if (have < StreamTOC::SIZE)
        return Refuse(STREAMFILE_SHORT_TOC, -1, nullptr, name, "Table of contents cut short: %u of %u bytes",
                      static_cast<uint32_t>(have), uint32_t{StreamTOC::SIZE});

    const StreamTOC header = StreamTOC::Read(toc);
    if (header.magicNumber != StreamTOC::MAGIC_NUMBER)
        return Refuse(STREAMFILE_BAD_MAGIC, -1, "magicNumber", name, "Illegal File - magic number mismatch");
    if (header.version != StreamTOC::VERSION)
        return Refuse(STREAMFILE_BAD_VERSION, -1, "version", name, "Incorrect Version %d. Expected %d",
                      static_cast<int>(header.version), int{StreamTOC::VERSION});
    // A file without sections is valid, and its sectionsOffset is not looked at.
    if (header.nSections == 0) return {STREAMFILE_OK, -1, nullptr, {}};

    // The 8-bit section count alone does not keep the table inside: from offset 16, 84 entries end
    // at 2032 and fit, while 85 end at 2056 and are refused. The 64-bit sum keeps a huge offset
    // from wrapping.
    const uint64_t tableEnd =
        uint64_t{header.sectionsOffset} + uint64_t{header.nSections} * StreamSection::SIZE;
    if (header.sectionsOffset == 0 || tableEnd > StreamTOC::SIZE)
        return Refuse(STREAMFILE_TABLE_OUTSIDE_TOC, -1, "sectionsOffset", name,
                      "sectionsOffset %u with %u sections leaves the table of contents", header.sectionsOffset,
                      uint32_t{header.nSections});

    // The readers take each section's bytes straight after the previous one.
    uint64_t sectionsEnd = StreamTOC::SIZE;
    for (uint32_t i = 0; i < header.nSections; ++i) {
        const StreamSection s =
            StreamSection::Read(toc + header.sectionsOffset + i * StreamSection::SIZE);
        const StreamFileCheck check = CheckSection(name, static_cast<int32_t>(i), s);
        if (!check.Ok()) return check;
        // Running total in 64 bits. For a file of 5000 bytes with readSizes 1000 and 2000 it goes
        // 2048, 3048, 5048, so section 1 is the one refused.
        sectionsEnd += s.readSize;
        if (sectionsEnd > fileSize)
            return Refuse(STREAMFILE_SECTIONS_PAST_END, static_cast<int32_t>(i), "readSize", name,
                          "Section %u: readSize %u runs past the end of the file (%llu bytes)", i, s.readSize,
                          static_cast<unsigned long long>(fileSize));
    }
    return {STREAMFILE_OK, -1, nullptr, {}};
}

StreamFileCheck StreamTOCView::Bind(const char* fileName, const uint8_t* toc, uint32_t tocBytes,
                                    uint64_t fileSize) {
    // Unbinding first means a failed call leaves no earlier table behind, and a successful one
    // starts the read count at 0 again.
    Unbind();
    const StreamFileCheck check = ValidateStreamFile(fileName, toc, tocBytes, fileSize);
    if (!check.Ok()) return check;
    const StreamTOC header = StreamTOC::Read(toc);
    m_pToc = toc;
    m_sectionsOffset = header.sectionsOffset;
    m_nSections = header.nSections;
    return check;
}

bool StreamTOCView::GetSection(uint32_t index, StreamSection* out) const {
    ZU_ASSERT(index < m_nSections);
    // The test follows the assertion so that out stays untouched when the assertion returns.
    if (index >= m_nSections || out == nullptr) return false;
    // In the copy: the binding checked the whole table against its 2048 bytes.
    *out = StreamSection::Read(m_pToc + m_sectionsOffset + index * StreamSection::SIZE);
    return true;
}

void StreamTOCView::CountSectionRead() {
    ZU_ASSERT(m_nSectionsRead < m_nSections);
    if (m_nSectionsRead < m_nSections) ++m_nSectionsRead;
}
