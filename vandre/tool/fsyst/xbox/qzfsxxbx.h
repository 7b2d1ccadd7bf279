#pragma once

// The console file system: a QzFileSystem over the console drives of the
// kernel layer. It serves the names that start with its own device prefix
// and, as the default file system, names without a prefix; a name with
// another drive's prefix is refused, never moved onto this drive. Paths are
// the device name and the name after its first colon, with '/' and '\' both
// turned into '\', in a buffer of 256 characters.
//
// Files open synchronously (blocking transfers at the file position) or
// asynchronously (overlapped transfers of whole sectors whose end the caller
// observes by polling fSync, which then runs the completion callback).
// Transfer errors are left in the manager's lastError: 997 and 996 mean a
// transfer still runs. Main thread only, apart from the manager's lock.

#include <cstdint>

#include "platform/kernel/file.h"
#include "platform/kernel/overlapped.h"
#include "vandre/tool/fsyst/qzfsyst.h"

namespace platform::kernel {
class Event;
}

struct QzXboxFile {
    QzFile file;  // the common part comes first
    platform::kernel::FileHandle handle;
    platform::kernel::Overlapped overlapped;  // the transfer in flight
    platform::kernel::Event* event;           // its event; null when none
    // An asynchronous write that did not end at once: fSync moves the
    // position when it sees the end, so the next write does not land on it.
    int32_t writePending;
};

struct QzXboxFileSystem {
    QzFileSystem fs;  // the common part comes first
    QzXboxFile* files;
};

// A new file system with a pool of maxNbOpenFiles files, or none (the name or
// device is taken, the manager is full, or memory ran out). The caller
// registers it.
QzFileSystem* QzXboxFSystemInit(int32_t maxNbOpenFiles, const char* deviceName,
                                const char* fsName);
