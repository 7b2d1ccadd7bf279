/*
 * Only the first two characters are looked at, and a null or empty name is not absolute.
 */
#include "vandre/driver/xbox/qvxbpath.h"

bool _qvXbPathIsAbsolute(const char* fileName) {
    if (fileName == nullptr) return false;
    if (fileName[0] == '\\') return true;
    const char first = fileName[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    return letter && fileName[1] == ':';
}
