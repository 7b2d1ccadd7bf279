#pragma once

// "bf:", the file device that serves the entries of mounted big-file
// archives as read-only files.
//
// An archive is mounted by path: its header and directory are read into
// memory once and checked against the archive's size, and the archive file
// stays open on its own device (normally "D:"). Opening "bf:" + name looks
// the name up in the mounted archives, in mount order, ignoring case;
// "bf:" + mount path + '|' + name looks only in that archive. Reads and
// seeks on an entry become reads and seeks on the archive file, offset by
// the entry's position and confined to the entry's bytes.
//
// The device lives in memory the caller provides (GetMemorySize bytes,
// aligned to 16) and is added with BasaltFile::AddDevice. Mount before files
// are opened through "bf:" and unmount after they are closed; mounting and
// unmounting use synchronous operations, so they may not run on a device
// worker thread.
//
// Exhausted records, bad indexes and broken signatures are fatal errors
// through the runtime's abort path; when the handler returns, the call
// answers its failure value.

#include <cstddef>
#include <cstdint>

#include "basaltcore/file/bigfile.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/file/rtlist.h"
#include "basaltcore/system/thread.h"

namespace BasaltFile {

class BigVFS final : public Device {
public:
    enum : uint32_t {
        kMaxPathLength = 259,
        // Open-entry records carry "OPEN" while in use.
        kOpenSignature = 0x4F50454E,
        // Bytes read before the header size is known; smaller headers are refused.
        kFirstRead = 64,
        kHeaderAlignment = 64,
    };
    // Flag of OpenArchive: the header goes to the allocator's high memory.
    enum : uint32_t { kFlagHigh = 0x100 };

    // Bytes of memory a device with these capacities needs.
    static size_t GetMemorySize(uint32_t archives, uint32_t files);
    // Builds the device in `memory` with every record free; null (reported)
    // when the memory is null or not aligned to 16.
    static BigVFS* Create(uint32_t archives, uint32_t files, void* memory);

    // Mounts an archive; answers its archive index, or -1 when no record is
    // free, the file cannot be opened or is not an archive, or its header is
    // damaged (reported with the path). A failed mount changes nothing.
    int32_t OpenArchive(const char* path, uint32_t flags);
    // Why the last OpenArchive failed ("the file could not be opened",
    // "unrecognised type of bigfile"): what its report said after the path;
    // empty after one that mounted. Mounting thread only.
    const char* GetRefusal() const { return m_refusal.what; }
    // Unmounts; every entry of the archive must be closed.
    void CloseArchive(int32_t index);
    // Ends the device once nothing is open or mounted (and it has been
    // removed from the file system); the memory stays the caller's.
    void Destroy();

    // Device operations. File ids are open-entry record indexes.
    intptr_t Open(char* path, uint32_t mode, FILESYS_HANDLE* extra) override;
    void Close(intptr_t id) override;
    uint32_t Read(intptr_t id, void* buffer, uint32_t count, Device* underlying,
                  intptr_t underlyingId) override;
    // Positions count from the start of the entry; the origin is ignored.
    int64_t Seek(intptr_t id, int64_t position, int32_t origin, Device* underlying,
                 intptr_t underlyingId) override;
    uint64_t Size(intptr_t id) override;
    // The archive's sort key plus the entry's offset.
    uint64_t SortKey(intptr_t id) override;

private:
    template <typename T>
    using List = RuntimeList<T>;

    struct ArchiveRecord {
        ArchiveRecord* m_pLink;
        FILESYS_HANDLE m_file;     // the open archive file
        unsigned char* m_pHeader;  // header and directory, m_headerSize bytes
        uint32_t m_headerSize;
        char m_path[kMaxPathLength + 1];
        uint64_t m_sortKey;
        uint64_t m_position;  // the archive file's position as last set here
    };

    struct OpenFileRecord {
        OpenFileRecord* m_pLink;
        uint32_t m_signature;  // kOpenSignature, 0 when free
        ArchiveRecord* m_pArchive;
        uint64_t m_offset;
        uint64_t m_size;
    };

    BigVFS(uint32_t archives, uint32_t files, ArchiveRecord* archiveRecords, OpenFileRecord* fileRecords);
    ~BigVFS() override;

    bool Valid() const;
    // The live record behind a file id, or null (reported).
    OpenFileRecord* Entry(intptr_t id);
    bool ReadHeader(ArchiveRecord* archive, const char* path, uint32_t flags);
    // Keeps the reason of a refusal reported by the caller.
    void Refused(const char* what);

    ArchiveRecord* m_pArchives;
    uint32_t m_archiveCount;
    OpenFileRecord* m_pFiles;
    uint32_t m_fileCount;
    List<ArchiveRecord> m_freeArchives;
    List<ArchiveRecord> m_activeArchives;  // in mount order
    List<OpenFileRecord> m_freeFiles;
    List<OpenFileRecord> m_activeFiles;
    // Opens run on whichever worker searches "bf:", closes on this device's
    // worker and mounts on the caller's thread: the lists need a lock.
    MUTEX m_mutex;
    BigFileRefusal m_refusal = {};
};

}  // namespace BasaltFile
