// fonttool FONT.psf NAME BASELINE DIRECTORY [ROWS]: writes the printable ASCII
// glyphs of a console font as the 2D font NAME (DIRECTORY/NAME.met and
// NAME.png), its baseline BASELINE pixels above a cell's bottom, each pixel
// row of the console font ROWS rows tall (1 when left out).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/file.h"
#include "tools/fonttool/fonttool.h"
#include "tools/fonttool/psffont.h"
#include "tools/toolheap.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/fsyst/qzfsmgr.h"
#include "vandre/tool/fsyst/xbox/qzfsxxbx.h"
#include "vandre/tool/png/qzpng.h"

namespace {

// The files go to drive D, mapped to the directory, along the font path "d:\".
bool Write(const fonttool::ConsoleFont& source, const char* name, int32_t baseline, std::string* error) {
    QzFSManagerOpen(-1);
    QzFileSystem* console = QzXboxFSystemInit(20, "d:", "xbox");
    if (console == nullptr || !QzFSManagerRegister(console)) {
        QzFSManagerClose();
        *error = "the file system does not start";
        return false;
    }
    QzFSManagerSetDefaultFileSystem(console);
    bool written = false;
    // Nothing is drawn, so the toolkit opens without a camera (and answers false for it).
    Qz2dOpen(nullptr);
    if (!QvImageRegisterImageFormat("png", QzPNGImageRead, QzPNGImageWrite) || Qz2dFontSetPath("d:\\") == nullptr)
        *error = "the 2D toolkit does not open";
    else
        written = fonttool::WriteFont(source, name, baseline, error);
    Qz2dClose();
    QzFSManagerClose();
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: fonttool FONT.psf NAME BASELINE DIRECTORY [ROWS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "fonttool: %s cannot be read\n", argv[1]);
        return 1;
    }
    fonttool::ConsoleFont read, source;
    std::string error;
    const int32_t rows = argc == 6 ? std::atoi(argv[5]) : 1;
    if (!fonttool::ReadPsf(bytes.data(), bytes.size(), &read, &error) ||
        !fonttool::RepeatRows(read, rows, &source, &error)) {
        std::fprintf(stderr, "fonttool: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[4], ec);
    if (ec || !platform::kernel::SetDriveRoot('D', argv[4])) {
        std::fprintf(stderr, "fonttool: %s cannot be made the output directory\n", argv[4]);
        return 1;
    }
    const QvEngineOpenArgs args = {0};
    if (!QvEngineInit(&toolheap::kHeap, 0, 0) || !QvEngineOpen(&args) || !QvEngineStart()) {
        std::fprintf(stderr, "fonttool: the engine does not start\n");
        return 1;
    }
    const bool written = Write(source, argv[2], std::atoi(argv[3]), &error);
    if (!written) std::fprintf(stderr, "fonttool: %s: %s\n", argv[1], error.c_str());
    QvEngineStop();
    QvEngineClose();
    QvEngineTerm();
    return written ? 0 : 1;
}
