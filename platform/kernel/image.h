#pragma once

// The running image's file name as the kernel records it. A console started
// from disc runs the standard boot image; a development kit runs the image
// under the name it was copied with. Our program has no image file of its
// own, so the name is a setting: the disc image unless a host-mode launch or
// a test sets another. Any thread may read it; set it before anything reads it.

namespace platform::kernel {

// "d:\default.xbe" until SetImageFileName.
const char* ImageFileName();
// Copies the name (up to 259 characters; longer ones are cut); null restores
// the default.
void SetImageFileName(const char* name);

}  // namespace platform::kernel
