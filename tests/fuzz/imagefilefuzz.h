#pragma once

// What the image-file fuzz targets share: the engine's memory, text, stream
// and image modules and the file-system manager with the console file system
// over a temporary D: drive, set up once; each input is written to D: and
// read back by name through the format's reader, and any image it gives is
// destroyed again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/kernel/file.h"
#include "tests/vandre/qvimagefixture.h"
#include "vandre/src/qvimage.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"

namespace fuzz {

inline std::filesystem::path DriveRoot() {
    static const std::filesystem::path root = [] {
        std::random_device random;
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("halden-image-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
        platform::kernel::SetDriveRoot('D', path.c_str());
        static const std::filesystem::path removed = path;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return path;
    }();
    return root;
}

inline void ReadImageFile(const uint8_t* data, size_t size, const char* name,
                          QvImage* (*reader)(const char*)) {
    static test::EngineImageModule modules;
    static const bool opened = [] {
        if (!modules.Opened() || !modules.OpenImages()) return false;
        QzFSManagerOpen(-1);
        QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
        if (console == nullptr || !QzFSManagerRegister(console)) return false;
        QzFSManagerSetDefaultFileSystem(console);
        return true;
    }();
    if (!opened) return;
    {
        std::ofstream file(DriveRoot() / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (QvImage* image = reader(name)) QvImageDestroy(image);
}

}  // namespace fuzz
