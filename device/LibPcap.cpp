/*
 * Defines libpcap functions under their own names and passes each call to the function of the same
 * name in a capture library opened at run time. The forwarders share one LazyLibrary object, and
 * each keeps the result of its first lookup, found or not, in a static local. When a target is
 * missing, a forwarder returns the failure value of its kind: PCAP_ERROR, a null handle or a fixed
 * message, or does nothing where there is no result.
 */
#include "LibPcap.h"

#include "LazyLibrary.h"

#include <cstdio>

#include <pcap.h>

namespace {

LazyLibrary &libpcap()
{
    // Never destroyed: a capture thread may still run while the process ends.
#ifdef Q_OS_WIN
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("wpcap"), QString(), "[NetworkManager]");
#else
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("pcap"), QStringLiteral("0.8"), "[NetworkManager]");
#endif
    return *library;
}

// What a caller's error buffer says when the function is not there.
void missing(char *errorBuffer, const char *function)
{
    // A caller's buffer must hold PCAP_ERRBUF_SIZE bytes, the bound of this write. For
    // pcap_open_live it then reads "libpcap is not available (pcap_open_live)".
    if (errorBuffer)
        std::snprintf(errorBuffer, PCAP_ERRBUF_SIZE, "libpcap is not available (%s)", function);
}

} // namespace

bool LibPcap::isAvailable()
{
    return libpcap().isLoaded();
}

// The forwarders, with the declarations of <pcap.h>. Without the library no
// adapter is listed and no handle is opened, so the functions that take a
// handle are not reached; they fail safely all the same.
extern "C" {

int(pcap_findalldevs)(pcap_if_t **devices, char *errorBuffer)
{
    static auto *f = libpcap().function<decltype(pcap_findalldevs)>("pcap_findalldevs");
    if (f)
        return f(devices, errorBuffer);
    // Leaves an empty list, so that a caller that walks or frees it despite the error does not
    // follow an uninitialised pointer.
    if (devices)
        *devices = nullptr;
    missing(errorBuffer, "pcap_findalldevs");
    return PCAP_ERROR;
}

void(pcap_freealldevs)(pcap_if_t *devices)
{
    static auto *f = libpcap().function<decltype(pcap_freealldevs)>("pcap_freealldevs");
    if (f)
        f(devices);
}

pcap_t *(pcap_open_live)(const char *device, int snapshotLength, int promiscuous, int timeoutMs, char *errorBuffer)
{
    static auto *f = libpcap().function<decltype(pcap_open_live)>("pcap_open_live");
    if (f)
        return f(device, snapshotLength, promiscuous, timeoutMs, errorBuffer);
    missing(errorBuffer, "pcap_open_live");
    return nullptr;
}

int(pcap_lookupnet)(const char *device, bpf_u_int32 *net, bpf_u_int32 *mask, char *errorBuffer)
{
    static auto *f = libpcap().function<decltype(pcap_lookupnet)>("pcap_lookupnet");
    if (f)
        return f(device, net, mask, errorBuffer);
    // net and mask are not written here, so they mean nothing to the caller after PCAP_ERROR.
    missing(errorBuffer, "pcap_lookupnet");
    return PCAP_ERROR;
}

int(pcap_compile)(pcap_t *handle, bpf_program *program, const char *text, int optimize, bpf_u_int32 mask)
{
    static auto *f = libpcap().function<decltype(pcap_compile)>("pcap_compile");
    // There is no error buffer to fill: the reason comes from pcap_geterr. The program stays
    // unwritten on this failure.
    return f ? f(handle, program, text, optimize, mask) : PCAP_ERROR;
}

int(pcap_setfilter)(pcap_t *handle, bpf_program *program)
{
    static auto *f = libpcap().function<decltype(pcap_setfilter)>("pcap_setfilter");
    return f ? f(handle, program) : PCAP_ERROR;
}

void(pcap_freecode)(bpf_program *program)
{
    static auto *f = libpcap().function<decltype(pcap_freecode)>("pcap_freecode");
    if (f)
        f(program);
}

int(pcap_loop)(pcap_t *handle, int count, pcap_handler callback, u_char *user)
{
    static auto *f = libpcap().function<decltype(pcap_loop)>("pcap_loop");
    // The call lasts as long as the capture. The lookup is over before it starts, and
    // pcap_breakloop has a static of its own, so a stop from another thread does not wait for this
    // one. PCAP_ERROR keeps a missing function apart from 0, the result when count packets have
    // been handled.
    return f ? f(handle, count, callback, user) : PCAP_ERROR;
}

void(pcap_breakloop)(pcap_t *handle)
{
    static auto *f = libpcap().function<decltype(pcap_breakloop)>("pcap_breakloop");
    if (f)
        f(handle);
}

char *(pcap_geterr)(pcap_t *handle)
{
    static auto *f = libpcap().function<decltype(pcap_geterr)>("pcap_geterr");
    // An array rather than a literal, because the declared result is a char * that is not const;
    // static, because the pointer outlives the call. Callers share it and must not write to it.
    static char none[] = "libpcap is not available";
    return f ? f(handle) : none;
}

void(pcap_close)(pcap_t *handle)
{
    static auto *f = libpcap().function<decltype(pcap_close)>("pcap_close");
    if (f)
        f(handle);
}

} // extern "C"
