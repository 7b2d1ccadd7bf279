/*
 * Tests messages between Lua scripts and the native event system in both directions. SendMessage
 * turns a Lua value into the datum of a native message, which Listener records; receivers made in
 * Lua are linked to messages and get their function called on delivery. Receivers live in two
 * parts, a Lua table found by handle in MessageReceiverRegistry and a native userdata, and several
 * tests take one part away to see how the other copes. Errors in a receiver function go to the
 * engine's error reports and do not reach the sending script.
 */
#include "framework/toolkits/lua/luamessages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/framework/toolkits/lua/luafixture.h"
#include "tests/vandre/qvdoubles.h"

namespace {

using test::LuaTest;

// A native handler of one message that keeps what each delivery carried.
class Listener : public CEventHandler {
public:
    // Linking needs the id that registration fills in, so the order matters; the destructor undoes
    // both steps in reverse.
    Listener(const char* pName, const char* pFormat) {
        RegisterMsg(id, pName, pFormat);
        LinkMsg(id, pFormat, EVENT_PRIORITY_DEFAULT);
    }
    ~Listener() override {
        UnLinkMsg(id);
        UnRegisterMsg(id);
    }
    // The datum is sure to be valid only during the delivery, so its contents are copied out here.
    // data keeps the bare addresses.
    void HandleEvents(const CMsg& msg) override {
        data.push_back(msg.Data);
        if (msg.Data != 0 && readAsText) texts.emplace_back(reinterpret_cast<const char*>(msg.Data));
        if (msg.Data != 0 && !readAsText) numbers.push_back(*reinterpret_cast<const float*>(msg.Data));
    }
    CEventId id;
    // Must be set before the first text arrives; otherwise the bytes are read as a float.
    bool readAsText = false;
    std::vector<uintptr_t> data;
    std::vector<std::string> texts;
    std::vector<float> numbers;
};

class LuaMessageTest : public LuaTest {
protected:
    test::RecordingEngineDebugHandler engineReports;
};

TEST_F(LuaMessageTest, SendMessageDeliversEachKindOfDatum) {
    // Sending a message nobody listens to is no error.
    EXPECT_EQ(Run("SendMessage('iMsgNobodyHears', 'float*', 1)"), "");
    Listener numbers("iMsgLuaTest", "float*");
    EXPECT_EQ(Run("SendMessage('iMsgLuaTest', 'float*', 2.5) SendMessage('iMsgLuaTest', nil, 3)"
                  " SendMessage('iMsgLuaTest', 'float*', {}) SendMessage('iMsgLuaTest', 'float*', true) SendMessage('iMsgLuaTest')"),
              "");
    // All five sends arrive, but just the first carries a datum; the others arrive with Data 0.
    ASSERT_EQ(numbers.data.size(), 5u);
    EXPECT_EQ(numbers.numbers, std::vector<float>{2.5f});  // no format, a table, a boolean, nothing: no datum

    Listener texts("iMsgLuaText", "char*");
    texts.readAsText = true;
    EXPECT_EQ(Run("SendMessage('iMsgLuaText', 'char*', 'hello')"), "");
    EXPECT_EQ(texts.texts, std::vector<std::string>{"hello"});
    // The address is only looked up among the live Lua blocks and not read, since the text has
    // been freed.
    EXPECT_EQ(luaHeap.live.count(reinterpret_cast<void*>(texts.data[0])), 0u);  // the copy is gone

    Listener objects("iMsgLuaObject", "Int32*");
    EXPECT_EQ(Run("value = Int32(9) SendMessage('iMsgLuaObject', 'Int32*', value)"), "");
    ASSERT_EQ(objects.data.size(), 1u);
    // Reading the address after the delivery works here because the global value keeps the Int32
    // alive.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(objects.data[0]), 9);
    EXPECT_EQ(Run("SendMessage({})"),
              "error: test:1: LuaSendMsg expects a single string argument (the message id)\n");
}

// a adds iMsgLuaOne twice with different formats: it is still called once per message and keeps
// the first format, 'Fmt*'. b gives no format and sees nil. Removing a message that was never
// added does nothing.
const char kReceivers[] = R"(
log = ''
function Note(self, name, format, data)
  log = log .. self.m_handle .. ':' .. name .. ':' .. tostring(format) .. ':' .. type(data) .. ' '
end
a = NewMessageReceiver(Note)
b = NewMessageReceiver(Note)
a:AddMessage('iMsgLuaOne', 'Fmt*')
a:AddMessage('iMsgLuaOne', 'Other*')
a:AddMessage('iMsgLuaTwo')
b:AddMessage('iMsgLuaOne')
b:RemoveMessage('iMsgNeverAdded')
)";

TEST_F(LuaMessageTest, ReceiversHearTheirMessagesWithTheirOwnFormatNames) {
    ASSERT_EQ(Run(kReceivers), "");
    EXPECT_EQ(Eval("a.m_handle .. ',' .. b.m_handle"), "2,3");
    // The sender's 'Sent*' does not appear in the log, because a receiver is told the format it
    // registered itself. The second message has no datum, so its data is nil.
    EXPECT_EQ(Run("SendMessage('iMsgLuaOne', 'Sent*', 1) SendMessage('iMsgLuaTwo')"), "");
    // Both receivers hear it, in the framework's order for equal priorities.
    EXPECT_EQ(Eval("log"), "3:iMsgLuaOne:nil:userdata 2:iMsgLuaOne:Fmt*:userdata 2:iMsgLuaTwo:nil:nil ");
    EXPECT_EQ(Run("log = '' a:RemoveMessage('iMsgLuaOne') b:RemoveAllMessages() SendMessage('iMsgLuaOne')"
                  " SendMessage('iMsgLuaTwo')"),
              "");
    EXPECT_EQ(Eval("log"), "2:iMsgLuaTwo:nil:nil ");
    // Delete stops listening and frees the handle; the native part goes with the collector.
    EXPECT_EQ(Run("log = '' a:Delete() a = nil SendMessage('iMsgLuaTwo')"), "");
    // log is empty and the registry has no entry left for handle 2.
    EXPECT_EQ(Eval("log .. tostring(MessageReceiverRegistry[2])"), "nil");
    Collect();
    EXPECT_EQ(Eval("NewMessageReceiver(Note).m_handle"), "4");  // handles are never reused
}

// The outer function sends a message from inside its own delivery. The closing '>' in order shows
// that it went on after the inner receiver had failed.
TEST_F(LuaMessageTest, DeliveriesNestAndReceiverErrorsStayWithTheReceiver) {
    ASSERT_EQ(Run(R"(
order = ''
outer = NewMessageReceiver(function(self, name)
  order = order .. '<' .. name
  SendMessage('iMsgLuaInner')
  order = order .. '>'
end)
outer:AddMessage('iMsgLuaOuter')
inner = NewMessageReceiver(function() order = order .. 'inner' error('receiver fails') end)
inner:AddMessage('iMsgLuaInner')
)"),
              "");
    Listener after("iMsgLuaInner", nullptr);
    EXPECT_EQ(Run("SendMessage('iMsgLuaOuter') done = true"), "");
    EXPECT_EQ(Eval("order"), "<iMsgLuaOuterinner>");
    EXPECT_EQ(after.data.size(), 1u);  // the other handler still heard it
    const std::vector<std::string> errors = engineReports.TextsOf(qvDEBUGERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("MessageReceiver::Receive"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("receiver fails"), std::string::npos) << errors[0];
    // A delivery to a handle with no table fails the script's assert, also reported.
    EXPECT_EQ(Run("MessageReceiverRegistry[inner.m_handle] = nil SendMessage('iMsgLuaInner')"), "");
    // One report from the failing function and one from the missing table.
    EXPECT_EQ(engineReports.TextsOf(qvDEBUGERROR).size(), 2u);
}

TEST_F(LuaMessageTest, ReceiverMethodsCheckTheirArguments) {
    const std::pair<const char*, const char*> cases[] = {
        {"MessageReceiverNew('x')", "MessageReceiverNew expects an integer as its argument\n"},
        {"r.AddMessage({}, 'm')", "MessageReceiver:AddMessage must be called on a MessageReceiver. Found something else.\n"},
        {"r:AddMessage({})", "MessageReceiver:AddMessage expects a string argument.\n"},
        {"r.RemoveMessage({}, 'm')",
         "MessageReceiver:RemoveMessage must be called on a MessageReceiver. Found something else.\n"},
        {"r:RemoveMessage()", "MessageReceiver:RemoveMessage expects a string argument.\n"},
        {"r.__gc({})", "MessageReceiver:Delete must be called on a MessageReceiver. Found something else.\n"},
    };
    // Makes a bare native receiver without the Lua table around it. Numeric text is accepted as
    // the handle.
    ASSERT_EQ(Run("r = MessageReceiverNew('12')"), "");
    for (auto [code, error] : cases) EXPECT_EQ(Run(code), std::string("error: test:1: ") + error) << code;
    // Fails as well, but the text is left open.
    EXPECT_NE(Run("r.RemoveAllMessages({})"), "");
    // A receiver destroyed by hand is no receiver any more; the collector leaves it.
    EXPECT_EQ(Run("r:AddMessage('iMsgLuaGone') r:__gc()"), "");
    // Calling __gc by hand also took the metatable away, so r is now a plain userdata without
    // methods. The later collection must not destroy it a second time.
    EXPECT_EQ(Run("r:AddMessage('m')"), "error: test:1: attempt to index global 'r' (a userdata value)");
    EXPECT_EQ(Run("r = nil"), "");
    Collect();
    // Receivers never deleted keep listening until the state closes.
    ASSERT_EQ(Run("kept = NewMessageReceiver(function() end) kept:AddMessage('iMsgLuaKept') kept = nil"), "");
    Collect();
    // The receiver has to survive the collection although the script dropped its last variable.
    // TearDown then closes the state and checks that nothing is left in the Lua heap.
    Listener other("iMsgLuaKept", nullptr);
    EXPECT_EQ(Run("SendMessage('iMsgLuaKept')"), "");
    EXPECT_TRUE(engineReports.TextsOf(qvDEBUGERROR).empty());
}

}  // namespace
