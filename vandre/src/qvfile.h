#pragma once

// The engine's file functions as the core reaches them. They belong to the
// file-system manager (vandre/tool/fsyst/qzfsmgr.h), an engine toolkit that
// itself stands on the core's memory and reports; so the core does not link
// it: opening the manager (QzFSManagerOpen) installs its functions here, and
// the core's file streams and image path call them through this table. Until
// then nothing can open a file: the table opens nothing, finds no file, and
// answers the rest as for no file (0, -1, or true for the end).

#include <cstdint>

struct QvFileFunctions {
    void* (*open)(const char* fileName, const char* mode);
    int32_t (*close)(void* file);
    uint32_t (*read)(void* buffer, uint32_t size, uint32_t count, void* file);
    uint32_t (*write)(const void* buffer, uint32_t size, uint32_t count, void* file);
    int32_t (*seek)(void* file, int32_t offset, int32_t origin);
    int32_t (*eof)(void* file);
    int32_t (*exist)(const char* fileName);
    int32_t (*tell)(void* file);
    uint64_t (*bytesLeft)(void* file);
};

// Installs the manager's functions (every slot set); the table must outlive
// its use. Main thread, before any file is opened: the calls themselves are
// not locked.
void _qvFileSetFunctions(const QvFileFunctions* functions);
const QvFileFunctions& _qvFileFunctions();

// The table's functions under the manager's names, for the core files that
// call them (`using namespace QvCoreFiles;`); the manager's own functions
// are declared in qzfsmgr.h.
namespace QvCoreFiles {
inline void* QvFopen(const char* fileName, const char* mode) { return _qvFileFunctions().open(fileName, mode); }
inline int32_t QvFclose(void* file) { return _qvFileFunctions().close(file); }
inline uint32_t QvFread(void* buffer, uint32_t size, uint32_t count, void* file) {
    return _qvFileFunctions().read(buffer, size, count, file);
}
inline uint32_t QvFwrite(const void* buffer, uint32_t size, uint32_t count, void* file) {
    return _qvFileFunctions().write(buffer, size, count, file);
}
inline int32_t QvFseek(void* file, int32_t offset, int32_t origin) { return _qvFileFunctions().seek(file, offset, origin); }
inline int32_t QvFeof(void* file) { return _qvFileFunctions().eof(file); }
inline int32_t QvFexist(const char* fileName) { return _qvFileFunctions().exist(fileName); }
inline int32_t QvFtell(void* file) { return _qvFileFunctions().tell(file); }
inline uint64_t _qvFileBytesLeft(void* file) { return _qvFileFunctions().bytesLeft(file); }
}  // namespace QvCoreFiles
