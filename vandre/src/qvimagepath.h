#pragma once

// Image files. The engine knows no file format itself: formats register at
// run time as an extension with a reader and a writer, a name is matched to
// a format by its extension, and to a file by the image search path.
//
// The search path is a text of prefixes separated by ';'. Each prefix goes
// directly in front of the name, with no separator added, so a directory
// entry ends with its own ("textures\;ui\"). Absolute names (a leading '\',
// or a drive letter and ':') bypass the path. Files are found and opened
// through the file-system manager, so every name stays on its drive.

#include <cstdint>

#include "vandre/src/qvimage.h"

typedef QvImage* (*QvImageReadFunction)(const char* imageName);
typedef QvImage* (*QvImageWriteFunction)(QvImage* image, const char* imageName);

// One registered format.
struct QvImageFormat {
    char lowerExtension[20];  // '.', at most 18 characters of the extension, lower case
    char upperExtension[20];  // the same in upper case
    QvImageReadFunction imageRead;    // or null
    QvImageWriteFunction imageWrite;  // or null
    QvImageFormat* next;
};

// Copies the text into the module's path buffer, growing it when needed;
// null (E_QV_NOMEM) keeps the old path.
const char* QvImageSetPath(const char* path);
// The module's own buffer.
char* QvImageGetPath();
// Hands out the path buffer and its capacity; the module keeps both.
void _qvImageSwapPath(char** path, uint32_t* size);

// The extension is given without its dot; at most 18 characters count, and
// case does not. Registering an extension again replaces the functions given
// (non-null) and keeps the others. False when no entry is left.
bool QvImageRegisterImageFormat(const char* extension, QvImageReadFunction imageRead,
                                QvImageWriteFunction imageWrite);

// Reads through the format whose extension (all lower or all upper case)
// ends the name, trying each path entry in turn until a file that exists
// decodes. Null without an error for a name with no registered extension;
// null with E_QV_BADOPEN naming the file when no file along the path gave an
// image.
QvImage* QvImageRead(const char* imageName);
// The writer of the format of the name's last extension, with the name as
// given (no path); its result, or null.
QvImage* QvImageWrite(QvImage* image, const char* imageName);
// For a name without extension: the registered extension (with its dot, in
// the case the file exists under) of the first file found, path entries
// first, then formats newest first, lower case before upper; or null.
const char* QvImageFindFileType(const char* imageName);
// The image with the mask's brightness as its alpha (32-bit then); a null or
// empty mask name reads the image alone.
QvImage* QvImageReadMaskedImage(const char* imageName, const char* maskName);
