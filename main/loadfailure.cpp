// A run's load failures, told with the reason its loader reported.
#include "main/loadfailure.h"

#include <cstring>

#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/streammanager/streammanager.h"
#include "system/levels.h"
#include "vandre/src/qvfile.h"

namespace {

constexpr size_t kKeptLines = 16;
constexpr const char* kFaultWords[] = {"ERROR", " refused"};
// What stands between a name and its reason in the loaders' lines.
constexpr const char* kJoins[] = {" refused: ", ". ", ": ", " "};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string Told(const char* what, const char* name, const std::string& reason) {
    return std::string(what) + name + ": " + (reason.empty() ? "it did not load" : reason);
}

std::string LevelFailureOf(const Level* level, const LoadFaultLines& faults) {
    const StreamManager* streams = StreamManager::GetSingletonPtr();
    if (level == nullptr || streams == nullptr || level->GetState() != Level::LOADING_SHARED) return {};
    for (uint32_t i = 0; i < level->GetNumSharedStreams(); ++i) {
        const Stream* stream = streams->GetStream(level->GetSharedStream(i));
        if (stream != nullptr && stream->GetLoadState() == Stream::STATE_ERROR)
            return Told("the level cannot load: ", stream->GetName(), faults.ReasonFor(stream->GetName()));
    }
    return {};
}

}  // namespace

void LoadFaultLines::Write(uint32_t, const char* text, int32_t length, bool) {
    if (text == nullptr) return;
    const std::string line = length >= 0 ? std::string(text, static_cast<size_t>(length)) : std::string(text);
    bool fault = false;
    for (const char* word : kFaultWords) fault = fault || line.find(word) != std::string::npos;
    if (!fault) return;
    m_lines.push_back(Trimmed(line));
    if (m_lines.size() > kKeptLines) m_lines.pop_front();
}

std::string LoadFaultLines::ReasonFor(const char* name) const {
    if (name == nullptr || *name == '\0') return {};
    for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
        const size_t at = line->find(name);
        if (at == std::string::npos) continue;
        std::string rest = line->substr(at + std::strlen(name));
        for (const char* join : kJoins) {
            if (rest.compare(0, std::strlen(join), join) == 0) {
                rest.erase(0, std::strlen(join));
                break;
            }
        }
        return rest;
    }
    return {};
}

std::string FindArchiveFailure(const LoadFaultLines& faults) {
    if (BasaltFileSystem::GetBigVFS() || !QvCoreFiles::QvFexist(kHostArchivePath)) return {};
    return Told("the archive cannot be used: ", kHostArchivePath, faults.ReasonFor(kHostArchivePath));
}

std::string FindLevelFailure(const LoadFaultLines& faults) {
    std::string failure = LevelFailureOf(SinglePlayerLevel::GetSingletonPtr(), faults);
    if (failure.empty()) failure = LevelFailureOf(MultiplayerLevel::GetSingletonPtr(), faults);
    return failure;
}
