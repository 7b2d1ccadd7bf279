// make_sample_data DIRECTORY FONTS UI UIFONTS: writes the sample data set,
// with the font tool's fonts from the directory FONTS, the compiled UI
// movies from the directory UI and the UI's fonts (demoB's HUD font among
// them) made from the console fonts in UIFONTS, as DIRECTORY/sample_data (loose
// files) and DIRECTORY/sample_data_zpk (the same files in HALDEN.ZPK, and the
// fonts loose beside it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/physics/kitbase.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/toolheap.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpworld.h"

namespace {

int Run(const std::string& directory, const std::string& fontDirectory, const std::string& uiDirectory,
        const std::string& uiFonts) {
    std::string error;
    std::vector<sampledata::SampleFile> files = sampledata::SampleFiles(uiFonts, &error);
    std::vector<sampledata::SampleFile> fonts;
    if (files.empty() || !sampledata::FontFiles(fontDirectory, &fonts, &error) ||
        !sampledata::FrontEndUiFiles(uiDirectory, uiFonts, &files, &error)) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    files.insert(files.end(), fonts.begin(), fonts.end());
    // Fonts, movies and the UI's streams are read by "d:\" names, which name
    // the disc's own loose files and never look inside the archive, and the
    // pad scripts by the command line's path: the archive root has them
    // loose too.
    std::vector<sampledata::SampleFile> archiveRoot = sampledata::ArchiveRoot(files);
    for (const sampledata::SampleFile& file : files)
        if (sampledata::ReadFromDisc(file.path)) archiveRoot.push_back(file);
    if (!sampledata::WriteRoot(directory + "/sample_data", files, &error) ||
        !sampledata::WriteRoot(directory + "/sample_data_zpk", archiveRoot, &error)) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_sample_data <directory> <fonts> <ui movies> <ui fonts>\n");
        return 2;
    }
    const QvEngineOpenArgs args = {0};
    // The characters' models carry their bones' names, hierarchy and skin.
    if (!QvEngineInit(&toolheap::kHeap, 0, 0) || !QpWorldPluginAttach() || !QpHAnimPluginAttach() ||
        !QpSkinPluginAttach() || !QpUserDataPluginAttach() || !QvEngineOpen(&args) || !QvEngineStart()) {
        std::fprintf(stderr, "make_sample_data: the engine does not start\n");
        return 1;
    }
    PhysicsKit::BaseSystem::Init();
    const int result = Run(argv[1], argv[2], argv[3], argv[4]);
    PhysicsKit::BaseSystem::Quit();
    QvEngineStop();
    QvEngineClose();
    QvEngineTerm();
    return result;
}
