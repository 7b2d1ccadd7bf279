// make_sample_data DIRECTORY: writes the sample data set as DIRECTORY/sample_data
// (loose files) and DIRECTORY/sample_data_zpk (the same files in HALDEN.ZPK).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/physics/kitbase.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpworld.h"

namespace {

void* Malloc(uint32_t size, uint32_t) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Resize(void* block, uint32_t size, uint32_t) { return std::realloc(block, size); }
void* Calloc(uint32_t count, uint32_t size, uint32_t) { return std::calloc(count, size); }
const QvMemoryFuncTable kHeap = {Malloc, Free, Resize, Calloc};

int Run(const std::string& directory) {
    std::string error;
    const std::vector<sampledata::SampleFile> files = sampledata::SampleFiles(&error);
    if (files.empty()) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    if (!sampledata::WriteRoot(directory + "/sample_data", files, &error) ||
        !sampledata::WriteRoot(directory + "/sample_data_zpk", sampledata::ArchiveRoot(files), &error)) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_data <directory>\n");
        return 2;
    }
    const QvEngineOpenArgs args = {0};
    if (!QvEngineInit(&kHeap, 0, 0) || !QpWorldPluginAttach() || !QvEngineOpen(&args) || !QvEngineStart()) {
        std::fprintf(stderr, "make_sample_data: the engine does not start\n");
        return 1;
    }
    PhysicsKit::BaseSystem::Init();
    const int result = Run(argv[1]);
    PhysicsKit::BaseSystem::Quit();
    QvEngineStop();
    QvEngineClose();
    QvEngineTerm();
    return result;
}
