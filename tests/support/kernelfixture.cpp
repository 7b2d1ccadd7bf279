/*
 * Scoped objects change platform kernel settings for a test and put them back on destruction: the
 * clock mode, the transfer completion mode and the host roots of four drives. Each constructor
 * keeps the earlier setting for its destructor, so nested objects must end in reverse order. The
 * drive file helpers all resolve paths through HostPath, under one fresh temporary directory.
 */
#include "tests/support/kernelfixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/kernel/file.h"

namespace test {

namespace {

constexpr char kDrives[4] = {'D', 'T', 'U', 'Z'};

// Accepts either case, so 'd' and 'D' both give 0; a letter outside the table also gives 0, the D
// drive.
int DriveIndex(char drive) {
    for (int i = 0; i < 4; ++i) {
        if (kDrives[i] == drive || kDrives[i] == drive - 'a' + 'A') return i;
    }
    return 0;
}

}  // namespace

ManualClock::ManualClock() : m_previous(platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual)) {}

ManualClock::~ManualClock() { platform::kernel::SetClockMode(m_previous); }

ManualTransfers::ManualTransfers()
    : m_previous(platform::kernel::SetTransferCompletion(platform::kernel::TransferCompletion::Manual)) {}

ManualTransfers::~ManualTransfers() {
    // Runs while manual completion is still in force, so no transfer held back by the test
    // outlives it.
    platform::kernel::CompletePendingTransfers();
    platform::kernel::SetTransferCompletion(m_previous);
}

TempDrives::TempDrives() {
    namespace fs = std::filesystem;
    std::random_device random;
    fs::path base;
    for (;;) {
        std::ostringstream name;
        name << "halden-drives-" << std::hex << random() << random();
        base = fs::temp_directory_path() / name.str();
        // False means the name is already taken, so another is drawn; other failures throw.
        if (fs::create_directory(base)) break;
    }
    m_base = base.string();
    for (int i = 0; i < 4; ++i) {
        char root[4096];
        // An empty string records that no root was obtained, and the destructor hands it back as
        // such.
        m_previous[i] = platform::kernel::GetDriveRoot(kDrives[i], root, sizeof root) ? root : "";
        fs::create_directory(HostPath(kDrives[i]));
        platform::kernel::SetDriveRoot(kDrives[i], HostPath(kDrives[i]).c_str());
    }
}

TempDrives::~TempDrives() {
    // Roots are restored before the tree is deleted, so no drive is left pointing into a removed
    // directory.
    for (int i = 0; i < 4; ++i) platform::kernel::SetDriveRoot(kDrives[i], m_previous[i].c_str());
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

std::string TempDrives::HostPath(char drive, const std::string& relative) const {
    std::string path = m_base + "/" + static_cast<char>(kDrives[DriveIndex(drive)] - 'A' + 'a');
    if (!relative.empty()) path += "/" + relative;
    return path;
}

bool TempDrives::Write(char drive, const std::string& relative, const std::string& content) const {
    std::filesystem::path path = HostPath(drive, relative);
    std::error_code ignored;
    // A failure here shows up as a failed open below, and so as a false result.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

// A file that can't be opened reads as an empty string, just like an empty file; Exists tells them
// apart.
std::string TempDrives::Read(char drive, const std::string& relative) const {
    std::ifstream in(HostPath(drive, relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempDrives::Exists(char drive, const std::string& relative) const {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling symlink counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(HostPath(drive, relative), ignored));
}

}  // namespace test
