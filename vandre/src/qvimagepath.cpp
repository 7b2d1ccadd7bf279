/*
 * Finds image files along a search path and hands them to readers registered by extension. Reading
 * takes the format from the name's extension, then walks the path, building each full name in a
 * shared scratch buffer and passing it to a callback that tries to decode it. Finding a file's
 * type uses the same walk with a callback that appends the registered extensions in turn. The
 * path, the scratch buffer and the format list belong to the open module instance, so nothing
 * works while its globals are null.
 */
#include "vandre/src/qvimagepath.h"

#include <cstring>
#include <initializer_list>

#include "vandre/driver/xbox/qvxbpath.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvstring.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvfile.h"
#include "vandre/src/qvimagemodule.h"

// Files through the table the file-system manager installs.
using namespace QvCoreFiles;

namespace {

// Characters of an extension kept after its dot.
constexpr size_t extensionCharacters = 18;
// Room after a name for a registered extension and its terminator.
constexpr uint32_t extensionRoom = sizeof(QvImageFormat::lowerExtension);
// Room after a name while reading.
constexpr uint32_t readRoom = 5;

// Carries the reader into the path walk and the decoded image out of it, through the walk's
// untyped data pointer.
struct ImageAttempReadData {
    QvImageReadFunction imageRead;
    QvImage* image;  // null until a read succeeds
};

// Builds "." and at most 18 characters of the extension in a 20-byte field.
void BuildExtension(char* field, const char* extension) {
    // The extension is given without its dot: "bmp" becomes ".bmp" followed by 16 zero bytes. At
    // the full 18 characters one zero byte is left, so the field is terminated even when a longer
    // extension is cut.
    field[0] = '.';
    size_t length = 0;
    while (length < extensionCharacters && extension[length] != '\0') {
        field[1 + length] = extension[length];
        ++length;
    }
    std::memset(field + 1 + length, 0, extensionRoom - 1 - length);
}

// The extension includes its dot and is compared exactly with the two stored spellings: ".bmp" and
// ".BMP" match, but a mixed ".Bmp" does not.
bool Matches(const QvImageFormat* format, const char* extension) {
    return std::strcmp(format->lowerExtension, extension) == 0 ||
           std::strcmp(format->upperExtension, extension) == 0;
}

char* ImageAttempRead(char* pathname, void* data) {
    auto* attempt = static_cast<ImageAttempReadData*>(data);
    // Returning pathname continues the walk, so a name that is not there costs only this test and
    // the reader is never called for it.
    if (!QvFexist(pathname)) return pathname;
    attempt->image = attempt->imageRead(pathname);
    // A file that is there but does not decode lets the next entry be tried.
    return attempt->image != nullptr ? nullptr : pathname;
}

char* ImageDetermineExtender(char* pathname, void* data) {
    auto* extender = static_cast<const char**>(data);
    // The caller must leave extensionRoom bytes after the name, because the extensions are written
    // there. Each is copied to the same offset and so replaces the one before.
    const size_t length = std::strlen(pathname);
    for (QvImageFormat* format = QVIMAGEGLOBAL(formatList); format != nullptr;
         format = format->next) {
        // Newer formats are tried before older ones, and lower case before upper. The result
        // points into the format entry itself, so it is good only until the formats are released.
        for (const char* extension : {format->lowerExtension, format->upperExtension}) {
            std::strcpy(pathname + length, extension);
            if (QvFexist(pathname)) {
                *extender = extension;
                pathname[length] = '\0';
                return nullptr;
            }
        }
    }
    // The buffer is cut back to the bare name, removing the last extension tried before the walk
    // goes on.
    pathname[length] = '\0';
    return pathname;
}

// The scratch buffer holding prefix, name and extra bytes; null when the
// sum does not fit 32 bits or no buffer can be had.
char* ScratchFor(size_t prefixLength, size_t nameLength, uint32_t extraBytes) {
    // Adding in 64 bits lets the range test see a sum that would wrap in 32. extraBytes has to
    // cover the terminator: a 9-character prefix, a 5-character name and 5 extra bytes ask for 19.
    const uint64_t size = static_cast<uint64_t>(prefixLength) + nameLength + extraBytes;
    if (size > UINT32_MAX) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }
    return ImageGetScratchMem(static_cast<uint32_t>(size));
}

}  // namespace

// The path.

const char* QvImageSetPath(const char* path) {
    // The module keeps its own copy, so the caller may free path afterwards.
    QVASSERT(imageModule.numInstances);
    QVASSERT(path);
    if (path == nullptr || imageModule.globals == nullptr) return nullptr;

    const size_t length = std::strlen(path) + 1;
    if (length > UINT32_MAX) {
        QVERROR(qvIMAGEPLUGINID, E_QV_RANGE);
        return nullptr;
    }
    const auto size = static_cast<uint32_t>(length);
    // imagePathSize is the capacity, not the current length, and it never shrinks here: after a
    // 40-byte path, one of 10 bytes reuses the buffer. The path already in the module's buffer
    // cannot need more than that capacity, so passing it back causes no resize that would leave
    // path dangling.
    if (size > QVIMAGEGLOBAL(imagePathSize)) {
        char* grown = static_cast<char*>(
            QVIMAGEGLOBAL(imagePath) != nullptr
                ? QvResize(QVIMAGEGLOBAL(imagePath), size, qvIMAGEPATHHINT)
                : QvMalloc(size, qvIMAGEPATHHINT));
        // The new pointer is held apart until it is known to be good, so a failed allocation
        // leaves the old path and size in use.
        if (grown == nullptr) {
            QVERROR(qvIMAGEPLUGINID, E_QV_NOMEM, static_cast<int>(size));
            return nullptr;
        }
        QVIMAGEGLOBAL(imagePath) = grown;
        QVIMAGEGLOBAL(imagePathSize) = size;
    }
    // The caller may hand back the module's own buffer.
    std::memmove(QVIMAGEGLOBAL(imagePath), path, size);
    return path;
}

// Gives out the module's buffer, not a copy. A later QvImageSetPath overwrites it and, when it has
// to grow, may move it.
char* QvImageGetPath() {
    QVASSERT(imageModule.numInstances);
    if (imageModule.globals == nullptr) return nullptr;
    return QVIMAGEGLOBAL(imagePath);
}

// Only reads the globals: the caller receives the path buffer and its capacity, and the module
// goes on using the same buffer. With the module closed neither output is written.
void _qvImageSwapPath(char** path, uint32_t* size) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(path);
    QVASSERT(size);
    if (path == nullptr || size == nullptr || imageModule.globals == nullptr) return;
    *path = QVIMAGEGLOBAL(imagePath);
    *size = QVIMAGEGLOBAL(imagePathSize);
}

// One buffer serves all requests, so a name built in it lasts only until the next use, and a
// request that grows it may move it. Callers must take the returned pointer afresh each time.
char* ImageGetScratchMem(uint32_t size) {
    QVASSERT(size > 0);
    if (imageModule.globals == nullptr) return nullptr;
    if (size > QVIMAGEGLOBAL(scratchMemSize) || QVIMAGEGLOBAL(scratchMem) == nullptr) {
        char* grown = static_cast<char*>(
            QVIMAGEGLOBAL(scratchMem) != nullptr
                ? QvResize(QVIMAGEGLOBAL(scratchMem), size, qvIMAGESCRATCHHINT)
                : QvMalloc(size, qvIMAGESCRATCHHINT));
        if (grown == nullptr) {
            QVERROR(qvIMAGEPLUGINID, E_QV_NOMEM, static_cast<int>(size));
            return nullptr;
        }
        QVIMAGEGLOBAL(scratchMem) = grown;
        QVIMAGEGLOBAL(scratchMemSize) = size;
    }
    return QVIMAGEGLOBAL(scratchMem);
}

// Prefix and name are joined with nothing between them, so a directory entry has to end in its own
// separator. The path "a/;;b/" with "x.bmp" gives "a/x.bmp", "x.bmp" and "b/x.bmp". The return
// value does not say whether anything was found; the callback reports that through data.
const char* ImagePathForAllFullNames(const char* filename, uint32_t extraBytes,
                                     QvImagePathCallBack callback, void* data) {
    QVASSERT(filename);
    QVASSERT(callback);
    QVASSERT(extraBytes > 0);
    if (filename == nullptr || callback == nullptr || imageModule.globals == nullptr)
        return nullptr;
    // The terminator always needs its byte.
    if (extraBytes == 0) extraBytes = 1;

    const size_t nameLength = std::strlen(filename);
    const char* path = QVIMAGEGLOBAL(imagePath);
    if (_qvXbPathIsAbsolute(filename) || path == nullptr || path[0] == '\0') {
        char* scratch = ScratchFor(0, nameLength, extraBytes);
        if (scratch == nullptr) return nullptr;
        std::memcpy(scratch, filename, nameLength + 1);
        // There is only this one name to try, so whether the callback wants to go on does not
        // matter.
        callback(scratch, data);
        return filename;
    }

    // The walk keeps its place as an offset and looks at the module's path
    // afresh after each call: a callback may set a new path.
    size_t position = 0;
    for (;;) {
        path = QVIMAGEGLOBAL(imagePath);
        // The length is tested first, so that an offset kept from a longer path never indexes past
        // the end of a shorter one. A ';' at the very end of the path adds no further entry, as
        // the walk stops at the terminator.
        if (path == nullptr || position > std::strlen(path) || path[position] == '\0') break;
        const char* entry = path + position;
        const char* semicolon = std::strchr(entry, ';');
        const size_t entryLength =
            semicolon != nullptr ? static_cast<size_t>(semicolon - entry) : std::strlen(entry);
        char* scratch = ScratchFor(entryLength, nameLength, extraBytes);
        if (scratch == nullptr) return nullptr;
        std::memcpy(scratch, entry, entryLength);
        std::memcpy(scratch + entryLength, filename, nameLength + 1);
        // After the callback, entry may point into a path that has been replaced. Only entryLength
        // and whether a semicolon was found are used from here: in "a/;b/" the length 2 moves
        // position to 3.
        if (callback(scratch, data) == nullptr || semicolon == nullptr) break;
        position += entryLength + 1;
    }
    return filename;
}

// Formats.

bool QvImageRegisterImageFormat(const char* extension, QvImageReadFunction imageRead,
                                QvImageWriteFunction imageWrite) {
    // A second call for the same extension updates the existing entry, so a reader and a writer
    // can be registered separately. Upper and lower case count as the same extension here, since
    // the search uses the lowered spelling.
    QVASSERT(imageModule.numInstances);
    QVASSERT(extension);
    if (extension == nullptr || imageModule.globals == nullptr) return false;

    char lower[extensionRoom];
    BuildExtension(lower, extension);
    StrLwr(lower);

    QvImageFormat* format = QVIMAGEGLOBAL(formatList);
    while (format != nullptr && std::strcmp(format->lowerExtension, lower) != 0)
        format = format->next;
    if (format == nullptr) {
        format = static_cast<QvImageFormat*>(
            QVSRCGLOBAL(objectAlloc)(QVIMAGEGLOBAL(formatFreeList), qvIMAGEFORMATHINT));
        if (format == nullptr) return false;
        std::memcpy(format->lowerExtension, lower, extensionRoom);
        BuildExtension(format->upperExtension, extension);
        StrUpr(format->upperExtension);
        // Both start as null, because the assignments at the end skip a function that was not
        // supplied and would leave the field unset.
        format->imageRead = nullptr;
        format->imageWrite = nullptr;
        // Linked in at the front, and only once its extensions are complete.
        format->next = QVIMAGEGLOBAL(formatList);
        QVIMAGEGLOBAL(formatList) = format;
    }
    // A null argument means "leave as it is": registering only a writer keeps a reader set
    // earlier.
    if (imageRead != nullptr) format->imageRead = imageRead;
    if (imageWrite != nullptr) format->imageWrite = imageWrite;
    return true;
}

void _qvImageFormatsRelease() {
    if (imageModule.globals == nullptr) return;
    QvImageFormat* format = QVIMAGEGLOBAL(formatList);
    QVIMAGEGLOBAL(formatList) = nullptr;
    while (format != nullptr) {
        // The link is read before the entry goes back to the free list, after which its contents
        // must not be relied on.
        QvImageFormat* next = format->next;
        QVSRCGLOBAL(objectFree)(QVIMAGEGLOBAL(formatFreeList), format);
        format = next;
    }
}

// Reading and writing.

QvImage* QvImageRead(const char* imageName) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(imageName);
    if (imageName == nullptr || imageModule.globals == nullptr) return nullptr;

    // The extension is looked for after any drive and directory part.
    const char* base = imageName;
    // Each search narrows base to what follows the last separator, so a dot in a directory name is
    // not taken for an extension: "maps.old/stone" has none and gives null.
    if (const char* colon = std::strrchr(base, ':')) base = colon;
    if (const char* slash = std::strrchr(base, '/')) base = slash;
    if (const char* backslash = std::strrchr(base, '\\')) base = backslash;
    const char* extension = std::strrchr(base, '.');
    if (extension == nullptr) return nullptr;

    QvImageFormat* format = QVIMAGEGLOBAL(formatList);
    while (format != nullptr && !Matches(format, extension)) format = format->next;
    // A format registered for writing only ends the read here, before the path is walked.
    if (format == nullptr || format->imageRead == nullptr) return nullptr;

    ImageAttempReadData attempt = {format->imageRead, nullptr};
    // Finding nothing along the path sets no error: the caller (the texture
    // reader, say) raises its own.
    if (ImagePathForAllFullNames(imageName, readRoom, ImageAttempRead, &attempt) == nullptr)
        return nullptr;
    // Still null when no entry held a file that decoded; otherwise the caller owns the image.
    return attempt.image;
}

QvImage* QvImageWrite(QvImage* image, const char* imageName) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(image);
    QVASSERT(imageName);
    if (image == nullptr || imageName == nullptr || imageModule.globals == nullptr)
        return nullptr;

    const char* extension = std::strrchr(imageName, '.');
    if (extension == nullptr) return nullptr;
    // The search path plays no part in writing: the writer gets imageName as it was given, and its
    // result goes straight back to the caller. A matching format without a writer is passed over.
    for (QvImageFormat* format = QVIMAGEGLOBAL(formatList); format != nullptr;
         format = format->next)
        if (Matches(format, extension) && format->imageWrite != nullptr)
            return format->imageWrite(image, imageName);
    return nullptr;
}

// The name comes without an extension: for "stone", with "stone.bmp" on the path, the result is
// ".bmp", dot included. An earlier path entry wins over a newer format, because all formats are
// tried at one entry before the next. Null means that nothing was found.
const char* QvImageFindFileType(const char* imageName) {
    QVASSERT(imageModule.numInstances);
    QVASSERT(imageName);
    if (imageName == nullptr || imageModule.globals == nullptr) return nullptr;

    const char* extender = nullptr;
    if (ImagePathForAllFullNames(imageName, extensionRoom, ImageDetermineExtender, &extender) ==
        nullptr)
        return nullptr;
    return extender;
}

QvImage* QvImageReadMaskedImage(const char* imageName, const char* maskName) {
    QVASSERT(imageModule.numInstances);
    QvImage* image = QvImageRead(imageName);
    if (image == nullptr) return nullptr;
    // Without a mask name the image is returned as it was read. A mask that is named but cannot be
    // read fails the whole call instead.
    if (maskName == nullptr || maskName[0] == '\0') return image;

    QvImage* mask = QvImageRead(maskName);
    if (mask == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    // The order matters: the mask's alpha is first made from its colours, and that alpha is then
    // copied to the image. The mask is destroyed either way, and the image passes to the caller
    // only on success.
    if (QvImageMakeMask(mask) == nullptr || QvImageApplyMask(image, mask) == nullptr) {
        QvImageDestroy(mask);
        QvImageDestroy(image);
        return nullptr;
    }
    QvImageDestroy(mask);
    return image;
}
