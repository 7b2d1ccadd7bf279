/*
 * Keeps the one pending engine error and turns error codes into readable text. Setting an error
 * writes through a pointer that leads either to a record inside the open engine instance or to a
 * static one, and getting it copies the record out and resets it, which makes room for the next
 * error. Opening the module moves the pointer into the instance, and closing it moves the pointer
 * back along with what is pending. The formatters are separate from that record: they look a code
 * up in one of two tables and write into static buffers, so each text lasts only until its buffer
 * is used again.
 */
#include "vandre/src/plcore/qverror.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

// One table row: the name goes in front of the text, and the format takes the arguments given when
// the error is raised.
struct ErrorText {
    const char* name;
    const char* format;
};

// Rows stand in the order of QvBasicErrorCode, as the code without its top bit is the row number:
// E_QV_BADPARAM is 0x80000003 and picks row 3. A code added to the enum needs its row at the same
// place and a new qvBASICERRORCOUNT; a missing row would leave null texts at the end. The
// conversions in a format must match the arguments that raisers pass, since they travel through a
// variadic call.
const ErrorText basicErrors[qvBASICERRORCOUNT] = {
    {"E_QV_NOERROR", "No Error"},
    {"E_QV_BADENGINESTATE", "Engine in incorrect state for this operation"},
    {"E_QV_BADOPEN", "Error opening the file %s"},
    {"E_QV_BADPARAM", "Invalid Parameter passed. %s"},
    {"E_QV_BADVERSION", "The binary file format version is incompatible with this library"},
    {"E_QV_DEBUGSTACK", "Debug Library has Stack Depth mismatch"},
    {"E_QV_DEFAULTPIPELINECREATION", "Creation of a default pipeline (%s) failed"},
    {"E_QV_FRAMENOMATRIX", "The frame does not have an associated matrix"},
    {"E_QV_INVIMAGEDEPTH", "Invalid Image Depth"},
    {"E_QV_INVIMAGEFORMAT", "Invalid or unsupported image format"},
    {"E_QV_INVIMAGEMASK", "The mask and image are not the same size"},
    {"E_QV_INVIMAGESIZE", "Destination and source images are of differing sizes"},
    {"E_QV_INVRASTERDEPTH", "Invalid Raster depth"},
    {"E_QV_INVRASTERFORMAT", "Unrecognized raster format"},
    {"E_QV_INVRASTERLOCKREQ", "Invalid Raster lock request"},
    {"E_QV_INVRASTERMIPLEVEL", "Invalid Raster mipmap level"},
    {"E_QV_INVRASTERSIZE", "Invalid Raster size"},
    {"E_QV_INVRASTERUNLOCKREQ", "Invalid Raster unlock request"},
    {"E_QV_NOFRAME", "Unable to find Frame"},
    {"E_QV_NOMEM", "Unable to allocate %d bytes of memory"},
    {"E_QV_NOMIPMAPGENERATIONCALLBACK",
     "No Mipmap generation callback set - use QzMipmapUseDefaultMipmapGenerationCallback"},
    {"E_QV_NOTSSEENABLEDCPU", "Not SSE enabled CPU"},
    {"E_QV_NULLP", "NULL pointer passed to library routine"},
    {"E_QV_PLUGININIT", "Plugin has already been initialized"},
    {"E_QV_PLUGINNOTINIT", "Plugin not initialized"},
    {"E_QV_RANGE", "A supplied parameter was outside the expected range"},
    {"E_QV_READ", "Read error on stream"},
    {"E_QV_REDUNDANT_FUNCTION",
     "Call to redundant function - scheduled to be dropped from future releases"},
    {"E_QV_WRITE", "Write error on stream"},
    {"E_QX_MESHES_RANGES_OVERLAP",
     "\n    Geometry is in an invalid format for QxPipeline rendering.\n"
     "    There may be visible artifacts and/or decreased performance.\n"
     "    Use QpGeometrySortByMaterial.\n"
     "    [stream %p type %s]"},
    {"E_QV_STRING_TRUNCATION", "strlen(%s) >= %d; truncating at character #%d  == %c"},
};

// Here the code itself is the row number, so E_QV_DEVICEERROR, with value 2, picks the third row.
// The same rules on order, count and argument types hold as for the basic table.
const ErrorText coreErrors[qvCOREERRORCOUNT] = {
    {"E_QV_BADWINDOW", "Invalid view window dimensions supplied"},
    {"E_QV_CHUNKTYPEGET", "Unable to get a chunk of the given type"},
    {"E_QV_DEVICEERROR", "Device specific error: %s"},
    {"E_QV_DEVICEOPEN", "Request to open device system refused"},
    {"E_QV_DEVICESTART", "Attempt to start Device failed"},
    {"E_QV_ENDOFSTREAM", "At the end of the stream."},
    {"E_QV_FRAMEDESTROYSTATIC", "QvFrameDestroy called on static frame."},
    {"E_QV_FRAMEBUFFERMISMATCH",
     "Resolutions of parent rasters of frame buffer and Z buffer are different"},
    {"E_QV_FREELISTFREED", "Free List value already on the free list"},
    {"E_QV_FREELISTINVADDRESS", "Invalid Free List memory address"},
    {"E_QV_FREELISTINVMEMBOUND", "Invalid Free List memory boundary"},
    {"E_QV_FREELISTTRASH", "An unused Free List entry has been overwritten"},
    {"E_QV_INSUFFICIENTRESOURCES", "Insufficient resources to satisfy the allocation of %d bytes."},
    {"E_QV_INVSTREAMACCESSTYPE", "Invalid stream access type."},
    {"E_QV_INVSTREAMTYPE", "Invalid stream type."},
    {"E_QV_NEGCLIPPLANE", "Negative positioned clip planes are invalid"},
    {"E_QV_NOCAMERA", "Cannot render until a Camera has been created"},
    {"E_QV_NOFRAMEBUFFER", "Camera has no frame buffer raster"},
    {"E_QV_NOPARENT", "The given object has no parent"},
    {"E_QV_RASTERRECT", "Rectangle is not totally within Raster"},
    {"E_QV_RASTERSTACK", "Insufficient Raster stack space available"},
    {"E_QV_RASTERSTACKEMPTY", "No Raster Currently on Stack"},
    {"E_QV_READTEXMASK", "Unable to read Texture %s / Mask %s"},
    {"E_QV_STREAMOPEN", "Unable to open stream : %s"},
    {"E_QV_SYSTEMREQUEST", "A system request call has failed, request code : 0x%x"},
    {"E_QV_ZEROLENGTH", "A Vector of Zero Length was passed for normalizing"},
    {"E_QX_CANNOT_TRANSFER_BETWEEN_NODES", "Node %s cannot output to node %s"},
    {"E_QX_CANNOT_TRANSFER_FROM_NODE_TO_PIPELINE", "Node %s cannot output to specified pipeline"},
    {"E_QX_CYCLICPIPELINE", "Pipeline contains cycles; illegal"},
    {"E_QX_DEP_DEPENDENCIESMISMATCH",
     "\n*** dependencies cannot be satisfied.\n*** qxCLREQ_REQUIRED on cluster %s, originating\n"
     "*** with node %s, not serviced by a qxCLVALID_VALID -\n*** blocked at node %s, output #%ld (\"%s\")."},
    {"E_QX_DEP_DUPLICATECLUSTERDEFS",
     "\n*** Node %s specifies QxClusterDefinition for cluster %s more than once in\n"
     "*** clusters of interest array. Distinct clusters within a pipeline must reference\n"
     "*** distinct QxClusterDefinitions, even if the clusters contain the same data type\n"},
    {"E_QX_DEP_NULLCLUSTERDEF",
     "Node %s specified with QxClusterDefinition pointer NULL for cluster of interest %d\n"},
    {"E_QX_DEP_OUTOFMEMORY", "Dependency chasing; memory alloc failed"},
    {"E_QX_EMPTYPIPELINE",
     "QvPipeline2Execute cannot execute a pipeline with no nodes :)"},
    {"E_QX_FRAGMENTEDPIPELINE", "Pipeline forms two or more unconnected graphs; illegal"},
    {"E_QX_IM3DNOTACTIVE",
     "Cannot render Im3D primitives outside of a QvIm3dTransform()/QvIm3dEnd() pair"},
    {"E_QX_INVALIDENTRYPOINT", "Pipeline has an invalid entry point"},
    {"E_QX_INVALIDPRIMTYPE", "Unknown primitive type %d"},
    {"E_QX_INVALIDRESUMEPIPELINE",
     "QvPipeline2Execute cannot resume a different pipeline to the one previously "
     "interrupted"},
    {"E_QX_LOCKEDPIPE", "Illegal operation on a locked pipeline"},
    {"E_QX_NODETOOMANYCLUSTERSOFINTEREST",
     "Node contains more than QXNODEMAXCLUSTERSOFINTEREST clusters of interest; illegal"},
    {"E_QX_NODETOOMANYOUTPUTS",
     "Node contains more than QXNODEMAXOUTPUTS outputs; illegal"},
    {"E_QX_PIPELINETOOMANYNODES",
     "Maximum nodes per pipeline exceeded! You may increase the limit by changing the "
     "value of _qxPipelineMaxNodes BEFORE starting Vandre"},
    {"E_QX_NODE_EXECUTION_FAILED", "Node execution failed - %s"},
    {"E_QX_NOVERTS", "Cannot render Im3D primitive - not enough vertices transformed"},
    {"E_QX_PACKETPTRINVALID",
     "Value of input/output interruption packets pointer not as expected"},
    {"E_QX_PACKETSCOPYFAILED",
     "Failed to make copies of packets input to QxPipelineExecute()"},
    {"E_QX_RUNFROMNOTVALID",
     "RunFrom node not a member of the specified pipeline"},
    {"E_QX_RUNTOANDRUNFROM",
     "QvPipeline2Execute cannot accept both RunTo *and* RunFrom"},
    {"E_QX_RUNTONOTVALID",
     "RunTo node not a member of the specified pipeline"},
    {"E_QX_TOOMANYVERTS", "More than 65536 vertices passed to QvIm3DTransform; illegal"},
    {"E_QX_UNFINISHEDPIPELINE",
     "QvPipeline2Execute must resume and finish an interrupted pipeline"},
    {"E_QX_UNLOCKEDPIPE", "Illegal operation on an unlocked pipeline"},
    {"E_QX_UNPROCESSED_PACKETS", "Unprocessed packets found in finished execution context"},
    {"E_QX_UNSATISFIED_REQUIREMENTS",
     "Cannot send packet between pipelines, requirements not satisfied. Cluster '%s' is missing"},
};

constexpr uint32_t coreFormatBufferSize = 616;
// Kept apart from qvDebugFormatBuffer, so a core error may take as an argument a text that
// _qvDebugFormat has just built.
char coreFormatBuffer[coreFormatBufferSize];

// The "nothing pending" value. Its code is INT32_MIN and not 0, because 0 is a real core error,
// E_QV_BADWINDOW.
constexpr QvError noError = {0, E_QV_NOERROR};

// The pending error: in the error module's slice of the engine globals while
// the module is open, in `detachedError` otherwise.
QvError detachedError = noError;
// Both QvErrorSet and QvErrorGet go through this pointer, which is never null, so they also work
// before the module opens and after it closes.
QvError* currentError = &detachedError;
// Opens less closes; it does not decide which record is in use.
int32_t errorModuleNumInstances = 0;

// Writes "NAME : " and then the formatted message. The caller starts and ends args, and bufferSize
// must be at least 1, because the buffer is emptied first. E_QV_NOMEM with the argument 64 gives
// "E_QV_NOMEM : Unable to allocate 64 bytes of memory".
const char* FormatError(char* buffer, uint32_t bufferSize, const ErrorText* table,
                        uint32_t numErrors, uint32_t errorIndex, va_list args) {
    buffer[0] = '\0';
    QVASSERT(errorIndex < numErrors);
    // The report above does not stop the call, so the index is tested again before the table is
    // read.
    if (errorIndex >= numErrors) return buffer;

    const ErrorText& error = table[errorIndex];
    int written = std::snprintf(buffer, bufferSize, "%s : ", error.name);
    if (written < 0) return buffer;
    // snprintf returns the length without the terminator, so the message starts on top of it:
    // "E_QV_READ : " is 12 characters and the message begins at buffer[12].
    const uint32_t used = static_cast<uint32_t>(written);
    // snprintf returns the length it wanted, which may exceed the buffer. Stopping here keeps
    // bufferSize - used from wrapping below zero.
    if (used >= bufferSize - 1) return buffer;
    std::vsnprintf(buffer + used, bufferSize - used, error.format, args);
    return buffer;
}

// The offset counts bytes, and the address it leads to must be aligned for a QvError.
QvError* SliceAt(void* instance, int32_t offset) {
    return reinterpret_cast<QvError*>(static_cast<unsigned char*>(instance) + offset);
}

}  // namespace

// The first error wins, as later ones are often only its consequences. The caller's pointer comes
// back whether or not the error was recorded, so the result does not tell the two cases apart.
const QvError* QvErrorSet(const QvError* code) {
    QVASSERT(code);
    if (code == nullptr) return nullptr;

    // An error counts as pending if either field differs from noError.
    if (currentError->pluginId != noError.pluginId || currentError->errorCode != E_QV_NOERROR)
        return code;

    currentError->errorCode = code->errorCode;
    // Basic errors have negative codes and lose the raiser's id: {1, E_QV_NOMEM} is stored as {0,
    // E_QV_NOMEM}, while {1, E_QV_NOCAMERA} is stored unchanged.
    currentError->pluginId = code->errorCode >= 0 ? code->pluginId : 0;
    return code;
}

// Reading clears the record, so a second call in a row yields noError, and the next QvErrorSet is
// recorded again.
QvError* QvErrorGet(QvError* code) {
    QVASSERT(code);
    if (code == nullptr) return nullptr;

    *code = *currentError;
    *currentError = noError;
    return code;
}

// Lets QVERROR pick the code out of its argument pack, which it then passes whole to a formatter.
int32_t _qvErrorCode(int32_t code, ...) { return code; }

// The arguments must not point into qvDebugFormatBuffer, since FormatError empties that buffer
// before it reads them.
const char* _qvPlCoreErrorFormat(int32_t code, ...) {
    va_list args;
    va_start(args, code);
    // Dropping the top bit gives the row: 0x80000013 becomes 19, the row of E_QV_NOMEM. A core
    // code passed here would pick a basic row by its number.
    const uint32_t index = static_cast<uint32_t>(code) & 0x7FFFFFFFu;
    FormatError(qvDebugFormatBuffer, qvDEBUGFORMATBUFFERSIZE, basicErrors, qvBASICERRORCOUNT,
                index, args);
    va_end(args);
    return qvDebugFormatBuffer;
}

const char* _qvCoreErrorFormat(int32_t code, ...) {
    va_list args;
    va_start(args, code);
    // A negative code does not belong to this table.
    const uint32_t index = code >= 0 ? static_cast<uint32_t>(code) : qvCOREERRORCOUNT;
    // For a negative code the index equals the table size, which FormatError refuses, leaving the
    // text empty.
    FormatError(coreFormatBuffer, coreFormatBufferSize, coreErrors, qvCOREERRORCOUNT, index, args);
    va_end(args);
    return coreFormatBuffer;
}

// Returns the instance on success and null when the slice cannot hold a record; in that case the
// current record and the count stay as they were.
void* _qvErrorOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvError)));
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvError)))
        return nullptr;

    QvError* slice = SliceAt(instance, offset);
    *slice = noError;
    // Set only after the slice holds noError, so the pointer never leads to a record that has not
    // been filled in.
    currentError = slice;
    ++errorModuleNumInstances;
    return instance;
}

void* _qvErrorClose(void* instance, int32_t offset, int32_t /*size*/) {
    QVASSERT(errorModuleNumInstances > 0);
    // Only the instance whose slice is current is detached. If another instance was opened later,
    // its slice stays in use.
    if (instance != nullptr && offset >= 0 && currentError == SliceAt(instance, offset)) {
        // What is pending stays readable after the engine stops.
        detachedError = *currentError;
        // The slice lies in the instance's memory, so the pointer must leave it before that memory
        // goes away.
        currentError = &detachedError;
    }
    // The count is held at 0, so an unmatched close cannot make it negative.
    if (errorModuleNumInstances > 0) --errorModuleNumInstances;
    return instance;
}
