#pragma once

// Files on the console drives, mapped onto host directories.
//
// Drives: "D:" (the data directory), "T:", "U:" and "Z:" each map to a host
// root directory set with SetDriveRoot. A drive path is the drive name (either
// case) followed by components separated by '\' or '/'. A component that does
// not exist as written is looked up case-insensitively in its directory.
// Every path is confined to its drive's root: a ".." above the root, or a
// symbolic link that leads outside it, fails the operation (error EACCES).
//
// Every failing call records an errno-style code for LastErrorCode.

#include <cstddef>
#include <cstdint>

namespace platform::kernel {

// ---- drives ----

// Maps a drive ('D', 'T', 'U' or 'Z', either case) to a host directory, which
// must exist. Null or "" unmaps the drive. False (mapping unchanged) for
// another letter or a directory that does not exist.
bool SetDriveRoot(char drive, const char* hostDirectory);

// Copies the drive's root (the canonical host path, no trailing '/') into
// `buffer`; false when the drive is unmapped, unknown or the buffer too small.
bool GetDriveRoot(char drive, char* buffer, size_t bufferSize);

// Resolves a drive path to the host path that the file calls would use:
// separators turned to '/', "." dropped, ".." taken back within the path,
// each component matched as written or else case-insensitively, symbolic
// links checked to stay under the root. Components that do not exist are
// kept as written; only the last component may be missing. False (with the
// error recorded) for an unknown or unmapped drive, a missing directory, a
// path that leaves its root, or a result longer than the buffer.
bool ResolvePath(const char* path, char* buffer, size_t bufferSize);

// ---- files ----

// A host file descriptor; kInvalidFile is never a valid file.
using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

enum class FileCreation : uint8_t {
    OpenExisting,      // fail when the file does not exist
    TruncateExisting,  // fail when it does not exist, else empty it
    CreateNew,         // fail when it exists
    CreateAlways,      // create, or empty an existing file
};

enum FileOpenFlags : uint32_t {
    kFileOpenWrite = 1u << 0,         // read and write access (otherwise read only)
    kFileOpenSequential = 1u << 1,    // hint: read front to back
    kFileOpenNoBuffering = 1u << 2,   // hint only; the host's cache is still used
};

// Opens a drive path. CreateNew and CreateAlways may open read-only (the new
// or emptied file is then only readable through this handle);
// TruncateExisting needs kFileOpenWrite (EINVAL otherwise). Only regular files
// open: a directory fails with EISDIR, any other kind with EINVAL. Returns
// kInvalidFile on failure.
FileHandle FileOpen(const char* path, FileCreation creation, uint32_t flags);

// Closes the file; false for an invalid handle.
bool FileClose(FileHandle file);

enum class SeekOrigin : uint8_t { Begin, Current, End };

// Moves the file position; returns the new position, or -1 (position
// unchanged) when the result would be negative or the handle is invalid.
int64_t FileSeek(FileHandle file, int64_t offset, SeekOrigin origin);

// Reads up to `count` bytes at the file position and advances it; fewer only
// at the end of the file. Returns the bytes read, or -1 on failure.
int64_t FileRead(FileHandle file, void* buffer, size_t count);
// Writes `count` bytes at the file position and advances it; returns the
// bytes written, or -1 on failure.
int64_t FileWrite(FileHandle file, const void* buffer, size_t count);

// The same at an explicit offset, leaving the file position alone (a blocking
// positioned transfer; safe on several threads with one handle).
int64_t FileReadAt(FileHandle file, uint64_t offset, void* buffer, size_t count);
int64_t FileWriteAt(FileHandle file, uint64_t offset, const void* buffer, size_t count);

// The file's size in bytes; false on failure.
bool FileSize(FileHandle file, uint64_t* size);

// A key that orders files roughly by where they lie on their medium, for
// scheduling reads. On Linux: the low 32 bits of the file's inode number (files
// written together tend to have near numbers). False on failure.
bool FileSortKey(FileHandle file, uint32_t* key);

// Deletes a file (not a directory). A symbolic link is removed itself, never
// its target. False on failure.
bool FileDelete(const char* path);

// The attributes of a drive path, as the console numbers them: directory
// 0x10, read-only 1 (no write permission), otherwise normal 0x80.
// kInvalidFileAttributes (error recorded) when the path does not resolve or
// names nothing.
inline constexpr uint32_t kFileAttributeReadOnly = 0x1;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeNormal = 0x80;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
uint32_t FileAttributes(const char* path);

// The sector size of the drive whose root path ("d:\") is given: 2048 for D:
// (the disc), 512 for the others. 0 (error recorded) for a path that names no
// mapped drive.
uint32_t DiskSectorSize(const char* rootPath);

// The errno-style code of the calling thread's last failed call here
// (e.g. ENOENT, EEXIST, EACCES, EBADF, EINVAL); 0 before any failure.
// Overlapped transfers (overlapped.h) add their own codes above errno's.
int LastErrorCode();

namespace detail {
// Records the calling thread's code for LastErrorCode.
void SetLastErrorCode(int code);
}  // namespace detail

}  // namespace platform::kernel
