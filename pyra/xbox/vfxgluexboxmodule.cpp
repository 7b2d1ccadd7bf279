// The effects library's module entries into the back end. They are weak, as
// the library's other glue defaults are, so a program or test that brings its
// own entries (the recording glue) replaces them although the back end is
// built into the library itself.
#include "pyra/xbox/vfxgluexbox.h"

__attribute__((weak)) void Glue_InitModule() { Glue_SetUp(); }

__attribute__((weak)) void Glue_ShutdownModule() { Glue_TearDown(); }
