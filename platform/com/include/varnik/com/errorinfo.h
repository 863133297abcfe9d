// The error object of a failed call: what a component leaves behind when an
// invoke fails, so the caller can show why (the source that failed, a
// description a user can read, the component's own code), as EXCEPINFO and
// the thread's error object carried it. It is kept per thread: a component
// sets it on the caller's thread just before it answers the failure, and the
// caller takes it after the call. Taking it clears it, and every call that
// goes through a dispatch table starts by clearing it, so what a caller
// reads always belongs to the call it just made.
//
// A member of a dispatch table fails with an error object by throwing
// DispatchError (or by calling failWithError and answering its result): the
// table's invoke stores the object and answers DISP_E_EXCEPTION.
#pragma once

#include "varnik/com/result.h"

#include <exception>
#include <string>

namespace varnik::com {

struct ErrorInfo {
    std::string source;      // the object or program that failed ("Microsoft Excel", a class name)
    std::string description; // UTF-8, for the user
    HRESULT code = E_FAIL;   // the component's own failure code
    std::string helpFile;
    uint32_t helpContext = 0;
};

// Leaves `info` as this thread's error object, replacing any other.
void setErrorInfo(ErrorInfo info);
// Takes this thread's error object into `out` and clears it: S_OK, or
// S_FALSE when there is none (`out` is then reset).
HRESULT getErrorInfo(ErrorInfo& out);
// Drops this thread's error object.
void clearErrorInfo();

// Sets the error object and answers DISP_E_EXCEPTION, for a member that
// returns its result instead of throwing.
HRESULT failWithError(std::string source, std::string description, HRESULT code = E_FAIL);

// Thrown by a member of a dispatch table: the invoke answers DISP_E_EXCEPTION
// and leaves the error object for the caller.
class DispatchError : public std::exception {
public:
    DispatchError(std::string source, std::string description, HRESULT code = E_FAIL);
    const char* what() const noexcept override { return info_.description.c_str(); }
    const ErrorInfo& info() const { return info_; }

private:
    ErrorInfo info_;
};

} // namespace varnik::com
