#include "varnik/com/errorinfo.h"

#include <optional>
#include <utility>

namespace varnik::com {

namespace {
// One per thread of the process: libVarnikCom.so is loaded once, so the host
// and the components it loaded meet in the same slot.
thread_local std::optional<ErrorInfo> threadError;
} // namespace

void setErrorInfo(ErrorInfo info) {
    threadError = std::move(info);
}

HRESULT getErrorInfo(ErrorInfo& out) {
    if (!threadError) {
        out = ErrorInfo{};
        return S_FALSE;
    }
    out = std::move(*threadError);
    threadError.reset();
    return S_OK;
}

void clearErrorInfo() {
    threadError.reset();
}

HRESULT failWithError(std::string source, std::string description, HRESULT code) {
    setErrorInfo(ErrorInfo{std::move(source), std::move(description), code, {}, 0});
    return DISP_E_EXCEPTION;
}

DispatchError::DispatchError(std::string source, std::string description, HRESULT code)
    : info_{std::move(source), std::move(description), code, {}, 0} {}

} // namespace varnik::com
