// The debug output stream and its buffer of output callbacks.
#include "framework/core/macros/debugstream.h"

#include "common/report.h"
#include "platform/debugmon/debugmon.h"

namespace {

// Guards delivery against callbacks that write to the stream themselves.
bool g_delivering = false;

void DebuggerOutput(const char* text) { platform::debugmon::OutputString(text); }

}  // namespace

debug_buf::debug_buf() : m_OutputCBs{}, m_OutputCBCount(0) {
    setp(m_buffer, m_buffer + BUFFER_SIZE - 1);
    AddOutputCallback(DebuggerOutput);
}

void debug_buf::AddOutputCallback(DebugOutputCallback callback) {
    if (callback == nullptr) return;
    if (m_OutputCBCount >= MAX_OUTPUT_CALLBACKS) {
#if !defined(HALDEN_FINAL)
        ReportWarning("debug_buf can only keep track of %d output callbacks; extra ones will be ignored.\n",
                      static_cast<int>(MAX_OUTPUT_CALLBACKS));
#endif
        return;
    }
    m_OutputCBs[m_OutputCBCount++] = callback;
}

void debug_buf::RemoveOutputCallback(DebugOutputCallback callback) {
    for (uint32_t i = 0; i < m_OutputCBCount; ++i) {
        if (m_OutputCBs[i] != callback) continue;
        m_OutputCBs[i] = m_OutputCBs[--m_OutputCBCount];
        m_OutputCBs[m_OutputCBCount] = nullptr;
        return;
    }
}

debug_buf::int_type debug_buf::overflow(int_type c) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int debug_buf::sync() {
    if (pptr() > epptr()) {
        Deliver("Warning: pptr() > epptr(), debug_buf buffer has been overrun.\n");
#if !defined(HALDEN_FINAL)
        platform::debugmon::Break();
#endif
        // The put area cannot be trusted: start again empty.
        setp(m_buffer, m_buffer + BUFFER_SIZE - 1);
        return 0;
    }
    *pptr() = '\0';
    // Every callback sees the same text even when one of them writes to the
    // stream: what it writes lands in the emptied area and is lost with the
    // dropped inner delivery.
    char text[BUFFER_SIZE];
    const size_t length = static_cast<size_t>(pptr() - m_buffer);
    traits_type::copy(text, m_buffer, length + 1);
    setp(m_buffer, m_buffer + BUFFER_SIZE - 1);
    Deliver(text);
    return 0;
}

void debug_buf::Deliver(const char* text) {
    if (g_delivering) return;
    g_delivering = true;
    for (uint32_t i = 0; i < m_OutputCBCount; ++i) m_OutputCBs[i](text);
    g_delivering = false;
}

namespace {

struct DebugOStream {
    debug_buf buffer;  // made first, destroyed last
    std::ostream stream{&buffer};
};

DebugOStream& Instance() {
    static DebugOStream s_instance;
    return s_instance;
}

}  // namespace

std::ostream& GetDebugOStream() { return Instance().stream; }
debug_buf& GetDebugBuf() { return Instance().buffer; }
