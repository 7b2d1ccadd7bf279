#pragma once

// How the program was started, and the disc-error answer of the host's file
// library.
//
// A development kit starts the game under the name it was copied with; a
// disc starts the standard boot image "d:\default.xbe". Any other image name
// puts the program in host mode, where the application shell opens and polls
// the host link; in disc mode the link stays closed. The record is built on
// first use from the kernel's image name and never changes afterwards.
//
// Main thread only (the first call builds the record).

#include <cstdint>

struct HostFileSystemInfo {
    enum : int32_t {
        MODE_HOST = 0,
        MODE_DISC = 2,
        BOOT_PATH_SIZE = 128,
    };

    // Nothing sets these; the global heap compares them when it decides on a
    // second heap.
    uint32_t reserved[2];
    int32_t mode;
    // "d:" and the image name's last component with its backslash.
    char bootPath[BOOT_PATH_SIZE];

    static const char* GetRootPath() { return "D:\\"; }
    static const char* GetPathSeparator() { return "\\"; }
    const char* GetBootPath() const { return bootPath; }

    // The record for an image name, printing "Using host filesystem" to the
    // debugger output in host mode. The accessor builds it once from the kernel.
    static HostFileSystemInfo Build(const char* imageName);
};

// The program's record, built on the first call.
const HostFileSystemInfo& GetHostFileSystemInfo();

// The ReadFileFailCallback that the host installs in FILESYSOPTS before
// FILE_init. It runs the host's disc-error handling and answers true, so that
// a console file that cannot be opened or read makes its operation fail
// instead of parking the device's worker for good.
bool HostReadFileFail();
