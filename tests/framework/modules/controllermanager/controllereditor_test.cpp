// The controller events editor over a live controller manager: keys move
// the cursor and change the shown configuration's descriptions in place,
// the undo ring and the copy buffers, value and command input with its
// history, the commands' pushes and pops on port 0, and the XML form it
// exports to the title drive and prints.
#include "framework/modules/controllermanager/controllereditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basaltcore/debug/print.h"
#include "basaltcore/file/filesys.h"
#include "tests/framework/modules/controllermanager/controllerfixture.h"
#include "tests/support/kernelfixture.h"

namespace {

using test::Buttons;
using test::CecEvent;
using test::CecStep;
using E = ControllerEditor;

constexpr uint8_t kCtrl = KEYMOD_CTRL, kShift = KEYMOD_SHIFT;

// The fields run left minimum, right minimum, left maximum, right maximum, minimum time, maximum
// time, required buttons, ignored buttons. Direction code 0 is the centre, so all zeros means
// centred sticks, not ignored ones; those need kDirIgnored.
CecStep Plain() { return CecStep{0, 0, 0, 0, 0, 0, 0, 0}; }

class ControllerEditorTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        editor = std::make_unique<ControllerEditor>();
    }
    // Port 0 is emptied while the editor still exists, and the editor goes before the base class
    // tears down. A configuration that a stack still references reports an assertion when it is
    // destroyed, so the pops have to come first.
    void TearDown() override {
        while (manager->HasEventConfig(0)) manager->PopEventConfig(0, nullptr);
        editor.reset();
        ControllerFixture::TearDown();
    }
    // Loads the events as configuration `name` and pushes it on port 0.
    void Show(const std::vector<CecEvent>& events, const char* name = "edited", const std::string& location = "") {
        ASSERT_NE(Load(test::ControllerConfigFile(name, events, 1, location)), nullptr);
        ASSERT_TRUE(manager->PushEventConfig(0, name));
        // Nothing here hands the configuration to the editor: it has to pick up the push on port 0
        // by itself.
        ASSERT_NE(editor->GetConfig(), nullptr);
    }
    // True means that the key was handled, not that it changed something. Refused and unknown keys
    // return true as well and are told apart by the message.
    void Key(uint16_t key, uint8_t modifiers = 0) { EXPECT_TRUE(editor->HandleKey(KeyBinding(key, 0, modifiers))); }
    void Type(const std::string& text) {
        // The cast keeps a negative char from being sign-extended into a large 16-bit key code. A
        // '\r' in the text acts as Enter.
        for (char c : text) Key(static_cast<uint8_t>(c));
    }
    // Refers to the live table, so edits show through it. A test that needs the earlier state has
    // to copy the description first.
    const ControllerEventDesc& Desc(uint16_t event = 0) { return *editor->GetConfig()->GetEventDesc(event); }
    // The column comes before the event, and the event defaults to 0, not to the one under the
    // cursor.
    const ControllerEventStep& Step(int column = 0, uint16_t event = 0) { return Desc(event).m_Sequence[column]; }
    // Reads the event under the cursor, but the row and column come from the arguments, so Cell(2)
    // means column 0 wherever the cursor is.
    std::string Cell(int row, int column = 0) {
        char text[16];
        editor->GetCellText(text, sizeof text, editor->GetCurrentEvent(), row, column);
        return text;
    }
    std::string Message() const { return editor->GetDisplayMessage(); }
    // Home first makes the result independent of the old position. Rows run from 0 to 21: 0 and 1
    // are the times, 2 to 5 the stick directions, and bit n of the button words is on row 6 + n,
    // so 0x0020 (bit 5) is on row 11.
    void Row(int row) {
        Key(KEY_HOME);
        for (int r = 0; r < row; ++r) Key(KEY_DOWN);
    }

    std::unique_ptr<ControllerEditor> editor;
};

TEST_F(ControllerEditorTest, NavigationWrapsAndTabGoesByCategory) {
    std::vector<CecEvent> events;
    // Events 0 to 4 are Move, 5 to 8 Fight and 9 to 11 Menu, so the first events of the categories
    // are 0, 5 and 9, where Tab has to stop.
    for (int i = 0; i < 12; ++i)
        events.push_back({"e" + std::to_string(i), {Plain(), Plain(), Plain()}, i < 5 ? "Move" : (i < 9 ? "Fight" : "Menu")});
    Show(events);
    // Each entry starts from where the one before it left the cursor, so the order matters. Ctrl
    // moves by one event and Ctrl+Shift by ten. Running below 0 lands on the last event and is not
    // taken modulo 12: ten back from event 1 gives 11, not 3. Changing the event with Ctrl also
    // returns the column to 0, as the step from column 1 shows.
    const struct {
        uint16_t key;
        uint8_t modifiers;
        int event, row, column;
    } steps[] = {
        {KEY_LEFT, 0, 0, 0, 2},          {KEY_RIGHT, 0, 0, 0, 0},          {KEY_UP, 0, 0, 21, 0},
        {KEY_DOWN, 0, 0, 0, 0},          {KEY_END, 0, 0, 21, 0},           {KEY_HOME, 0, 0, 0, 0},
        {KEY_RIGHT, 0, 0, 0, 1},         {KEY_RIGHT, kCtrl, 1, 0, 0},      {KEY_RIGHT, kCtrl | kShift, 11, 0, 0},
        {KEY_RIGHT, kCtrl, 0, 0, 0},     {KEY_LEFT, kCtrl, 11, 0, 0},      {KEY_LEFT, kCtrl | kShift, 1, 0, 0},
        {KEY_LEFT, kCtrl | kShift, 11, 0, 0},
        {KEY_DOWN, 0, 11, 1, 0},         {KEY_RIGHT, 0, 11, 1, 1},
        // Tab keeps the row and column and counts on cyclically.
        {KEY_TAB, 0, 0, 1, 1},           {KEY_TAB, 0, 5, 1, 1},            {KEY_TAB, 0, 9, 1, 1},
    };
    for (const auto& s : steps) {
        Key(s.key, s.modifiers);
        EXPECT_EQ(editor->GetCurrentEvent(), s.event) << s.key << "/" << int(s.modifiers);
        EXPECT_EQ(editor->GetCurrentRow(), s.row) << s.key << "/" << int(s.modifiers);
        EXPECT_EQ(editor->GetCurrentColumn(), s.column) << s.key << "/" << int(s.modifiers);
    }
    // One event: nothing moves it.
    manager->PopEventConfig(0, nullptr);
    Show({{"only", {Plain()}}}, "single");
    // Or-ing two uint8_t values gives an int, so the cast keeps the list at one element type.
    for (uint8_t m : {kCtrl, uint8_t(kCtrl | kShift)}) {
        Key(KEY_RIGHT, m);
        Key(KEY_LEFT, m);
    }
    Key(KEY_TAB);
    EXPECT_EQ(editor->GetCurrentEvent(), 0);
    Key('q');
    EXPECT_EQ(Message(), "Unrecognized key command.");
    EXPECT_TRUE(editor->IsDisplayMessageError());
    EXPECT_EQ(editor->GetDisplayMessageFrames(), 80);
    // Unlike 'q', which is handled and answered with a message, 0xFFFF is turned down: the call
    // returns false and reports an assertion.
    EXPECT_FALSE(editor->HandleKey(KeyBinding(0xFFFF, 0, 0)));
    EXPECT_EQ(Asserts().back(), "***ERROR = ControllerEditor: keyboard input failure!");
}

TEST_F(ControllerEditorTest, ValuesCycleByTheirElementKind) {
    Show({{"jump", {CecStep{17, 25, 0, 0, 0, 0, 0x0020, 0}}}});
    // Times: "inf" below 0 on the maximum, 0 on the minimum, in 16-bit steps.
    Row(1);
    // The maximum starts at 0, so one step down makes it -1, the value shown as "inf".
    Key('-');
    EXPECT_EQ(Cell(1), "inf");
    Key('+');
    EXPECT_EQ(Cell(1), "0");
    Type("32760\r");
    // 32760 is 7 below the 16-bit limit, so the larger Ctrl step wraps to a negative number, which
    // a maximum shows as "inf".
    Key('+', kCtrl);
    EXPECT_EQ(Cell(1), "inf");
    Row(0);
    Type("32760\r");
    // '=' counts up like '+'. The same wrap on the minimum ends at 0, since a minimum has no
    // "inf".
    Key('=', kCtrl);
    EXPECT_EQ(Cell(0), "0");
    Key('-');
    EXPECT_EQ(Cell(0), "0");
    // Sticks: Ctrl steps a group on, from the last group to "ign".
    Row(2);
    // Ctrl moves 8 codes on: 17 becomes 25, shown as "N|N*", and the next step leaves the last
    // group for "ign". Single steps then continue with "!CEN", "CEN" and "N". Space steps forwards
    // just as '+' does.
    const char* forwards[] = {"N|N*", "ign", "!CEN", "CEN", "N"};
    for (int i = 0; i < 5; ++i) {
        Key(i < 2 ? '+' : ' ', i < 2 ? kCtrl : 0);
        EXPECT_EQ(Cell(2), forwards[i]) << i;
    }
    Key('-');
    EXPECT_EQ(Cell(2), "CEN");
    Key('-');
    EXPECT_EQ(Cell(2), "!CEN");
    // This row starts at code 25, already in the last group, so even a Ctrl step backwards gives
    // "ign".
    Row(3);
    Key('-', kCtrl);
    EXPECT_EQ(Cell(3), "ign") << "the last group to ign either way";
    // Buttons: No, Yes, ign forwards; No, ign, Yes backwards; ign wins.
    Row(10);  // Triangle, 0x0010
    // Three steps close the circle, so the backward loop below starts from "No" again.
    for (const char* text : {"Yes", "ign", "No"}) {
        Key('+');
        EXPECT_EQ(Cell(10), text);
    }
    for (const char* text : {"ign", "Yes", "No"}) {
        Key('-');
        EXPECT_EQ(Cell(10), text);
    }
    Row(11);  // Cross, required in the data
    EXPECT_EQ(Cell(11), "Yes");
    // Going from "Yes" to "ign" moves the bit from the required word to the ignored word; it must
    // not stay in both.
    Key(' ');
    EXPECT_EQ(Step().m_ButtonsIgnored & 0x0020, 0x0020);
    EXPECT_EQ(Step().m_ButtonsRequired & 0x0020, 0);
    // The edit is the manager's: the next match reads it.
    EXPECT_EQ(editor->GetConfig(), manager->GetTopConfig(0));
}

TEST_F(ControllerEditorTest, StepsInsertDeleteAndCutWithinTheirLimits) {
    // An event holds one to seven steps. The first is full and refuses an insert, and the second
    // has a single step and refuses a delete and a cut. The four steps of the third differ, so a
    // wrong order after the undos would show.
    Show({{"seven", std::vector<CecStep>(7, Buttons(0x20))}, {"one", {Buttons(0x40)}},
          {"four", {Buttons(1), Buttons(2), Buttons(4), Buttons(8)}}});
    Key(KEY_INSERT, kCtrl);
    EXPECT_EQ(Message(), "Unable to insert. Sequence length is at max.");
    Key(KEY_INSERT);  // nothing without Ctrl
    Key(KEY_RIGHT, kCtrl);
    Key(KEY_DELETE, kCtrl);
    EXPECT_EQ(Message(), "Unable to delete sequence.");
    Key('x', kCtrl);
    EXPECT_EQ(Message(), "Unable to cut sequence.");
    // The refused insert and delete leave no entry, so this 1 comes from the cut alone.
    EXPECT_EQ(editor->GetUndoCount(), 1) << "the refused cut keeps its entry";
    // With Shift the new step lands in column 1, behind the current one. It is blank in the sense
    // of Plain(): centred sticks and times of 0.
    Key(KEY_INSERT, kCtrl | kShift);
    EXPECT_EQ(Desc(1).m_Length, 2);
    EXPECT_EQ(Step(1, 1).m_LeftMin, DirCenter);
    EXPECT_EQ(Step(1, 1).m_TimeMax, 0);
    // With Shift, Delete clears the step in place, so column 0 loses its 0x40.
    Key(KEY_DELETE, kCtrl | kShift);
    EXPECT_EQ(Message(), "Sequence successfully cleared.");
    EXPECT_EQ(Step(0, 1).m_ButtonsRequired, 0);

    // A whole description cut: four entries, and four undos bring it back.
    Key(KEY_RIGHT, kCtrl);
    // This has to be a copy, because Desc() refers to the description that the cut is about to
    // change.
    const ControllerEventDesc before = Desc(2);
    const int16_t undo = editor->GetUndoCount();
    Key('X', kCtrl | kShift);
    EXPECT_EQ(Message(), "Cut current event description into buffer.");
    EXPECT_EQ(Desc(2).m_Length, 1);
    EXPECT_EQ(Step(0, 2).m_ButtonsRequired, 0);
    // Four steps give four entries, so a single undo does not bring back the whole description.
    EXPECT_EQ(editor->GetUndoCount(), undo + 4);
    for (int i = 0; i < 4; ++i) Key('z', kCtrl);
    // Comparing the whole struct also covers the name, the category and the step slots beyond
    // m_Length.
    EXPECT_EQ(std::memcmp(&Desc(2), &before, sizeof before), 0);
    // One of the four undone entries is redone, which leaves three. The '+' below has to discard
    // those, or the second redo would succeed.
    Key('y', kCtrl);
    EXPECT_EQ(Message(), "Reset last undo modification.");
    Key('+');  // a new change drops the redo entries
    Key('y', kCtrl);
    EXPECT_EQ(Message(), "No undo modifications to redo.");
    EXPECT_TRUE(editor->IsDisplayMessageError());
}

TEST_F(ControllerEditorTest, TheUndoRingKeepsTheNewest32Changes) {
    Show({{"jump", {Buttons(0x20)}}});
    Row(6);
    // The button goes No, Yes, ign and back to No, so 33 presses end on "No". The ring has dropped
    // the oldest entry by then, and 32 undos lead back to the state after the first press, "Yes",
    // not to the original "No".
    for (int i = 0; i < 33; ++i) Key('+');
    EXPECT_EQ(editor->GetUndoCount(), 32);
    for (int i = 0; i < 32; ++i) {
        Key('z', kCtrl);
        EXPECT_EQ(Message(), "Last modification undone.") << i;
    }
    Key('z', kCtrl);
    EXPECT_EQ(Message(), "Undo buffer is empty.");
    EXPECT_EQ(Cell(6), "Yes") << "the state after the first change";
}

TEST_F(ControllerEditorTest, BuffersCopyAndPasteStepsAndDescriptions) {
    Show({{"jump", {Buttons(0x20), Buttons(0x40)}, "Move"}, {"fire", {Buttons(0x400)}, "Fight"}});
    Key('v', kCtrl);
    EXPECT_EQ(Message(), "No valid sequence found in copy buffer.");
    // Steps and descriptions have separate buffers, and Shift picks the description.
    Key('V', kCtrl | kShift);
    EXPECT_EQ(Message(), "No valid event description found in copy buffer.");
    Key('c', kCtrl);
    EXPECT_EQ(Message(), "Copied current sequence to buffer.");
    Key(KEY_RIGHT);
    Key('v', kCtrl);
    EXPECT_EQ(Message(), "Successfully pasted sequence from copy buffer.");
    // The copy was taken in column 0 and pasted in column 1, where 0x20 replaces 0x40.
    EXPECT_EQ(Step(1).m_ButtonsRequired, 0x20);
    Key('C', kCtrl | kShift);
    Key(KEY_RIGHT, kCtrl);
    // A lower-case 'v' with Shift works like the 'V' above: the modifier decides, not the case of
    // the letter.
    Key('v', kCtrl | kShift);
    EXPECT_EQ(Message(), "Successfully pasted event description from copy buffer.");
    // The name and the category are pasted with the steps, so event 1 is now a second "jump".
    EXPECT_STREQ(Desc(1).m_Name, "jump");
    EXPECT_STREQ(Desc(1).m_Category, "Move");
    Key('c');  // nothing without Ctrl
    EXPECT_EQ(Message(), "Successfully pasted event description from copy buffer.");
    // A new configuration on port 0 resets the buffers.
    manager->PushEventConfig(0, "edited");
    Key('v', kCtrl);
    EXPECT_EQ(Message(), "No valid sequence found in copy buffer.");
}

TEST_F(ControllerEditorTest, ValueInputTakesWholeLinesWithinLimits) {
    Show({{"tap", {Buttons(0x20, 0, 5, 100)}}});
    // The stored values carry over, so the order matters: a rejected line has to leave the result
    // of the earlier one. Numbers may be hexadecimal (0x10 is 16) or octal (010 is 8), and a
    // number above 32767 or with trailing letters is refused. Negative input is raised to the
    // field's lowest value, 0 for the minimum and -1 for the maximum, even for -99999, which does
    // not fit in 16 bits.
    const struct {
        int row;
        const char* line;
        bool valid;
        int16_t stored;
    } cases[] = {
        {0, "40000", false, 5},    {0, "0x10", true, 16},   {0, "-5", true, 0},     {1, "-99999", true, -1},
        {1, "12abc", false, -1},   {1, "010", true, 8},     {0, "32767", true, 32767},
    };
    for (const auto& c : cases) {
        Row(c.row);
        // Backspace opens an empty line. Typing "-5" straight away would make the '-' step the
        // value down instead of starting the input.
        Key(KEY_BACKSPACE);
        EXPECT_EQ(editor->GetMode(), E::kModeValueInput);
        Type(std::string(c.line) + "\r");
        const int16_t field = c.row == 0 ? Step().m_TimeMin : Step().m_TimeMax;
        EXPECT_EQ(field, c.stored) << c.line;
        if (!c.valid) {
            EXPECT_EQ(Message(), "Invalid input. Esc to exit input mode.") << c.line;
            EXPECT_EQ(editor->GetMode(), E::kModeValueInput);
            // A refused line keeps the input mode open, so it has to be left before the next Row()
            // can move the cursor.
            Key(KEY_ESCAPE);
        }
        EXPECT_EQ(editor->GetMode(), E::kModeNavigate) << c.line;
    }
    // Backspace opens an empty line; an empty line stores 0.
    Row(0);
    Key(KEY_BACKSPACE);
    Key(KEY_ENTER);
    EXPECT_EQ(Step().m_TimeMin, 0);
    // The line edits at its cursor and stops at 30 characters.
    Key('1');
    Type(std::string(40, '2'));
    EXPECT_EQ(std::string(editor->GetInputLine()), "1" + std::string(29, '2'));
    // Insert empties the full line. Then "13" with the cursor moved to the front becomes "213",
    // Delete takes the 1 and leaves "23", the second Right stops at the end, and Backspace takes
    // the 3.
    Key(KEY_INSERT);
    Type("13");
    Key(KEY_LEFT);
    Key(KEY_LEFT);
    Type("2");
    Key(KEY_DELETE);
    Key(KEY_RIGHT);
    Key(KEY_RIGHT);
    Key(KEY_BACKSPACE);
    EXPECT_EQ(std::string(editor->GetInputLine()), "2");
    Key(KEY_ESCAPE);
    // Only a time row takes a value.
    Row(6);
    Key('5');
    EXPECT_EQ(Message(), "Invalid element for direct value input.");
    // With Shift a digit does not open the input either.
    Key('5', kShift);
    EXPECT_EQ(editor->GetMode(), E::kModeNavigate);
}

TEST_F(ControllerEditorTest, CommandsPushPopAndKeepTheirHistory) {
    // Loading only makes "vehicle" known by name; it is not on a stack until the "L" command below
    // pushes it.
    ASSERT_NE(Load(test::VehicleConfig()), nullptr);
    Show({{"jump", {Buttons(0x20)}}});
    // Command letters work in either case. "Ex" has no space after its letter and is neither run
    // nor answered with a message, so the expected text is the empty one set before the key.
    const struct {
        const char* line;
        const char* message;
        bool done;
    } cases[] = {
        {"E", "You must specify a file name.", false},
        {"l", "You must specify a file name.", false},
        {"Q walk", "Invalid command. Esc to exit. F12 for help.", false},
        {"", "Invalid command. Esc to exit. F12 for help.", false},
        {"Ex", "", false},
        {"L missing", "Controller Config not found!", false},
        {"s", "Config printed to the output screen.", true},
        {"S", "Config printed to the output screen.", true},
    };
    for (const auto& c : cases) {
        // Clears the previous case's message, which could otherwise satisfy this one, since some
        // neighbouring texts are equal.
        editor->SetDisplayMessage("", false);
        Key(':');
        EXPECT_EQ(editor->GetMode(), E::kModeCommandInput);
        Type(std::string(c.line) + "\r");
        EXPECT_EQ(Message(), c.message) << c.line;
        EXPECT_EQ(editor->GetMode(), c.done ? E::kModeNavigate : E::kModeCommandInput) << c.line;
        if (!c.done) Key(KEY_ESCAPE);
    }
    EXPECT_EQ(editor->GetHistoryCount(), 2) << "only the commands that succeeded";
    // The history is browsed from slot 0 on.
    Key(':');
    // With two entries, Up goes from slot 0 to slot 1 and wraps to 0, and Down from slot 0 wraps
    // to 1.
    Key(KEY_UP);
    EXPECT_STREQ(editor->GetInputLine(), "s");
    Key(KEY_UP);
    EXPECT_STREQ(editor->GetInputLine(), "S");
    Key(KEY_UP);
    EXPECT_STREQ(editor->GetInputLine(), "s");
    Key(KEY_DOWN);
    EXPECT_STREQ(editor->GetInputLine(), "S");

    // "L" pushes by name and resets; the next "L" and Escape pop what it pushed.
    Key(KEY_INSERT);
    Type("L vehicle\r");
    EXPECT_STREQ(editor->GetConfig()->GetName(), "vehicle");
    EXPECT_EQ(editor->GetFlags() & E::kFlagConfigLoaded, E::kFlagConfigLoaded);
    EXPECT_EQ(editor->GetHistoryCount(), 1);
    EXPECT_STREQ(editor->GetHistoryLine(0), "") << "the reset emptied the line before it was stored";
    editor->SetActive(true);
    // Escape in navigation closes the editor and also pops the configuration that "L" pushed,
    // which uncovers "edited".
    Key(KEY_ESCAPE);
    EXPECT_FALSE(editor->IsActive());
    EXPECT_STREQ(manager->GetTopConfig(0)->GetName(), "edited");
    EXPECT_EQ(editor->GetFlags() & E::kFlagConfigLoaded, 0);

    // A loaded configuration that is no longer the top is not popped.
    Key(':');
    Type("L vehicle\r");
    // The stack now holds "edited", "vehicle" and "edited" from the bottom up, so index 1 is the
    // loaded one. Popping here would remove the wrong configuration; the editor reports an error
    // and still drops its flag.
    manager->PushEventConfig(0, "edited");
    editor->SetConfig(manager->GetInfo(0).stack[1]);  // shows "vehicle" again, under the top
    const size_t depth = manager->GetInfo(0).stack.size();
    Key(KEY_ESCAPE);
    EXPECT_EQ(manager->GetInfo(0).stack.size(), depth);
    EXPECT_TRUE(editor->IsDisplayMessageError());
    EXPECT_EQ(editor->GetFlags() & E::kFlagConfigLoaded, 0);
}

TEST_F(ControllerEditorTest, WithoutAConfigurationOnlyTheCommandsHelpAndEscapeAct) {
    EXPECT_EQ(editor->GetConfig(), nullptr);
    // Fifteen combinations that would edit or move with a configuration shown. Key() checks that
    // each is still handled.
    for (uint16_t key : {uint16_t(KEY_RIGHT), uint16_t(' '), uint16_t('x'), uint16_t(KEY_DELETE), uint16_t(KEY_INSERT)})
        for (uint8_t m : {uint8_t(0), kCtrl, uint8_t(kCtrl | kShift)}) Key(key, m);
    Key(KEY_F12);
    EXPECT_EQ(editor->GetMode(), E::kModeHelp);
    Key(KEY_ENTER);
    EXPECT_EQ(editor->GetHelpPage(), 1);
    Key('a');
    // The first Escape only leaves the help; closing the editor takes another one from navigation.
    Key(KEY_ESCAPE);
    EXPECT_EQ(editor->GetMode(), E::kModeNavigate);
    editor->SetActive(true);
    Key(KEY_ESCAPE);
    EXPECT_FALSE(editor->IsActive());
    // A message over 100 characters is reported and cut.
    editor->SetDisplayMessage(std::string(120, 'm').c_str(), false);
    EXPECT_EQ(Message(), std::string(100, 'm'));
    EXPECT_EQ(Asserts().back(), "***EventsEditor Error: Display msg exceeds max size limit.***");
}

// ---------------------------------------------------------------- XML form

const char* const kExpected =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<EventConfigFile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"c:\\tools\\bin\\cec_schema.xsd\" version=\"1\" >\n"
    "\n"
    "\t<ControllerEventConfig name=\"a&amp;b\">\n"
    "\t\t<Event name=\"jump\" category=\"Move\" length=\"2\">\n"
    "\t\t\t<Sequence>\n"
    "\t\t\t\t<StickDirections/>\n"
    "\t\t\t\t<Time min=\"0\" max=\"-1\"/>\n"
    "\t\t\t\t<ButtonRequirements/>\n"
    "\t\t\t</Sequence>\n"
    "\t\t\t<Sequence>\n"
    "\t\t\t\t<StickDirections>\n"
    "\t\t\t\t\t<Left min=\"DirN\" max=\"DirNE\"/>\n"
    "\t\t\t\t</StickDirections>\n"
    "\t\t\t\t<Time min=\"5\" max=\"200\"/>\n"
    "\t\t\t\t<ButtonRequirements>\n"
    "\t\t\t\t\t<Button name=\"Start\" value=\"required\"/>\n"
    "\t\t\t\t\t<Button name=\"Left_DPadUp\" value=\"required\"/>\n"
    "\t\t\t\t\t<Button name=\"LeftStick\" value=\"ignored\"/>\n"
    "\t\t\t\t</ButtonRequirements>\n"
    "\t\t\t</Sequence>\n"
    "\t\t</Event>\n"
    "\t\t<Event name=\"&lt;x&gt;&quot;\" category=\"Default\" length=\"1\">\n"
    "\t\t\t<Sequence>\n"
    "\t\t\t\t<StickDirections>\n"
    "\t\t\t\t\t<Right min=\"DirCenter\" max=\"DirNotCenter\"/>\n"
    "\t\t\t\t</StickDirections>\n"
    "\t\t\t\t<Time min=\"0\" max=\"-1\"/>\n"
    "\t\t\t\t<ButtonRequirements/>\n"
    "\t\t\t</Sequence>\n"
    "\t\t</Event>\n"
    "\t</ControllerEventConfig>\n"
    "</EventConfigFile>\n";

// The first step ignores both sticks and has no buttons, which gives the empty elements in
// kExpected. In the second step 0x0001 is in both words and is written as "required", although the
// editor's grid shows such a button as "ign". The second event has no category and is written as
// "Default", and its name needs escaping.
std::vector<CecEvent> XmlEvents() {
    const uint8_t ign = test::kDirIgnored;
    return {{"jump",
             {CecStep{ign, ign, ign, ign, 0, -1, 0, 0},
              // Start required, Up required and ignored (required wins), L3 ignored.
              CecStep{test::kDirN, ign, 2, ign, 5, 200, 0x1001, 0x4001}},
             "Move"},
            {"<x>\"", {CecStep{ign, 0, ign, test::kDirNotCenter, 0, -1, 0, 0}}}};
}

class ControllerEditorExportTest : public ControllerEditorTest {
protected:
    // The file system is started with the default options except for the allocator. The defaults
    // stay untouched in "saved", because TearDown puts them back.
    void SetUp() override {
        ControllerEditorTest::SetUp();
        PRINT_init();
        saved.size = sizeof saved;
        ASSERT_TRUE(FILESYS_getdefaultopts(&saved));
        FILESYSOPTS opts = saved;
        opts.allocator = &fileHeap;
        ASSERT_TRUE(FILE_setopts(&opts));
        ASSERT_TRUE(FILE_init(nullptr, 0));
        // Set only after the start has succeeded. TearDown also runs when an ASSERT above has
        // failed, and then there is nothing to restore.
        running = true;
    }
    void TearDown() override {
        if (running) FILE_restore();
        // The options point to fileHeap, which dies with the fixture, so the saved ones go back
        // before that.
        FILE_setopts(&saved);
        ControllerEditorTest::TearDown();
    }
    FILESYSOPTS saved{};
    DefaultIAllocator fileHeap;
    bool running = false;
    test::TempDrives drives;
};

TEST_F(ControllerEditorExportTest, ExportWritesTheSourceFormToTheTitleDrive) {
    // The name contains a character to escape. The location supplies the extension ".ecf" and the
    // drive letter of the schema path.
    Show(XmlEvents(), "a&b", "c:\\src\\config\\walk.ecf");
    Key(':');
    // The directory and extension are dropped and the name is put in lower case, which leaves
    // "walk"; the target is drive d:, not the c: that was typed.
    Type("E c:\\temp\\WALK.txt\r");
    EXPECT_EQ(Message(), "Exported d:\\walk.ecf");
    EXPECT_EQ(editor->GetDisplayMessageFrames(), 280);
    EXPECT_EQ(drives.Read('d', "walk.ecf"), kExpected);
    // An existing, longer file holds exactly the document afterwards.
    ASSERT_TRUE(drives.Write('d', "walk.ecf", std::string(8000, 'x')));
    EXPECT_TRUE(editor->ExportConfig("walk"));
    EXPECT_EQ(drives.Read('d', "walk.ecf"), kExpected);
    Key(':');
    // The space after the letter gets the line past the check that answers a bare "E" with "You
    // must specify a file name.", so the empty name is caught by the export and gives the other
    // message.
    Type("e \r");
    EXPECT_EQ(Message(), "No file name specified.");
    EXPECT_EQ(editor->GetDisplayMessageFrames(), 280);
    EXPECT_EQ(editor->GetMode(), E::kModeCommandInput);
}

TEST(ControllerConfigXml, ExportPathsAndThePrintsDifferences) {
    // Either slash ends the directory, and only a dot behind the last slash counts as an
    // extension: "dir.\name" keeps "name" whole. The new extension comes from the location, so
    // "noending" adds none. An empty name gives an empty path, while "dir\" still gives "d:\.ecf".
    const struct {
        const char* name;
        const char* location;
        const char* path;
    } cases[] = {
        {"C:\\TEMP\\WALK", "c:\\src\\a.ecf", "d:\\walk.ecf"}, {"out.txt", "x.ecf", "d:\\out.ecf"},
        {"dir\\", "x.ecf", "d:\\.ecf"},                      {"a/b", "noending", "d:\\b"},
        {"dir.v2\\x.y", "x.ecf", "d:\\x.ecf"},              {"dir.\\name", "x.ecf", "d:\\name.ecf"},
        {"", "x.ecf", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ControllerConfigExportPath(c.name, c.location), c.path) << c.name;

    ControllerEventConfig config;
    const ControllerEventDesc desc{};
    config.SetEventDescriptions(1, &desc);
    config.SetName("n");
    config.SetLocation("no colon");
    std::string printed;
    // The writer passes a depth and a line without indentation or line end, so the callback adds
    // both. The argument true selects the printed form.
    WriteControllerConfigXml(config, true, [&](int depth, const std::string& line) {
        printed += std::string(size_t(depth), '\t') + line + "\n";
    });
    // The 40 characters are a leading line break, the 38 of the XML declaration and its own line
    // break; the exported form has no blank line before it.
    EXPECT_EQ(printed.substr(0, 40), "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The drive letter is what stands before the location's colon. Without a colon it is empty and
    // the path starts with ":". The printed form also has no space before the closing bracket,
    // unlike kExpected.
    EXPECT_NE(printed.find("xsi:noNamespaceSchemaLocation=\":\\tools\\bin\\cec_schema.xsd\" version=\"1\">\n"),
              std::string::npos);
    // The closing tag has 18 characters, followed by three line breaks: its own and two blank
    // lines that the exported form lacks.
    EXPECT_EQ(printed.substr(printed.size() - 21), "</EventConfigFile>\n\n\n");
}

}  // namespace
