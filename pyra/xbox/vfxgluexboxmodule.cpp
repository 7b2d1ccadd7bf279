// The effects library's module entries into the back end: apart from the
// rest, so a program that brings its own entries still has the back end.
#include "pyra/xbox/vfxgluexbox.h"

void Glue_InitModule() { Glue_SetUp(); }

void Glue_ShutdownModule() { Glue_TearDown(); }
