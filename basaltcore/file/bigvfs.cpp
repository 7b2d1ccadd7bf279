/*
 * Serves entries of mounted archives as files by turning an entry-relative position into an
 * absolute one in the archive file. Mounting takes a record off the free list, loads and checks
 * the directory, and only then puts the record on the active list, which Open searches. Open ties
 * a file record to an archive record and hands back the archive's file handle. Seek and Read then
 * work through the underlying device and share one position per archive, not per entry. One mutex
 * guards the four lists, while file access during mounting runs outside it.
 */
#include "basaltcore/file/bigvfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "basaltcore/debug/abort.h"
#include "basaltcore/file/bigfile.h"
#include "basaltcore/system/thread.h"
#include "common/allocator.h"

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FILE;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
using Zu::Allocator::ALLOC_PARAM_LINE;
using Zu::Allocator::ALLOC_PARAM_NAME;

namespace BasaltFile {

namespace {

// Every mount and unmount step is synchronous at this priority.
constexpr int32_t kPriority = 100;
constexpr size_t kMemoryAlignment = alignof(std::max_align_t);

// Works for powers of two only, since the mask clears the low bits: 100 aligned to 8 gives 107
// with its low three bits cleared, which is 104.
size_t iAlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Asks for the default options on each call, so a header is freed through whichever allocator they
// name at that moment. They must name the same one from mount to unmount.
IAllocator* iAllocator() {
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    return opts.allocator;
}

// The parameters and the name live on this stack frame and are linked by address, so the chain is
// good only until Alloc returns. The name fits uncut: 11 characters of prefix, up to 259 of path,
// a bracket and the terminator make 272 of 275 bytes.
void* iAllocHeader(uint32_t size, const char* path, uint32_t flags) {
    IAllocator* allocator = iAllocator();
    if (allocator == nullptr) return nullptr;
    char name[BigVFS::kMaxPathLength + 16];
    std::snprintf(name, sizeof name, "BF Header (%s)", path);
    // Heads the chain in both cases; without the flag a default-constructed parameter takes its
    // place.
    AllocParam high = (flags & BigVFS::kFlagHigh) != 0 ? AllocParam(ALLOC_PARAM_FLAGS, 1) : AllocParam();
    AllocParam align(ALLOC_PARAM_ALIGNMENT, uint32_t{BigVFS::kHeaderAlignment});
    AllocParam nameParam(ALLOC_PARAM_NAME, static_cast<const char*>(name));
    AllocParam fileParam(ALLOC_PARAM_FILE, __FILE__);
    AllocParam lineParam(ALLOC_PARAM_LINE, __LINE__);
    AllocParam& chain = high.Chain(align).Chain(nameParam).Chain(fileParam).Chain(lineParam);
    return allocator->Alloc(size, &chain);
}

void iFreeHeader(void* block) {
    IAllocator* allocator = iAllocator();
    if (block != nullptr && allocator != nullptr) allocator->Free(block, 0);
}

}  // namespace

// ---- creation ----

size_t BigVFS::GetMemorySize(uint32_t archives, uint32_t files) {
    // Must describe the same layout that Create carves up: the device, padding, the archive
    // records, then the file records with no gap between the two arrays.
    return iAlignUp(sizeof(BigVFS), alignof(ArchiveRecord)) + sizeof(ArchiveRecord) * archives +
           sizeof(OpenFileRecord) * files;
}

// Allocates nothing itself. The counts must be no larger than those given to GetMemorySize, or the
// record arrays run past the block.
BigVFS* BigVFS::Create(uint32_t archives, uint32_t files, void* memory) {
    if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % kMemoryAlignment != 0) {
        BASALT_RUNTIME_ERROR("BigVFS memory is NULL or not aligned to 16 bytes\n");
        return nullptr;
    }
    // These two let the file records start right after the last archive record without padding,
    // whatever the archive count.
    static_assert(alignof(OpenFileRecord) <= alignof(ArchiveRecord));
    static_assert(sizeof(ArchiveRecord) % alignof(OpenFileRecord) == 0);
    unsigned char* base = static_cast<unsigned char*>(memory);
    auto* archiveRecords =
        reinterpret_cast<ArchiveRecord*>(base + iAlignUp(sizeof(BigVFS), alignof(ArchiveRecord)));
    auto* fileRecords = reinterpret_cast<OpenFileRecord*>(archiveRecords + archives);
    return new (memory) BigVFS(archives, files, archiveRecords, fileRecords);
}

BigVFS::BigVFS(uint32_t archives, uint32_t files, ArchiveRecord* archiveRecords, OpenFileRecord* fileRecords)
    : Device("bf:"),
      m_pArchives(archiveRecords),
      m_archiveCount(archives),
      m_pFiles(fileRecords),
      m_fileCount(files),
      m_mutex{} {
    MUTEX_clear(&m_mutex);
    MUTEX_create(&m_mutex);
    // Records are constructed in place and queued in index order, so the first mount on a new
    // device gets index 0.
    for (uint32_t i = 0; i < archives; ++i) {
        ArchiveRecord* record = new (&m_pArchives[i]) ArchiveRecord{};
        m_freeArchives.PushBack(record);
    }
    for (uint32_t i = 0; i < files; ++i) {
        OpenFileRecord* record = new (&m_pFiles[i]) OpenFileRecord{};
        m_freeFiles.PushBack(record);
    }
}

BigVFS::~BigVFS() = default;

bool BigVFS::Valid() const {
    // Calling through a null device is undefined before it gets here, but a
    // caller that got null from Create and used it anyway should hear of it
    // rather than crash; the laundering keeps the check from being folded away.
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    asm("" : "+r"(self));
    if (self != 0) return true;
    BASALT_RUNTIME_ERROR("Invalid BigVfs object\n");
    return false;
}

void BigVFS::Destroy() {
    if (!Valid()) return;
    {
        // The inner scope ends the lock before MUTEX_destroy, which must not run on a mutex still
        // held.
        MutexScope lock(&m_mutex);
        if (m_freeFiles.count != m_fileCount || m_activeFiles.count != 0) {
            BASALT_RUNTIME_ERROR("Close all open files from this virtual file system first");
            return;
        }
        // The free count is checked as well because a record being mounted or unmounted is on
        // neither list for a while; an empty active list alone would miss it.
        if (m_activeArchives.count != 0 || m_freeArchives.count != m_archiveCount) {
            BASALT_RUNTIME_ERROR("Remove all open archive files first.");
            return;
        }
    }
    MUTEX_destroy(&m_mutex);
    this->~BigVFS();
}

// ---- mounting ----

void BigVFS::Refused(const char* what) {
    std::snprintf(m_refusal.what, sizeof m_refusal.what, "%s", what);
}

// Fills the record only on success. On failure any header block is already freed and the reason
// kept, while the open file is left for OpenArchive to deal with.
bool BigVFS::ReadHeader(ArchiveRecord* archive, const char* path, uint32_t flags) {
    FILESYS_HANDLE file = archive->m_file;
    BigFileRefusal* why = &m_refusal;
    const uint64_t archiveSize = iSyncSize(file, kPriority);
    unsigned char first[kFirstRead];
    const uint64_t got = iSyncRead(file, 0, first, sizeof first, kPriority);
    if (got < sizeof first) {
        // Too short for any header this device takes: say what is wrong
        // with it, naming the file, before refusing it.
        if (BigFileValidate(first, static_cast<size_t>(got), archiveSize, path, why)) {
            // Reached when the few bytes form a valid archive: validation then leaves no reason,
            // so the minimum size has to supply one.
            Refused("its header is too small");
            BASALT_RUNTIME_ERROR("BigFile header is too small!\n");
        }
        return false;
    }
    const uint32_t headerSize = BigFileHeaderSize(first, sizeof first);
    if (headerSize == 0) {
        // Of no type this device reads: said, naming the file, like any
        // other refusal, so a damaged archive never fails in silence.
        BigFileValidate(first, sizeof first, archiveSize, path, why);
        return false;
    }
    // Also keeps the copy of the first 64 bytes inside the new block and the subtraction for
    // `rest` from wrapping below zero.
    if (headerSize < kFirstRead) {
        Refused("its header is too small");
        BASALT_RUNTIME_ERROR("BigFile header is too small!\n");
        return false;
    }
    if (headerSize > archiveSize) {
        // Never allocate what a lying header claims.
        std::snprintf(m_refusal.what, sizeof m_refusal.what,
                      "its header size %u runs past the end of the %llu-byte file", headerSize,
                      static_cast<unsigned long long>(archiveSize));
        BASALT_abortmessage("bigfile %s refused: %s\n", path, m_refusal.what);
        return false;
    }
    auto* header = static_cast<unsigned char*>(iAllocHeader(headerSize, path, flags));
    if (header == nullptr) {
        Refused("no memory for its header");
        BASALT_RUNTIME_ERROR("memory allocation for big file header failed.\n");
        return false;
    }
    if (reinterpret_cast<uintptr_t>(header) % kHeaderAlignment != 0) {
        Refused("its header's memory is not aligned to 64 bytes");
        BASALT_RUNTIME_ERROR("Allocation is not aligned to 64 bytes.\n");
        iFreeHeader(header);
        return false;
    }
    std::memcpy(header, first, sizeof first);
    // A 200-byte header leaves 136 bytes to read from offset 64; one of exactly 64 bytes is
    // complete already and skips the second read.
    const uint64_t rest = headerSize - sizeof first;
    const uint64_t held = sizeof first + (rest != 0 ? iSyncRead(file, sizeof first, header + sizeof first, rest,
                                                                kPriority)
                                                    : 0);
    // Refuses a truncated or lying archive, naming it; a short read shows as
    // a header that runs past the bytes held.
    if (!BigFileValidate(header, static_cast<size_t>(held), archiveSize, path, why)) {
        iFreeHeader(header);
        return false;
    }
    // From here the record owns the block, and CloseArchive frees it.
    archive->m_pHeader = header;
    archive->m_headerSize = headerSize;
    // The reads above covered the file from byte 0 up to the header's end, so tracking starts
    // there.
    archive->m_position = headerSize;
    return true;
}

// Once popped, the record is on no list and no other thread can reach it, so the slow file work
// needs no lock.
int32_t BigVFS::OpenArchive(const char* path, uint32_t flags) {
    if (!Valid()) return -1;
    m_refusal = BigFileRefusal{};
    // A path of 259 characters plus its terminator exactly fills m_path.
    if (path == nullptr || std::strlen(path) > kMaxPathLength) {
        Refused("its path is null or too long");
        BASALT_RUNTIME_ERROR("archive path is NULL or too long\n");
        return -1;
    }
    ArchiveRecord* archive;
    {
        MutexScope lock(&m_mutex);
        archive = m_freeArchives.PopFront();
    }
    if (archive == nullptr) {
        Refused("no archive record is free");
        return -1;
    }

    archive->m_file = iSyncOpen(path, FILESYS_MODE_READONLY, kPriority);
    if (archive->m_file == nullptr) Refused("the file could not be opened");
    if (archive->m_file == nullptr || !ReadHeader(archive, path, flags)) {
        // The handle must be passed on before the reset below, which wipes the record's copy of
        // it.
        if (archive->m_file != nullptr) iSyncHandleOp(archive->m_file, kPriority);
        *archive = ArchiveRecord{};
        MutexScope lock(&m_mutex);
        // Goes back to the front, so the next attempt gets the same index again.
        m_freeArchives.PushFront(archive);
        return -1;
    }
    std::memcpy(archive->m_path, path, std::strlen(path) + 1);
    // The file system keeps its handles to itself; the same path opened once
    // more on the caller's thread gives the archive file's sort key.
    uint64_t sortKey = 0;
    FILESYS_fileinfo(path, 0, &sortKey, nullptr);
    archive->m_sortKey = sortKey;
    // Comes last because Open may use the record as soon as it is on the active list; header, path
    // and sort key must be complete by then.
    MutexScope lock(&m_mutex);
    m_activeArchives.PushBack(archive);
    return static_cast<int32_t>(archive - m_pArchives);
}

void BigVFS::CloseArchive(int32_t index) {
    if (!Valid()) return;
    if (index < 0 || static_cast<uint32_t>(index) >= m_archiveCount) {
        BASALT_RUNTIME_ERROR("Invalid bighandle");
        return;
    }
    ArchiveRecord* archive = &m_pArchives[index];
    {
        MutexScope lock(&m_mutex);
        // The check and the removal share one lock, so no Open can add an entry of this archive
        // between them.
        for (const OpenFileRecord* at = m_activeFiles.head; at != nullptr; at = at->m_pLink) {
            if (at->m_pArchive == archive) {
                BASALT_RUNTIME_ERROR("Close all open subfiles before closing this bigfile\n");
                return;
            }
        }
        // Checked before anything is freed, so that unmounting twice frees nothing twice.
        if (!m_activeArchives.Remove(archive)) {
            BASALT_RUNTIME_ERROR("This bigfile was not found in the active list");
            return;
        }
    }
    // Off the active list and without open entries, the archive can no longer be reached through
    // Open, so it is taken apart outside the lock.
    iFreeHeader(archive->m_pHeader);
    iSyncHandleOp(archive->m_file, kPriority);
    *archive = ArchiveRecord{};
    MutexScope lock(&m_mutex);
    m_freeArchives.PushBack(archive);
}

// ---- device operations ----

BigVFS::OpenFileRecord* BigVFS::Entry(intptr_t id) {
    if (!Valid()) return nullptr;
    // The range test comes first so that a bad id never indexes the array. A free record has
    // signature 0, so an id used after Close is refused until its record is taken again.
    if (id >= 0 && static_cast<uintptr_t>(id) < m_fileCount && m_pFiles[id].m_signature == kOpenSignature)
        return &m_pFiles[id];
    BASALT_RUNTIME_ERROR("invalid signature");
    return nullptr;
}

intptr_t BigVFS::Open(char* path, uint32_t /*mode*/, FILESYS_HANDLE* extra) {
    if (!Valid() || path == nullptr) return -1;
    const char* name = path;
    if (std::strncmp(name, "bf:", 3) == 0) name += 3;
    if (*name == '/' || *name == '\\') ++name;
    // "archive|entry" names the archive by its mount path.
    const char* archiveName = nullptr;
    size_t archiveLength = 0;
    // For "bf:/a.big|x.tga" the prefix and one slash are already skipped, so the archive name is
    // "a.big" with length 5 and the entry name is "x.tga".
    if (const char* bar = std::strchr(name, '|')) {
        archiveName = name;
        archiveLength = static_cast<size_t>(bar - name);
        name = bar + 1;
    }

    // Held until the file record points at the archive; otherwise CloseArchive could unmount it
    // between the lookup and that link.
    MutexScope lock(&m_mutex);
    ArchiveRecord* found = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    for (ArchiveRecord* archive = m_activeArchives.head; archive != nullptr; archive = archive->m_pLink) {
        if (archiveName != nullptr) {
            // Equal prefixes are not enough: "a.big" must not match a mount of "a.bigger", hence
            // the terminator test. Unlike entry names, mount paths are compared with case.
            if (std::strncmp(archive->m_path, archiveName, archiveLength) != 0 ||
                archive->m_path[archiveLength] != '\0')
                continue;
        }
        // The quiet form, because a miss here just moves the search to the next archive. The index
        // 0 is ignored as a name is given.
        if (BIG_locateentryquiet(archive->m_pHeader, archive->m_headerSize, name, 0, &offset, &size) !=
            nullptr) {
            found = archive;
            break;
        }
        // The first archive of that name decides.
        if (archiveName != nullptr) break;
    }
    if (found == nullptr) return -1;

    // Taken only after a match, so a failed lookup uses up no record.
    OpenFileRecord* record = m_freeFiles.PopFront();
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR(
            "out of bigfile handles.  Close some files or increase the number passed to "
            "BasaltFile::BigVFS::Create");
        return -1;
    }
    record->m_signature = kOpenSignature;
    record->m_pArchive = found;
    record->m_offset = offset;
    record->m_size = size;
    m_activeFiles.PushBack(record);
    // The file system reads and seeks the archive file for this entry.
    if (extra != nullptr) *extra = found->m_file;
    return record - m_pFiles;
}

void BigVFS::Close(intptr_t id) {
    OpenFileRecord* record = Entry(id);
    if (record == nullptr) return;
    MutexScope lock(&m_mutex);
    // Must precede the reset, which clears the link that the list runs through.
    m_activeFiles.Remove(record);
    *record = OpenFileRecord{};
    m_freeFiles.PushBack(record);
}

int64_t BigVFS::Seek(intptr_t id, int64_t position, int32_t /*origin*/, Device* underlying,
                     intptr_t underlyingId) {
    OpenFileRecord* record = Entry(id);
    // The archive's own file is never a "bf:" file: that would read itself for ever.
    if (record == nullptr || underlying == nullptr || underlying == this || position < 0) return -1;
    ArchiveRecord* archive = record->m_pArchive;
    // Beyond the end the archive is left at the entry's end, where reads find nothing.
    const uint64_t target = record->m_offset + std::min<uint64_t>(static_cast<uint64_t>(position), record->m_size);
    // Skipping the seek is right only while the archive file is moved through this device alone,
    // since m_position is merely a record of the last move.
    if (archive->m_position != target) {
        const int64_t reached =
            underlying->Seek(underlyingId, static_cast<int64_t>(target), 0, underlying, underlyingId);
        // A negative answer becomes a huge unsigned value, past the end of any entry, so reads
        // find nothing and the next Seek does not match it and tries again.
        archive->m_position = static_cast<uint64_t>(reached);
        if (reached < 0 || static_cast<uint64_t>(reached) != target) return -1;
    }
    return position;
}

// Starts wherever the archive file was last left. After another entry of the same archive has been
// used, this entry needs its own Seek first.
uint32_t BigVFS::Read(intptr_t id, void* buffer, uint32_t count, Device* underlying, intptr_t underlyingId) {
    OpenFileRecord* record = Entry(id);
    if (record == nullptr || underlying == nullptr || underlying == this) return 0;
    ArchiveRecord* archive = record->m_pArchive;
    const uint64_t end = record->m_offset + record->m_size;
    // Only the entry's own bytes: outside them (a failed seek, or none
    // before the read) there is nothing to read.
    if (archive->m_position < record->m_offset || archive->m_position >= end) return 0;
    // With the entry at 1000, size 200 and the file at 1150, a request for 100 bytes is cut to 50.
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, end - archive->m_position));
    // Capping the answer at `wanted` keeps the tracked position from passing the entry's end.
    const uint32_t got = std::min(underlying->Read(underlyingId, buffer, wanted, underlying, underlyingId), wanted);
    archive->m_position += got;
    return got;
}

uint64_t BigVFS::Size(intptr_t id) {
    const OpenFileRecord* record = Entry(id);
    return record != nullptr ? record->m_size : 0;
}

uint64_t BigVFS::SortKey(intptr_t id) {
    const OpenFileRecord* record = Entry(id);
    // Adding the offset orders entries of one archive by their place in it: with an archive key of
    // 5000, offsets 300 and 900 give 5300 and 5900.
    return record != nullptr ? record->m_pArchive->m_sortKey + record->m_offset : 0;
}

}  // namespace BasaltFile
