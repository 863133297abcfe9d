// The WinSock names of the result codes and their texts, and the mapping of
// errno values to those codes. One table serves both directions: a code's
// text is the system's text of the errno it stands for.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import/EventSocket.h"

namespace archive {
namespace {

// One row links a code, its name and an errno. Several rows may share an errno, as 6 and 10009
// share EBADF, so the lookup from errno depends on row order and on the passes in
// WsaCodeFromErrno.
struct CodeRow {
    uint32_t code;
    const char* name;
    int error; // the errno the code stands for, 0 for none
};

constexpr CodeRow kCodes[] = {
    {6, "WSA_INVALID_HANDLE", EBADF},
    {8, "WSA_NOT_ENOUGH_MEMORY", ENOMEM},
    {87, "WSA_INVALID_PARAMETER", EINVAL},
    {995, "WSA_OPERATION_ABORTED", ECANCELED},
    {996, "WSA_IO_INCOMPLETE", 0},
    {997, "WSA_IO_PENDING", 0},
    {10004, "WSAEINTR", EINTR},
    {10009, "WSAEBADF", EBADF},
    {10013, "WSAEACCES", EACCES},
    {10014, "WSAEFAULT", EFAULT},
    {10022, "WSAEINVAL", EINVAL},
    {10024, "WSAEMFILE", EMFILE},
    {10035, "WSAEWOULDBLOCK", EWOULDBLOCK},
    {10036, "WSAEINPROGRESS", EINPROGRESS},
    {10037, "WSAEALREADY", EALREADY},
    {10038, "WSAENOTSOCK", ENOTSOCK},
    {10039, "WSAEDESTADDRREQ", EDESTADDRREQ},
    {10040, "WSAEMSGSIZE", EMSGSIZE},
    {10041, "WSAEPROTOTYPE", EPROTOTYPE},
    {10042, "WSAENOPROTOOPT", ENOPROTOOPT},
    {10043, "WSAEPROTONOSUPPORT", EPROTONOSUPPORT},
    {10044, "WSAESOCKTNOSUPPORT", ESOCKTNOSUPPORT},
    {10045, "WSAEOPNOTSUPP", EOPNOTSUPP},
    {10046, "WSAEPFNOSUPPORT", EPFNOSUPPORT},
    {10047, "WSAEAFNOSUPPORT", EAFNOSUPPORT},
    {10048, "WSAEADDRINUSE", EADDRINUSE},
    {10049, "WSAEADDRNOTAVAIL", EADDRNOTAVAIL},
    {10050, "WSAENETDOWN", ENETDOWN},
    {10051, "WSAENETUNREACH", ENETUNREACH},
    {10052, "WSAENETRESET", ENETRESET},
    {10053, "WSAECONNABORTED", ECONNABORTED},
    {10054, "WSAECONNRESET", ECONNRESET},
    {10055, "WSAENOBUFS", ENOBUFS},
    {10056, "WSAEISCONN", EISCONN},
    {10057, "WSAENOTCONN", ENOTCONN},
    {10058, "WSAESHUTDOWN", ESHUTDOWN},
    {10059, "WSAETOOMANYREFS", ETOOMANYREFS},
    {10060, "WSAETIMEDOUT", ETIMEDOUT},
    {10061, "WSAECONNREFUSED", ECONNREFUSED},
    {10062, "WSAELOOP", ELOOP},
    {10063, "WSAENAMETOOLONG", ENAMETOOLONG},
    {10064, "WSAEHOSTDOWN", EHOSTDOWN},
    {10065, "WSAEHOSTUNREACH", EHOSTUNREACH},
    {10066, "WSAENOTEMPTY", ENOTEMPTY},
    {10067, "WSAEPROCLIM", 0},
    {10068, "WSAEUSERS", EUSERS},
    {10069, "WSAEDQUOT", EDQUOT},
    {10070, "WSAESTALE", ESTALE},
    {10071, "WSAEREMOTE", EREMOTE},
    {10091, "WSASYSNOTREADY", 0},
    {10092, "WSAVERNOTSUPPORTED", 0},
    {10093, "WSANOTINITIALISED", 0},
    {10101, "WSAEDISCON", 0},
    {10102, "WSAENOMORE", 0},
    {10103, "WSAECANCELLED", ECANCELED},
    {10104, "WSAEINVALIDPROCTABLE", 0},
    {10105, "WSAEINVALIDPROVIDER", 0},
    {10106, "WSAEPROVIDERFAILEDINIT", 0},
    {10107, "WSASYSCALLFAILURE", 0},
    {10108, "WSASERVICE_NOT_FOUND", 0},
    {10109, "WSATYPE_NOT_FOUND", 0},
    {10110, "WSA_E_NO_MORE", 0},
    {10111, "WSA_E_CANCELLED", 0},
    {10112, "WSAEREFUSED", 0},
    {11001, "WSAHOST_NOT_FOUND", 0},
    {11002, "WSATRY_AGAIN", 0},
    {11003, "WSANO_RECOVERY", 0},
    {11004, "WSANO_DATA", 0},
};

// errno values whose code is not the row that names the same errno first.
struct ErrnoRow {
    // These rows are searched before kCodes and override it: EINPROGRESS becomes kWsaEWouldBlock
    // instead of 10036, and ECANCELED becomes 995 instead of 10103. EPIPE and ENFILE have no row
    // in kCodes and get their code only here.
    int error;
    uint32_t code;
};
constexpr ErrnoRow kErrnoCodes[] = {
    {EPIPE, kWsaEShutdown},
    {EINPROGRESS, kWsaEWouldBlock},
    {EAGAIN, kWsaEWouldBlock},
    {EINVAL, 10022},
    {EBADF, 10009},
    {ECANCELED, 995},
    {ENFILE, 10024},
};

} // namespace

uint32_t WsaCodeFromErrno(int error) {
    for (const ErrnoRow& r : kErrnoCodes)
        if (r.error == error) return r.code;
    // Codes from 10000 up are preferred, so that an errno listed twice gives its socket code;
    // ECONNREFUSED gives 10061 here.
    for (const CodeRow& r : kCodes)
        if (r.error == error && r.code >= 10000) return r.code;
    // Reached by an errno whose only row has a low code, such as ENOMEM, which gives 8.
    for (const CodeRow& r : kCodes)
        if (r.error == error) return r.code;
    return 10107; // WSASYSCALLFAILURE: a system call failed in a way WinSock has no code for
}

// Finds the row by code, then builds "name: text" from the system's message for its errno.
std::string GetSocketErrorText(uint32_t code) {
    for (const CodeRow& r : kCodes) {
        if (r.code != code) continue;
        std::string out = r.name;
        // A code without an errno, such as 11001, has no system text to ask for, so its name is
        // joined to a fixed sentence.
        if (r.error == 0) return out + ": Windows has no explanation for this error";
        char buf[256];
        // This is the GNU form of strerror_r, which returns the text's address and may leave buf
        // unused, so the result is read through the returned pointer and copied at once.
        const char* text = strerror_r(r.error, buf, sizeof buf);
        std::string t = text ? text : "";
        // Trailing blanks and line ends are cut so the text can stand inside a longer message; if
        // nothing remains, the fixed sentence is used.
        while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r' || t.back() == '\t'))
            t.pop_back();
        if (t.empty()) return out + ": Windows has no explanation for this error";
        return out + ": " + t;
    }
    // A code outside the table still yields a text, for example "Code 12345"; the ten digits of
    // the largest 32-bit value fit the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "Code %u", code);
    return buf;
}

} // namespace archive
