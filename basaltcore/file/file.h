#pragma once

// Blocking whole-file functions over the file system's operation queue.
// Each call runs its open, size query, reads or write and close inside one
// atomic section of the device its path names, at priority 100 (the open)
// and 99 (everything after it), so that less urgent file work cannot slip
// in between the steps. They wait with FILESYS_waitop, so they may be
// called from any thread except a device worker.
//
// Buffers come from the file library's allocator (FILESYSOPTS) and belong to
// the caller, who frees them through the same allocator. Flag bits:
// FILE_FLAG_ALIGN asks for FILESYSOPTS.BufferAlignment, FILE_FLAG_HIGH for
// the allocator's high-memory placement; other bits are ignored.
//
// Failures (a file that cannot be opened, memory that cannot be reserved, a
// read or write that moves fewer bytes than the file or request holds) are
// reported through the runtime's abort path with the path in the text, and
// the call answers its failure value. The quiet twins never report such
// failures; misuse (a bad size pointer, a zero buffer size) is reported by
// both.

#include <cstdint>

enum : uint32_t {
    FILE_FLAG_HIGH = 0x100,   // adds a type-4 (high memory) allocation parameter
    FILE_FLAG_ALIGN = 0x400,  // aligns the buffer to FILESYSOPTS.BufferAlignment
};

// The bytes the first read of FILE_loadbigheader takes; most directories fit.
enum : uint32_t { FILE_BIGHEADER_FIRSTREAD = 2048 };

// A new buffer holding the whole file, or null. `size` (may be null)
// receives the file's size when a buffer is returned.
void* FILE_load(const char* path, uint32_t* size, uint32_t flags);
void* FILE_loadquiet(const char* path, uint32_t* size, uint32_t flags);

// Reads up to `bufferSize` bytes from the start of the file into `buffer`;
// answers the bytes read (the file's size when it is smaller), 0 on failure.
uint32_t FILE_loadat(const char* path, void* buffer, uint32_t bufferSize, uint32_t flags);
uint32_t FILE_loadatquiet(const char* path, void* buffer, uint32_t bufferSize, uint32_t flags);

// Loads `count` files with FILE_loadquiet, storing each buffer (null when it
// failed) and, when `sizes` is given, each size. Every file is tried; the
// answer is true only when all loaded.
bool FILE_scatterload(int32_t count, const char* const* paths, void** buffers, uint32_t* sizes,
                      uint32_t flags);
bool FILE_scatterloadquiet(int32_t count, const char* const* paths, void** buffers,
                           uint32_t* sizes, uint32_t flags);

// A new buffer holding a big-file archive's header and directory (its header
// size in bytes, which `headerSize` receives when given), or null. A damaged
// archive (a directory that does not fit its header size or the file, a
// count that does not match, entries that run past the end of the file) is
// refused with a report naming the file, by both forms: damage is reported
// as the archive reader reports it, only a missing file goes unsaid.
void* FILE_loadbigheader(const char* path, uint32_t flags, uint32_t* headerSize = nullptr);
void* FILE_loadbigheaderquiet(const char* path, uint32_t flags, uint32_t* headerSize = nullptr);

// Creates or truncates the file and writes `count` bytes; true only when
// every byte was written.
bool FILE_save(const char* path, const void* buffer, uint32_t count);
bool FILE_savequiet(const char* path, const void* buffer, uint32_t count);

// The file's size in bytes, 0 when it cannot be opened; FILE_size reports
// that on the file-device channel, FILE_sizequiet does not.
uint32_t FILE_size(const char* path);
uint32_t FILE_sizequiet(const char* path);
// True when the file exists.
bool FILE_exists(const char* path);
