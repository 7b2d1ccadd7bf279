#pragma once

// The debug output stream: one standard output stream whose text, at every
// flush, goes as one zero-terminated text to each output callback registered
// with its buffer (at most 8, in registration order). The first callback,
// installed when the buffer is made, prints to the debugger output; the
// shell adds the host link's mirror while the tool link is open.
//
// A text longer than the buffer's 1023 characters reaches the callbacks in
// pieces of 1023. A callback that writes to the stream and flushes during a
// delivery delivers nothing: the inner text is dropped. Main thread only.

#include <cstdint>
#include <ostream>
#include <streambuf>

typedef void (*DebugOutputCallback)(const char* text);

class debug_buf : public std::streambuf {
public:
    enum : uint32_t {
        BUFFER_SIZE = 1024,  // the last byte holds the terminator added at flush
        MAX_OUTPUT_CALLBACKS = 8,
    };

    // Installs the debugger-output callback in slot 0.
    debug_buf();
    ~debug_buf() override = default;

    // Appends the callback; a null one is ignored, a ninth is reported and
    // ignored. The same callback twice is called twice.
    void AddOutputCallback(DebugOutputCallback callback);
    // Removes the first slot holding it, moving the last slot into the gap;
    // nothing happens when it is not registered.
    void RemoveOutputCallback(DebugOutputCallback callback);
    uint32_t GetOutputCallbackCount() const { return m_OutputCBCount; }
    DebugOutputCallback GetOutputCallback(uint32_t index) const {
        return index < m_OutputCBCount ? m_OutputCBs[index] : nullptr;
    }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override { return traits_type::eof(); }
    int sync() override;

private:
    void Deliver(const char* text);

    char m_buffer[BUFFER_SIZE];
    DebugOutputCallback m_OutputCBs[MAX_OUTPUT_CALLBACKS];
    uint32_t m_OutputCBCount;
};

// The stream, made with its buffer on first use and destroyed at exit.
std::ostream& GetDebugOStream();
// Its buffer.
debug_buf& GetDebugBuf();
