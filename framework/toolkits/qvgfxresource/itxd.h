#pragma once

// Image texture dictionaries: a texture dictionary built offline as one
// relocatable memory image. The payload is copied whole into a block of the
// device's physical memory, so that the pixel data is used where it lies, and
// read through a view that resolves each relocated offset against the body
// and checks it; the image itself is never written. What the rest of the
// engine sees are native objects made from the image: a dictionary, its
// textures (names, filter, addressing) and their rasters, whose device
// headers describe the pixel data inside the block. Main thread only.

#include <cstdint>

struct QvStream;
struct QvTexDictionary;

// Reads `length` payload bytes from the stream. Answers the new dictionary,
// made current, or null when the image is refused: a report names `name` and
// what is wrong, and nothing of the image is kept.
QvTexDictionary* ItxdLoad(QvStream* stream, uint32_t length, const char* name);

// Destroys a dictionary that ItxdLoad made, its textures and their device
// headers, and frees the block; when it was current, none is. False (and
// nothing done) for any other dictionary.
bool ItxdUnload(QvTexDictionary* dictionary);

// True while the dictionary is one that ItxdLoad made.
bool ItxdIsImageDictionary(const QvTexDictionary* dictionary);
