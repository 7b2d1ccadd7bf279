// The controller configuration's XML source form ("Event Config File"), as
// the events editor exports it to the title drive or prints it.
#include "framework/modules/controllermanager/controllereditor.h"

#if !defined(HALDEN_FINAL)

#include <algorithm>
#include <cstring>

#include "basaltcore/file/filesys.h"
#include "common/debugoutput.h"
#include "framework/modules/controllermanager/controllermanager.h"

namespace {

// Turns a configuration into XML lines and sends them to a file or to the debug output.
// WriteControllerConfigXml knows nothing of the target: it passes each line with its depth to a
// callback, and ExportConfig and PrintConfig add the tabs and the line feed. ExportConfig first
// has ControllerConfigExportPath build the target path, then writes line by line at a running
// offset. The name tables supply the words for direction codes and button bits.
constexpr int32_t kFilePriority = 100;
constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Starts at the colon because the writer puts the drive of the configuration's location before it:
// a location on "p:" gives "p:\tools\bin\cec_schema.xsd".
constexpr const char* kSchemaPath = ":\\tools\\bin\\cec_schema.xsd";
// Indexed by the depth the writer passes, unchecked. Its deepest lines, the stick and button
// entries, use 5, the last index; a deeper level needs another entry here.
constexpr const char* kIndent[] = {"", "\t", "\t\t", "\t\t\t", "\t\t\t\t", "\t\t\t\t\t"};

// The position is the direction code, so the order must not change. The eight compass directions
// take 1 to 8, and each later group of eight repeats them in the same order: DirE is 3, DirE_Prime
// 3 + 8 = 11, DirE_Or_Center 19.
constexpr const char* kDirectionNames[ControllerEditor::cNumDirections] = {
    "DirCenter",          "DirN",
    "DirNE",              "DirE",
    "DirSE",              "DirS",
    "DirSW",              "DirW",
    "DirNW",              "DirN_Prime",
    "DirNE_Prime",        "DirE_Prime",
    "DirSE_Prime",        "DirS_Prime",
    "DirSW_Prime",        "DirW_Prime",
    "DirNW_Prime",        "DirN_Or_Center",
    "DirNE_Or_Center",    "DirE_Or_Center",
    "DirSE_Or_Center",    "DirS_Or_Center",
    "DirSW_Or_Center",    "DirW_Or_Center",
    "DirNW_Or_Center",    "DirN_Or_N_Prime",
    "DirNE_Or_NE_Prime",  "DirE_Or_E_Prime",
    "DirSE_Or_SE_Prime",  "DirS_Or_S_Prime",
    "DirSW_Or_SW_Prime",  "DirW_Or_W_Prime",
    "DirNW_Or_NW_Prime",  "DirIgnored",
    "DirNotCenter",
};

// Pairs one button bit with its name in the XML. The table holds each of the 16 bits once, so no
// bit of a step's masks is lost in the output.
struct ButtonName {
    uint16_t bit;
    const char* name;
};

// The buttons in the order the source files list them.
constexpr ButtonName kButtonOutputOrder[] = {
    {0x1000, "Start"},          {0x2000, "Select"},          {0x0200, "LeftShoulderBottom"},
    {0x0100, "LeftShoulderTop"}, {0x0800, "RightShoulderBottom"}, {0x0400, "RightShoulderTop"},
    {0x0004, "Left_DPadLeft"},   {0x0008, "Left_DPadRight"},   {0x0001, "Left_DPadUp"},
    {0x0002, "Left_DPadDown"},   {0x0040, "Right_DPadLeft"},   {0x0080, "Right_DPadRight"},
    {0x0010, "Right_DPadUp"},    {0x0020, "Right_DPadDown"},   {0x4000, "LeftStick"},
    {0x8000, "RightStick"},
};

// A text as an attribute value: the four characters that would end or
// break the value are written as entities.
std::string Attribute(const char* text, size_t limit) {
    std::string out;
    // The limit is tested before the character is read, so a name field filled to its end without
    // a closing zero is not overrun. Each source character is handled once, which keeps the "&" of
    // a new entity from being escaped again: "A&B" becomes "A&amp;B".
    for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += text[i]; break;
        }
    }
    return out;
}

// The limit of 32 is above the longest name in the table, so no name is cut. A code past the table
// gives an empty attribute value.
std::string Direction(uint8_t code) { return Attribute(StickDirectionName(code), 32); }

}  // namespace

const char* StickDirectionName(uint8_t code) {
    return code < ControllerEditor::cNumDirections ? kDirectionNames[code] : "";
}

const char* ControllerButtonName(uint16_t bit) {
    // Looks for an exact match, so a mask of several bits, such as 0x0003, finds no name and gives
    // "".
    for (const ButtonName& b : kButtonOutputOrder)
        if (b.bit == bit) return b.name;
    return "";
}

void WriteControllerConfigXml(const ControllerEventConfig& config, bool forPrint,
                              const std::function<void(int depth, const std::string& line)>& emit) {
    const char* location = config.GetLocation();
    const char* colon = std::strchr(location, ':');
    // Only the part before the colon is kept, as kSchemaPath brings its own. A location without a
    // colon gives an empty drive.
    const std::string drive = colon != nullptr ? std::string(location, size_t(colon - location)) : std::string();
    if (forPrint) emit(0, "");
    emit(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    emit(0, std::string("<EventConfigFile xmlns:xsi=\"") + kSchemaNamespace + "\" xsi:noNamespaceSchemaLocation=\"" +
                Attribute(drive.c_str(), drive.size()) + kSchemaPath + "\" version=\"" +
                std::to_string(config.GetConfigVersion()) + (forPrint ? "\">" : "\" >"));
    emit(0, "");
    emit(1, "<ControllerEventConfig name=\"" + Attribute(config.GetName(), ControllerEventConfig::cMaxConfigNameLength) +
                "\">");
    for (uint16_t e = 0; e < config.GetEventConfigSize(); ++e) {
        const ControllerEventDesc* desc = config.GetEventDesc(e);
        if (desc == nullptr) continue;
        // Bounds the steps read from the array; the length attribute below carries the stored
        // value, not this one.
        const int length = std::clamp<int>(desc->m_Length, 0, ControllerEventDesc::cMaxSequenceLength);
        emit(2, "<Event name=\"" + Attribute(desc->m_Name, ControllerEventDesc::cNameSize) + "\" category=\"" +
                    Attribute(desc->m_Category, ControllerEventDesc::cCategorySize) + "\" length=\"" +
                    std::to_string(desc->m_Length) + "\">");
        for (int s = 0; s < length; ++s) {
            const ControllerEventStep& step = desc->m_Sequence[s];
            emit(3, "<Sequence>");
            // A stick is left out only when both its ends are ignored. With DirIgnored as minimum
            // and DirN as maximum the element is still written with both values, so nothing set in
            // the step is dropped.
            const bool leftIgnored = step.m_LeftMin == DirIgnored && step.m_LeftMax == DirIgnored;
            const bool rightIgnored = step.m_RightMin == DirIgnored && step.m_RightMax == DirIgnored;
            if (leftIgnored && rightIgnored) {
                emit(4, "<StickDirections/>");
            } else {
                emit(4, "<StickDirections>");
                if (!leftIgnored)
                    emit(5, "<Left min=\"" + Direction(step.m_LeftMin) + "\" max=\"" + Direction(step.m_LeftMax) + "\"/>");
                if (!rightIgnored)
                    emit(5, "<Right min=\"" + Direction(step.m_RightMin) + "\" max=\"" + Direction(step.m_RightMax) +
                                "\"/>");
                emit(4, "</StickDirections>");
            }
            // Both limits are written as plain numbers, so an open maximum keeps its negative
            // value here and is not turned into the grid's "inf".
            emit(4, "<Time min=\"" + std::to_string(step.m_TimeMin) + "\" max=\"" + std::to_string(step.m_TimeMax) +
                        "\"/>");
            if (step.m_ButtonsRequired == 0 && step.m_ButtonsIgnored == 0) {
                emit(4, "<ButtonRequirements/>");
            } else {
                emit(4, "<ButtonRequirements>");
                for (const ButtonName& b : kButtonOutputOrder) {
                    // Required is tested first, so a button set in both masks is written once, as
                    // required. A button in neither mask gets no element.
                    if (step.m_ButtonsRequired & b.bit)
                        emit(5, std::string("<Button name=\"") + b.name + "\" value=\"required\"/>");
                    else if (step.m_ButtonsIgnored & b.bit)
                        emit(5, std::string("<Button name=\"") + b.name + "\" value=\"ignored\"/>");
                }
                emit(4, "</ButtonRequirements>");
            }
            emit(3, "</Sequence>");
        }
        emit(2, "</Event>");
    }
    emit(1, "</ControllerEventConfig>");
    emit(0, "</EventConfigFile>");
    if (forPrint) {
        emit(0, "");
        emit(0, "");
    }
}

// Works in a fixed order: lower-case, drop the typed extension, add the location's ending, drop
// the directories. With the location "p:\pads\default.ecf", "Out\New.v2.XML" becomes "out\new.v2",
// then "out\new.v2.ecf" and at last "d:\new.v2.ecf".
std::string ControllerConfigExportPath(const char* fileName, const char* location) {
    if (fileName == nullptr || fileName[0] == '\0') return std::string();
    std::string name(fileName);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The extension goes unless the full stop belongs to a directory name.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
        // A full stop at the very end has no next character and is removed, so "pads." becomes
        // "pads". In "..\pads" the last full stop is followed by a separator and stays, which
        // keeps the name from being cut down to ".".
        const char next = dot + 1 < name.size() ? name[dot + 1] : '\0';
        if (next != '\\' && next != '/') name.erase(dot);
    }
    if (location != nullptr)
        if (const char* ending = std::strchr(location, '.')) name += ending;
    // Both separators are handled in turn, so mixed paths work as well: "a\b/c" becomes "b/c" here
    // and "c" in the next step.
    if (const size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return "d:\\" + name;
}

bool ControllerEditor::ExportConfig(const char* fileName) {
    // Has to come before the path is built, which reads the location of the shown configuration.
    if (m_pConfig == nullptr) {
        SetDisplayMessage("No controller configuration is shown.", true, cExportMsgFrames);
        return false;
    }
    const std::string path = ControllerConfigExportPath(fileName, m_pConfig->GetLocation());
    if (path.empty()) {
        SetDisplayMessage("No file name specified.", true, cExportMsgFrames);
        return false;
    }
    FILESYS_HANDLE file = nullptr;
    // Whether the name exists decides the open mode, and also which message a failed open gets.
    if (iSyncNameOp(path.c_str(), kFilePriority)) {
        // An existing file is cut to what the export writes.
        file = iSyncOpen(path.c_str(), FILESYS_MODE_TRUNCATE, kFilePriority);
        if (file == nullptr) {
            SetDisplayMessage("File is read only. You need to check it out of P4.", true, cExportMsgFrames);
            return false;
        }
    } else {
        file = iSyncOpen(path.c_str(), FILESYS_MODE_CREATE, kFilePriority);
        if (file == nullptr) {
            SetDisplayMessage("Unable to create file.", true, cExportMsgFrames);
            return false;
        }
    }
    uint64_t offset = 0;
    bool complete = true;
    WriteControllerConfigXml(*m_pConfig, false, [&](int depth, const std::string& line) {
        // The writer cannot be stopped from here, so after a short write the remaining lines are
        // passed over. What was already written is not removed.
        if (!complete) return;
        const std::string text = std::string(kIndent[depth]) + line + "\n";
        const uint64_t written = iSyncWrite(file, offset, text.data(), uint32_t(text.size()), kFilePriority);
        // Each write starts where the last one ended: the 38 characters of the XML declaration and
        // a line feed put the second line at offset 39.
        offset += written;
        complete = written == text.size();
    });
    // Reached after a short write too, so the handle gets this last operation on both outcomes
    // before the result is shown.
    iSyncHandleOp(file, kFilePriority);
    if (!complete) {
        SetDisplayMessage(("Unable to write " + path).c_str(), true, cExportMsgFrames);
        return false;
    }
    SetDisplayMessage(("Exported " + path).c_str(), false, cExportMsgFrames);
    return true;
}

bool ControllerEditor::PrintConfig() {
    if (m_pConfig != nullptr)
        WriteControllerConfigXml(*m_pConfig, true, [](int depth, const std::string& line) {
            // The line is passed as an argument and never as the format, so a percent sign in an
            // event name is printed as it is.
            DebugPrintf("%s%s\n", kIndent[depth], line.c_str());
        });
    SetDisplayMessage("Config printed to the output screen.", false);
    return true;
}

#endif  // !HALDEN_FINAL
