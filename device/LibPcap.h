#pragma once

// libpcap, opened on first use rather than linked: the capture library and
// the libraries only it pulls in (D-Bus, systemd, gcrypt, lz4, lzma...)
// would otherwise be loaded, relocated and initialised at every start,
// before the window can show, although only a device discovery captures.
// The client's pcap_* calls go through forwarders (LibPcap.cpp) that look
// each function up in the opened library; without it they fail as the
// library's own functions fail, with the reason in the error buffer.
class LibPcap
{
public:
    // Whether libpcap could be opened.
    static bool isAvailable();
};
