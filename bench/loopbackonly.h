#pragma once

// A benchmark program that links loopbackonly.cpp binds every IPv4 and IPv6
// socket of the process to the loopback address, whatever address the code
// that binds it asks for: a peer library that opens a server of its own (the
// peer profiler's web server) is reachable from this machine only.

#include <string>

namespace bench {

// Whether no socket of this process listens on an address other than
// loopback; otherwise false, with the first such address in `why`.
bool ListensOnlyOnLoopback(std::string* why);

}  // namespace bench
