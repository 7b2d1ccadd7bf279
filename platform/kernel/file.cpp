/*
 * Maps the drive letters D, T, U and Z to host directories and carries out file calls on paths
 * such as "D:\dir\name". SetDriveRoot must map a letter before a path on it can resolve. Calls
 * that take a file path send it through Resolve, which builds the host path one component at a
 * time and checks that it lies under the drive's root. An open handle is a plain descriptor, so
 * reads, writes and seeks no longer consult the drive table. That table is shared by all threads
 * under g_driveLock, while failures leave an errno code in a per-thread slot.
 */
#include "platform/kernel/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::kernel {

namespace {

// Success does not reset this, so the code means something only right after a call has reported
// failure.
thread_local int t_lastError = 0;

// Returns false so that a bool function can fail in one statement; others write `Fail(code), -1`
// to record the code and return their own failure value.
bool Fail(int code) {
    t_lastError = code;
    return false;
}

// ---- drive table ----

struct Drive {
    // The letters never change, so FindDrive reads them without the lock. `mapped` and `root` are
    // read and written only under g_driveLock.
    char letter;
    bool mapped;
    char root[PATH_MAX];
};

Drive g_drives[] = {{'D', false, {}}, {'T', false, {}}, {'U', false, {}}, {'Z', false, {}}};
pthread_mutex_t g_driveLock = PTHREAD_MUTEX_INITIALIZER;

// Finds the entry whether or not it is mapped; null means that the letter is not a drive at all.
// The pointer stays valid because the table is static.
Drive* FindDrive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    for (Drive& d : g_drives) {
        if (d.letter == letter) return &d;
    }
    return nullptr;
}

// Copies the drive's root out under the lock, so a concurrent remap never
// tears a path in use.
bool CopyRoot(char letter, char* root) {
    Drive* drive = FindDrive(letter);
    if (drive == nullptr) return false;
    pthread_mutex_lock(&g_driveLock);
    bool mapped = drive->mapped;
    // Copies the whole array, so the caller's buffer must hold PATH_MAX bytes.
    if (mapped) std::memcpy(root, drive->root, sizeof drive->root);
    pthread_mutex_unlock(&g_driveLock);
    return mapped;
}

bool IsUnder(const char* path, const char* root) {
    size_t rootLength = std::strlen(root);
    // The root "/" already ends in the separator that the test below looks for after the prefix,
    // so "/etc" would fail there.
    if (rootLength == 1 && root[0] == '/') return path[0] == '/';
    // The character after the prefix must end the path or be a slash: under "/data/game",
    // "/data/game/x" passes and "/data/game2" does not.
    return std::strncmp(path, root, rootLength) == 0 && (path[rootLength] == '\0' || path[rootLength] == '/');
}

// ---- path resolution ----

struct Resolved {
    char root[PATH_MAX];
    char host[PATH_MAX];
    bool exists;     // the last component exists (as a file, directory or link)
    bool lastIsLink;  // ... and is a symbolic link
};

// Finds `name` in `directory` ignoring case; of several matches the smallest
// by byte order wins, so the choice never depends on directory order.
bool FindIgnoringCase(const char* directory, const char* name, char* found) {
    DIR* dir = opendir(directory);
    // A directory that cannot be opened counts as having no match, so the caller treats the name
    // as missing.
    if (dir == nullptr) return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) != 0) continue;
        // `found` holds nothing until the first match, hence the test of `any` first. For
        // "readme", "README" wins over "Readme" because 'E' sorts before 'e'.
        if (!any || std::strcmp(entry->d_name, found) < 0) {
            std::snprintf(found, NAME_MAX + 1, "%s", entry->d_name);
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// Resolves a drive path (see ResolvePath). With `followLast` false a link in
// the last place is checked as the link itself (delete), not its target.
bool Resolve(const char* path, bool followLast, Resolved* out) {
    if (path == nullptr || path[0] == '\0' || path[1] != ':') return Fail(EINVAL);
    // From here on the work uses a private copy of the root, so a remap by another thread does not
    // change the path halfway.
    if (FindDrive(path[0]) == nullptr || !CopyRoot(path[0], out->root)) return Fail(ENODEV);

    size_t length = std::strlen(out->root);
    std::memcpy(out->host, out->root, length + 1);
    // Where each component added so far starts, to take it back on "..".
    size_t starts[PATH_MAX / 2];
    // Each component adds at least two bytes to `host`, a slash and a character, and `host` stays
    // under PATH_MAX, so depth cannot outgrow `starts`.
    size_t depth = 0;
    out->exists = true;
    out->lastIsLink = false;
    bool missing = false;  // a component before this one did not exist

    // The walk begins after the colon and skips separators, so "D:name" and "D:\name" both start
    // at the root.
    const char* p = path + 2;
    while (*p != '\0') {
        while (*p == '/' || *p == '\\') ++p;
        if (*p == '\0') break;
        const char* end = p;
        while (*end != '\0' && *end != '/' && *end != '\\') ++end;
        size_t n = static_cast<size_t>(end - p);
        const char* next = end;

        // This comes before the "." and ".." cases, so "D:\new\.." fails when "new" does not
        // exist, although the text leads back to the root.
        if (missing) return Fail(ENOENT);  // only the last component may be missing
        if (n == 1 && p[0] == '.') {
            p = next;
            continue;
        }
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (depth == 0) return Fail(EACCES);  // above the root
            // Goes back by text: with root "/data", "a" is added at 5, and ".." cuts "/data/a"
            // back to "/data". If the component was a link, the link's own name is removed; its
            // target's parent plays no part.
            length = starts[--depth];
            out->host[length] = '\0';
            out->exists = true;
            out->lastIsLink = false;
            p = next;
            continue;
        }
        if (n > NAME_MAX) return Fail(ENAMETOOLONG);
        // Leaves room for the slash, the name and the terminator; `starts` and `host` are
        // untouched when it fails.
        if (length + 1 + n >= PATH_MAX) return Fail(ENAMETOOLONG);

        char name[NAME_MAX + 1];
        std::memcpy(name, p, n);
        name[n] = '\0';
        starts[depth++] = length;
        out->host[length] = '/';
        std::memcpy(out->host + length + 1, name, n + 1);

        struct stat st;
        // lstat, not stat, so that a link whose target is gone still counts as an existing
        // component.
        if (lstat(out->host, &st) != 0) {
            // The exact spelling wins without a directory scan. Other errors, such as a file used
            // as a directory, are reported as they are.
            if (errno != ENOENT) return Fail(errno);
            // Fall back to a case-insensitive match in the parent directory.
            char found[NAME_MAX + 1];
            // Cuts `host` down to the parent directory for the search; the slash is put back right
            // after it.
            out->host[length] = '\0';
            bool matched = FindIgnoringCase(length == 0 ? "/" : out->host, name, found);
            out->host[length] = '/';
            if (matched) {
                std::memcpy(out->host + length + 1, found, std::strlen(found) + 1);
                // The first lstat failed, so `st` must be filled for the name found before the
                // link test below reads it.
                if (lstat(out->host, &st) != 0) return Fail(errno);
            } else {
                // Not yet an error: if this is the last component, Resolve succeeds with `exists`
                // false, which lets FileOpen create the file.
                missing = true;
            }
        }
        out->exists = !missing;
        out->lastIsLink = !missing && S_ISLNK(st.st_mode);
        length = std::strlen(out->host);
        p = next;
    }

    // Confinement: what the path really names must lie under the root. A
    // missing or unfollowed last component is judged by its directory.
    char real[PATH_MAX];
    // Depth 0 is the root itself and needs no check. A followed link with no target fails in
    // realpath, so nothing can be created through it.
    if (out->exists && (followLast || !out->lastIsLink) && depth > 0) {
        if (realpath(out->host, real) == nullptr) return Fail(errno);
        if (!IsUnder(real, out->root)) return Fail(EACCES);
    } else if (depth > 0) {
        // Judging only the directory lets FileDelete remove a link that points outside the root,
        // since the link itself lies inside.
        size_t parentLength = starts[depth - 1];
        char saved = out->host[parentLength];
        out->host[parentLength] = '\0';
        const char* parent = parentLength == 0 ? "/" : out->host;
        const char* ok = realpath(parent, real);
        // Restored before the result is tested, so `host` is whole again on every way out.
        out->host[parentLength] = saved;
        if (ok == nullptr) return Fail(errno);
        if (!IsUnder(real, out->root)) return Fail(EACCES);
    }
    return true;
}

// After an open: what the descriptor really refers to must still lie under
// the root (guards against a link swapped in between check and open).
bool DescriptorUnder(int fd, const char* root) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return true;  // no /proc: the check before the open stands
    target[n] = '\0';
    return IsUnder(target, root);
}

// Linux moves just under 2 GiB in one read or write, so 1 GiB a step stays within that; Transfer
// loops for the rest.
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

// ---- drives ----

bool SetDriveRoot(char drive, const char* hostDirectory) {
    Drive* d = FindDrive(drive);
    if (d == nullptr) return Fail(EINVAL);
    // A null or empty directory unmaps the drive. Handles already open on it keep working.
    if (hostDirectory == nullptr || hostDirectory[0] == '\0') {
        pthread_mutex_lock(&g_driveLock);
        d->mapped = false;
        d->root[0] = '\0';
        pthread_mutex_unlock(&g_driveLock);
        return true;
    }
    char real[PATH_MAX];
    // The root must be stored in its real form, because IsUnder compares it as text with realpath
    // results. A root spelled through a link would match none of them.
    if (realpath(hostDirectory, real) == nullptr) return Fail(errno);
    struct stat st;
    if (stat(real, &st) != 0) return Fail(errno);
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
    // The checks are done by now, so a bad directory leaves the old mapping in place and the lock
    // is held only for the copy.
    pthread_mutex_lock(&g_driveLock);
    std::memcpy(d->root, real, std::strlen(real) + 1);
    d->mapped = true;
    pthread_mutex_unlock(&g_driveLock);
    return true;
}

bool GetDriveRoot(char drive, char* buffer, size_t bufferSize) {
    char root[PATH_MAX];
    if (buffer == nullptr) return Fail(EINVAL);
    if (FindDrive(drive) == nullptr || !CopyRoot(drive, root)) return Fail(ENODEV);
    size_t n = std::strlen(root);
    if (n + 1 > bufferSize) return Fail(ENAMETOOLONG);
    std::memcpy(buffer, root, n + 1);
    return true;
}

// Succeeds also when only the last component is missing, so success does not prove that the file
// exists.
bool ResolvePath(const char* path, char* buffer, size_t bufferSize) {
    if (buffer == nullptr) return Fail(EINVAL);
    Resolved r;
    if (!Resolve(path, true, &r)) return false;
    size_t n = std::strlen(r.host);
    if (n + 1 > bufferSize) return Fail(ENAMETOOLONG);
    std::memcpy(buffer, r.host, n + 1);
    return true;
}

// ---- files ----

FileHandle FileOpen(const char* path, FileCreation creation, uint32_t flags) {
    const bool write = (flags & kFileOpenWrite) != 0;
    int oflags = O_CLOEXEC | O_NONBLOCK | (write ? O_RDWR : O_RDONLY);
    switch (creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::TruncateExisting:
        if (!write) return Fail(EINVAL), kInvalidFile;
        oflags |= O_TRUNC;
        break;
    // Resolve has already put in the spelling found on disk, so asking for "NAME" where "name"
    // exists fails with EEXIST instead of making a second file.
    case FileCreation::CreateNew: oflags |= O_CREAT | O_EXCL; break;
    case FileCreation::CreateAlways: oflags |= O_CREAT | O_TRUNC; break;
    default: return Fail(EINVAL), kInvalidFile;
    }

    Resolved r;
    if (!Resolve(path, true, &r)) return kInvalidFile;
    // A name that did not exist is created without following a link planted
    // there since.
    if (!r.exists) oflags |= O_NOFOLLOW;

    // O_NONBLOCK keeps a FIFO under the root from hanging the open; it is
    // cleared again for the regular file that remains.
    int fd = open(r.host, oflags, 0666);
    if (fd < 0) return Fail(errno), kInvalidFile;
    struct stat st;
    int error = 0;
    // These tests look at the descriptor and not the path, so they describe what was really
    // opened.
    if (fstat(fd, &st) != 0) error = errno;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (!DescriptorUnder(fd, r.root)) error = EACCES;
    if (error != 0) {
        close(fd);
        return Fail(error), kInvalidFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a hint to the system, so its result is ignored.
    if (flags & kFileOpenSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

bool FileClose(FileHandle file) {
    if (file < 0) return Fail(EBADF);
    // On Linux an interrupted close has already released the descriptor. Trying again could close
    // one that another thread has just been given.
    if (close(file) != 0 && errno != EINTR) return Fail(errno);
    return true;
}

int64_t FileSeek(FileHandle file, int64_t offset, SeekOrigin origin) {
    int whence;
    switch (origin) {
    case SeekOrigin::Begin: whence = SEEK_SET; break;
    case SeekOrigin::Current: whence = SEEK_CUR; break;
    case SeekOrigin::End: whence = SEEK_END; break;
    default: return Fail(EINVAL), -1;
    }
    if (file < 0) return Fail(EBADF), -1;
    // A position past the end is allowed; one before the start fails.
    off_t position = lseek(file, static_cast<off_t>(offset), whence);
    if (position < 0) return Fail(errno), -1;
    return position;
}

namespace {

// Transfers until everything moved, the end of the file, or an error;
// returns what moved, or -1 when an error came before anything moved.
template <typename Step>
int64_t Transfer(FileHandle file, size_t count, Step step) {
    if (file < 0) return Fail(EBADF), -1;
    size_t done = 0;
    while (done < count) {
        // A count of 2.5 GiB goes as 1, 1 and 0.5 GiB, if each step moves all it is asked to.
        size_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        ssize_t n = step(done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Once bytes have moved, the caller gets the short count and the error is not
            // recorded.
            if (done == 0) return Fail(errno), -1;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

}  // namespace

int64_t FileRead(FileHandle file, void* buffer, size_t count) {
    if (buffer == nullptr && count > 0) return Fail(EFAULT), -1;
    char* bytes = static_cast<char*>(buffer);
    // read moves the file position itself, so `done` shifts only the buffer.
    return Transfer(file, count, [&](size_t done, size_t chunk) { return read(file, bytes + done, chunk); });
}

int64_t FileWrite(FileHandle file, const void* buffer, size_t count) {
    if (buffer == nullptr && count > 0) return Fail(EFAULT), -1;
    const char* bytes = static_cast<const char*>(buffer);
    return Transfer(file, count, [&](size_t done, size_t chunk) { return write(file, bytes + done, chunk); });
}

// pread neither uses nor moves the file position, so the offset has to advance with `done` as the
// buffer does.
int64_t FileReadAt(FileHandle file, uint64_t offset, void* buffer, size_t count) {
    if (buffer == nullptr && count > 0) return Fail(EFAULT), -1;
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(EINVAL), -1;
    char* bytes = static_cast<char*>(buffer);
    return Transfer(file, count, [&](size_t done, size_t chunk) {
        return pread(file, bytes + done, chunk, static_cast<off_t>(offset + done));
    });
}

// Leaves the file position alone, as FileReadAt does. Writing past the end makes the file longer,
// and the gap reads as zeros.
int64_t FileWriteAt(FileHandle file, uint64_t offset, const void* buffer, size_t count) {
    if (buffer == nullptr && count > 0) return Fail(EFAULT), -1;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(EINVAL), -1;
    const char* bytes = static_cast<const char*>(buffer);
    return Transfer(file, count, [&](size_t done, size_t chunk) {
        return pwrite(file, bytes + done, chunk, static_cast<off_t>(offset + done));
    });
}

bool FileSize(FileHandle file, uint64_t* size) {
    if (size == nullptr) return Fail(EINVAL);
    struct stat st;
    if (file < 0) return Fail(EBADF);
    if (fstat(file, &st) != 0) return Fail(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The key is the low 32 bits of the inode number. Two files can share one, so it can order files
// but not identify them.
bool FileSortKey(FileHandle file, uint32_t* key) {
    if (key == nullptr) return Fail(EINVAL);
    struct stat st;
    if (file < 0) return Fail(EBADF);
    if (fstat(file, &st) != 0) return Fail(errno);
    *key = static_cast<uint32_t>(st.st_ino);
    return true;
}

bool FileDelete(const char* path) {
    Resolved r;
    // `false` keeps a link in the last place from being followed, so the link goes and its target
    // stays.
    if (!Resolve(path, false, &r)) return false;
    if (!r.exists) return Fail(ENOENT);
    struct stat st;
    if (lstat(r.host, &st) != 0) return Fail(errno);
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    if (unlink(r.host) != 0) return Fail(errno);
    return true;
}

uint32_t FileAttributes(const char* path) {
    Resolved r;
    if (!Resolve(path, true, &r)) return kInvalidFileAttributes;
    if (!r.exists) return Fail(ENOENT), kInvalidFileAttributes;
    struct stat st;
    if (stat(r.host, &st) != 0) return Fail(errno), kInvalidFileAttributes;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
    // access asks for this process, so the bit reflects its own rights and not just the mode bits.
    // A directory can carry both attributes.
    if (access(r.host, W_OK) != 0) attributes |= kFileAttributeReadOnly;
    // The normal attribute stands alone, returned only when no other bit is set, so 0 is never a
    // result.
    return attributes != 0 ? attributes : kFileAttributeNormal;
}

// Only the letter and colon count; the rest of the path is not looked at. The drive must be
// mapped, and 0 means failure.
uint32_t DiskSectorSize(const char* rootPath) {
    constexpr uint32_t discSectorSize = 2048;
    constexpr uint32_t diskSectorSize = 512;
    if (rootPath == nullptr || rootPath[0] == '\0' || rootPath[1] != ':') return Fail(EINVAL), 0;
    Drive* drive = FindDrive(rootPath[0]);
    if (drive == nullptr) return Fail(ENODEV), 0;
    pthread_mutex_lock(&g_driveLock);
    const bool mapped = drive->mapped;
    pthread_mutex_unlock(&g_driveLock);
    if (!mapped) return Fail(ENODEV), 0;
    return (rootPath[0] == 'D' || rootPath[0] == 'd') ? discSectorSize : diskSectorSize;
}

int LastErrorCode() { return t_lastError; }

// Gives code outside this file's unnamed namespace a way to set the calling thread's slot, which
// LastErrorCode then returns.
void detail::SetLastErrorCode(int code) { t_lastError = code; }

}  // namespace platform::kernel
