// The launch arguments' list and "cmd.txt".
#include "system/launchargs.h"

#include <cstring>

#include "common/assert.h"
#include "common/tokeniser.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

constexpr const char* kCommandFileName = "cmd.txt";
constexpr const char* kBreakCharacters = "*";
// Including the terminator.
constexpr uint32_t kMaxArgumentLength = 256;

// With owned set, arr and each word come from new[] and FreeArguments frees them; without it they
// belong to the caller and are left alone. The default state is an empty list.
struct Arguments {
    const char* const* arr = nullptr;
    uint32_t num = 0;
    bool owned = false;
};

Arguments s_arguments;

// Splits the text into owned words: once to count, once to copy.
void SplitArguments(const char* text) {
    char token[kMaxArgumentLength];
    uint32_t count = 0;
    // Both passes must use the same delimiters and length limit, or their counts differ: "-frames
    // 120" counts 2 here and gives two copies below.
    for (const char* at = text; Tokeniser::GetTokenDelims(token, &at, kBreakCharacters,
                                                           kMaxArgumentLength);)
        ++count;
    if (count == 0) return;
    char** words = new char*[count];
    uint32_t copied = 0;
    for (const char* at = text; copied < count && Tokeniser::GetTokenDelims(
                                                      token, &at, kBreakCharacters,
                                                      kMaxArgumentLength);) {
        const size_t length = std::strlen(token);
        words[copied] = new char[length + 1];
        std::memcpy(words[copied], token, length + 1);
        ++copied;
    }
    ZU_ASSERT(copied == count);
    // Overwrites the old list without freeing it, so the callers run FreeArguments first. A text
    // without words returns earlier and leaves the list they emptied.
    s_arguments = Arguments{words, copied, true};
}

// The words of "cmd.txt"; false when there is no such file.
bool TakeCommandFile() {
    // An existing file settles the matter even if it holds no words: the result is true and the
    // command line is not looked at. The text can be freed at once, as the words are copies.
    char* text = ReadCommandFile();
    if (text == nullptr) return false;
    SplitArguments(text);
    delete[] text;
    return true;
}

}  // namespace

char* ReadTextFile(const char* fileName) {
    // No file is the usual case, and no message.
    if (!QvFexist(fileName)) return nullptr;
    void* file = QvFopen(fileName, "rb");
    if (file == nullptr) return nullptr;
    QvFseek(file, 0, 2);
    const int32_t length = QvFtell(file);
    QvFseek(file, 0, 0);
    if (length < 0) {
        QvFclose(file);
        return nullptr;
    }
    char* text = new char[static_cast<uint32_t>(length) + 1];
    const uint32_t bytesRead = length == 0 ? 0 : QvFread(text, 1, static_cast<uint32_t>(length), file);
    ZU_ASSERT(bytesRead);
    ZU_ASSERT(bytesRead == static_cast<uint32_t>(length));
    // The terminator follows what was read: 4 bytes of a 10-byte file put it at index 4. A count
    // above the length would land outside the buffer, so it gives an empty text instead.
    text[bytesRead <= static_cast<uint32_t>(length) ? bytesRead : 0] = '\0';
    QvFclose(file);
    return text;
}

char* ReadCommandFile() { return ReadTextFile(kCommandFileName); }

void FreeArguments() {
    if (s_arguments.owned) {
        for (uint32_t i = 0; i < s_arguments.num; ++i) delete[] s_arguments.arr[i];
        delete[] s_arguments.arr;
    }
    s_arguments = Arguments{};
}

void InitArguments(const char* commandLine) {
    FreeArguments();
    if (TakeCommandFile()) return;
    if (commandLine != nullptr) SplitArguments(commandLine);
}

void InitArgumentsFromArray(uint32_t count, const char* const* array) {
    FreeArguments();
    if (TakeCommandFile() || array == nullptr) return;
    s_arguments = Arguments{array, count, false};
}

uint32_t GetNumArgs() { return s_arguments.num; }

// The pointer is good until the list is next freed or replaced; a borrowed word lasts only as long
// as its owner keeps it.
const char* GetArg(uint32_t argIndex) {
    const char* const* s_argumentArr = s_arguments.arr;
    const uint32_t s_numArgs = s_arguments.num;
    ZU_CHECK(s_argumentArr && (argIndex < s_numArgs), nullptr);
    return s_argumentArr[argIndex];
}
