// Closes a process's window as a person does with its close button: the
// window manager's WM_DELETE_WINDOW message, sent to each top-level window
// whose _NET_WM_PID is the process's, through a connection of its own. It
// waits for such a window to appear, up to a bound.
//
//   closewindow PID [SECONDS]
// Exit 0 once the message went to at least one window, 1 when none came
// within the bound (default 60 s), 2 on bad words or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Other processes' windows come and go on the same display: one that went
// between the listing and the look at it is simply not the one sought.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The process id a window says it belongs to, or 0.
unsigned long WindowPid(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr) XFree(data);
    return pid;
}

int SendCloseTo(Display* display, unsigned long pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int sent = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (WindowPid(display, children[i], pidAtom) != pid) continue;
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        if (XSendEvent(display, children[i], False, NoEventMask, &event) != 0) ++sent;
    }
    if (children != nullptr) XFree(children);
    XSync(display, False);
    return sent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: closewindow PID [SECONDS]\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    const double seconds = argc == 3 ? std::atof(argv[2]) : 60.0;
    Display* display = XOpenDisplay(nullptr);
    if (pid == 0 || display == nullptr) {
        std::fprintf(stderr, "closewindow: %s\n", display == nullptr ? "no display" : "bad process id");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int sent = 0;
    while ((sent = SendCloseTo(display, pid)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XCloseDisplay(display);
    if (sent == 0) std::fprintf(stderr, "closewindow: no window of process %lu\n", pid);
    return sent != 0 ? 0 : 1;
}
