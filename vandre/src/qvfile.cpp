/*
 * Keeps the pointer behind the core's file calls, which starts at a table of failing stubs and can
 * be swapped at run time.
 */
#include "vandre/src/qvfile.h"

namespace {

void* OpenNothing(const char*, const char*) { return nullptr; }
int32_t CloseNothing(void*) { return 0; }
uint32_t TransferNothing(void*, uint32_t, uint32_t, void*) { return 0; }
uint32_t WriteNothing(const void*, uint32_t, uint32_t, void*) { return 0; }
int32_t SeekNothing(void*, int32_t, int32_t) { return -1; }
// Nonzero, so a loop that reads until the end stops at once.
int32_t AtEnd(void*) { return 1; }
int32_t ExistsNot(const char*) { return 0; }
int32_t TellNothing(void*) { return -1; }
uint64_t NothingLeft(void*) { return 0; }

// Filled by position: close, eof and tell share one signature, so swapping them would still
// compile.
constexpr QvFileFunctions kNoFiles = {OpenNothing, CloseNothing, TransferNothing, WriteNothing, SeekNothing,
                                      AtEnd,       ExistsNot,    TellNothing,     NothingLeft};

// Constant-initialised: a file opened before the manager opens finds the
// empty table, never an unset pointer.
const QvFileFunctions* g_files = &kNoFiles;

}  // namespace

// Null brings the stubs back, so the getter can dereference unchecked.
void _qvFileSetFunctions(const QvFileFunctions* functions) { g_files = functions != nullptr ? functions : &kNoFiles; }

const QvFileFunctions& _qvFileFunctions() { return *g_files; }
