// Debug reports, the failure action that may follow one, checks of
// containers and allocations, and the number helpers of the graph control's
// readouts, ticks and autoscale. Shared by the graph control, the spectrogram
// control and the results viewer, which each compile this header.
//
// A report is one UTF-8 line, "message. Приложение = app, файл = file,
// функция = function" with ". detail" when there is a detail, ended by two
// line feeds; it goes to the debug output of the platform (varnik/os/log.h),
// or to the sink a test installs. Reports never stop the caller: only
// DoErrorAction with action 1 ends the process, with exit status 197 (the
// low 8 bits of -59).
//
// FormatValueText takes formats from hosts and settings files, so it never
// hands printf more than one floating conversion it has checked; anything
// else is written as the text it is.
#pragma once

#include "varnik/os/log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// ---- reports

// Where report lines go; a test installs its own to read them.
using ReportSink = std::function<void(std::string_view line)>;
inline ReportSink& reportSinkSlot() {
    static ReportSink sink;
    return sink;
}
// Installs a sink (an empty one restores the debug output); gives the previous one.
inline ReportSink SetReportSink(ReportSink sink) {
    ReportSink old = std::move(reportSinkSlot());
    reportSinkSlot() = std::move(sink);
    return old;
}

// The application text of the reports the arrays write themselves.
inline std::string& ReportApplicationName() {
    static std::string name = "Belvar";
    return name;
}

inline std::string DebugReportText(std::string_view message, std::string_view application,
                                   std::string_view file, std::string_view function,
                                   std::string_view detail) {
    std::string s;
    s.reserve(message.size() + application.size() + file.size() + function.size() + detail.size() + 80);
    s.append(message).append(". Приложение = ").append(application);
    s.append(", файл = ").append(file).append(", функция = ").append(function);
    if (!detail.empty()) s.append(". ").append(detail);
    s.append("\n\n");
    return s;
}

inline void DebugReport(std::string_view message, std::string_view application, std::string_view file,
                        std::string_view function, std::string_view detail) {
    const std::string line = DebugReportText(message, application, file, function, detail);
    if (const ReportSink& sink = reportSinkSlot())
        sink(line);
    else
        varnik::os::debugOut(line);
}

// The message is the format with its one "%llu" replaced by the value (the
// formats are this library's own, but no format reaches printf here).
inline void DebugReportFormat(std::string_view format, uint64_t value, std::string_view application,
                              std::string_view file, std::string_view function, std::string_view detail) {
    std::string message(format);
    if (const std::size_t at = message.find("%llu"); at != std::string::npos)
        message.replace(at, 4, std::to_string(value));
    DebugReport(message, application, file, function, detail);
}

// Action 2's poster: installed by a deliverable that has windows.
using ReportPostFn = bool (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
inline ReportPostFn& reportPosterSlot() {
    static ReportPostFn poster = nullptr;
    return poster;
}

inline constexpr int kExitOnErrorAction = -59; // status 197 as a POSIX parent sees it

// Action 1 ends the process; action 2 posts the message to the window when
// both are non-zero (1 when posted); anything else does nothing (0).
inline int DoErrorAction(int action, void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (action == 1) std::_Exit(kExitOnErrorAction);
    if (action == 2 && window && message && reportPosterSlot())
        return reportPosterSlot()(window, message, wParam, lParam) ? 1 : 0;
    return 0;
}

inline constexpr std::string_view kReportNotCreated = "Объект не создан";
inline constexpr std::string_view kReportZeroElements = "Затребовано нулевое кол-во элементов";
inline constexpr std::string_view kReportBytesRequested = "Затребовано %llu байт памяти";
inline constexpr std::string_view kReportEmptyContainer = "Контейнер имеет нулевой размер";
inline constexpr std::string_view kReportNewArrayNotCreated = "Новый массив не создан. Метка 1";
inline constexpr std::string_view kReportPoint1 = "Метка 1";
inline constexpr uint64_t kReportLargeRequest = uint64_t(1) << 30;

inline void CheckCreated(const void* pointer, std::string_view detail, std::string_view application,
                         std::string_view file, std::string_view function, int action = 0,
                         void* window = nullptr, uint32_t message = 0, uintptr_t wParam = 0,
                         intptr_t lParam = 0) {
    if (pointer) return;
    DebugReport(kReportNotCreated, application, file, function, detail);
    DoErrorAction(action, window, message, wParam, lParam);
}

// Reports a request of 0 bytes or of 1 GiB and more; the caller goes on.
inline void ReportMemoryRequest(uint64_t bytes, std::string_view application, std::string_view file,
                                std::string_view function, std::string_view detail) {
    if (bytes == 0 || bytes >= kReportLargeRequest)
        DebugReportFormat(kReportBytesRequested, bytes, application, file, function, detail);
}

template <std::size_t ElementSize>
inline void ReportElementRequest(uint64_t count, std::string_view detail, std::string_view application,
                                 std::string_view file, std::string_view function) {
    static_assert(ElementSize == 1 || ElementSize == 4 || ElementSize == 8);
    if (count == 0) {
        DebugReport(kReportZeroElements, application, file, function, detail);
        return;
    }
    ReportMemoryRequest(uint64_t(ElementSize) * count, application, file, function, detail);
}

template <class Vector>
inline void CheckNotEmpty(const Vector& v, std::string_view detail, std::string_view application,
                          std::string_view file, std::string_view function, int action = 0,
                          void* window = nullptr, uint32_t message = 0, uintptr_t wParam = 0,
                          intptr_t lParam = 0) {
    if (!v.empty()) return;
    DebugReport(kReportEmptyContainer, application, file, function, detail);
    DoErrorAction(action, window, message, wParam, lParam);
}

template <class Vector>
inline std::size_t CheckedCount(const Vector& v, std::string_view detail, std::string_view application,
                                std::string_view file, std::string_view function, int action = 0,
                                void* window = nullptr, uint32_t message = 0, uintptr_t wParam = 0,
                                intptr_t lParam = 0) {
    if (!v.empty()) return v.size();
    DebugReport(kReportEmptyContainer, application, file, function, detail);
    return static_cast<std::size_t>(DoErrorAction(action, window, message, wParam, lParam));
}

// ---- number helpers

template <class F> inline int DecimalOrder(F x) {
    const double m = std::fabs(static_cast<double>(x));
    if (!(m > 0) || !std::isfinite(m)) return 1;
    return static_cast<int>(std::floor(std::log10(m))) + 1;
}

template <class F> inline F MaxMinRatio(F a, F b) {
    if (!(a > 0) || !(b > 0)) return 0;
    return a > b ? a / b : b / a;
}

template <class F> inline bool IsNearlyEqual(F a, F b, F tolerance) {
    return std::fabs(a + b) * tolerance / 2 >= std::fabs(a - b);
}
template <class F> inline bool IsNotNearlyEqual(F a, F b, F tolerance) {
    return !IsNearlyEqual(a, b, tolerance);
}

namespace report_detail {
// printf of one checked conversion into a string that grows to fit.
inline std::string printOne(const char* format, double value) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, format, value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, value);
    s.resize(static_cast<std::size_t>(n));
    return s;
}
} // namespace report_detail

template <class F> inline bool RoundToSignificantText(F x, F& value, int digits, std::string& text) {
    const double d = static_cast<double>(x);
    if (digits < 1 || !std::isfinite(d)) {
        text = report_detail::printOne("%g", d);
        value = x;
        return false;
    }
    if (std::fabs(d) < 1) {
        const std::string format = "%." + std::to_string(digits) + "g";
        text = report_detail::printOne(format.c_str(), d);
        value = static_cast<F>(std::strtod(text.c_str(), nullptr));
        return true;
    }
    const bool negative = d < 0;
    const double m = std::fabs(d);
    const double e = std::pow(10.0, DecimalOrder(m) - digits);
    const double v = std::trunc(std::floor(m / e + 0.5)) * e;
    text = report_detail::printOne("%f", v);
    if (text.find('.') != std::string::npos)
        while (!text.empty() && text.back() == '0')
            text.pop_back();
    bool padded = false;
    while (static_cast<int>(text.size()) - 1 < digits) {
        text.push_back('0');
        padded = true;
    }
    if (!padded && !text.empty() && text.back() == '.') text.pop_back();
    if (negative) text.insert(text.begin(), '-');
    value = static_cast<F>(negative ? -v : v);
    return true;
}

template <class F> inline bool RoundToSignificant(F x, F& value, int digits) {
    std::string text;
    return RoundToSignificantText(x, value, digits, text);
}

template <class F> inline void FormatAutoPrecision(F x, std::string& text) {
    const double d = static_cast<double>(x);
    if (d == 0) {
        text = "0.00";
        return;
    }
    const double m = std::fabs(d);
    const double lead = m * std::pow(10.0, 1 - DecimalOrder(m));
    double value = 0;
    RoundToSignificantText(m, value, lead >= 3 ? 3 : 4, text);
    if (d < 0) text.insert(text.begin(), '-');
}

inline constexpr int kFormatValueMaxWidth = 100;
inline constexpr int kFormatValueMaxPrecision = 100;

// The first conversion of a format applied to the value, the rest as text:
// a format without '%', or ending in its only '%', is its own text; the part
// up to a second '%' takes the value and everything from there on follows
// unchanged. Only flags, a width and a precision of at most 100 each, an
// optional 'l' and one of e E f F g G a A make a conversion; any other (%s,
// %n, %d, '*', a longer width) is written as the characters it is.
inline std::string FormatValueText(std::string_view format, double value) {
    const std::size_t b = format.find('%');
    if (b == std::string_view::npos) return std::string(format);
    if (b + 1 >= format.size()) return std::string(format);
    const std::size_t second = format.find('%', b + 1);
    const std::string_view head = format.substr(0, second);
    const std::string_view rest =
        second == std::string_view::npos ? std::string_view{} : format.substr(second);

    std::size_t i = b + 1;
    std::string spec = "%";
    while (i < head.size() && std::string_view("-+ #0").find(head[i]) != std::string_view::npos)
        spec.push_back(head[i++]);
    auto number = [&](int limit, bool& ok) {
        int n = 0;
        std::size_t start = i;
        while (i < head.size() && head[i] >= '0' && head[i] <= '9') {
            n = n * 10 + (head[i] - '0');
            if (n > limit) ok = false;
            if (i - start > 6) ok = false;
            spec.push_back(head[i++]);
        }
    };
    bool ok = true;
    number(kFormatValueMaxWidth, ok);
    if (ok && i < head.size() && head[i] == '.') {
        spec.push_back(head[i++]);
        number(kFormatValueMaxPrecision, ok);
    }
    if (ok && i < head.size() && head[i] == 'l') ++i;
    ok = ok && i < head.size() && std::string_view("eEfFgGaA").find(head[i]) != std::string_view::npos;
    std::string out;
    if (!ok) {
        out.assign(head);
    } else {
        spec.push_back(head[i++]);
        out.assign(head.substr(0, b));
        out += report_detail::printOne(spec.c_str(), value);
        out.append(head.substr(i));
    }
    out.append(rest);
    return out;
}

template <class F> inline F NiceValueBelow(F x) {
    double m = std::fabs(static_cast<double>(x));
    if (m == 0 || !std::isfinite(m)) return 0;
    for (int pass = 0; pass < 2; ++pass) {
        const double a = std::pow(10.0, DecimalOrder(m) - 1);
        const double b = m / a;
        double c = a;
        if (b >= 5)
            c = 5 * a;
        else if (b >= 4)
            c = 4 * a;
        else if (b >= 2.5)
            c = 2.5 * a;
        else if (b >= 2)
            c = 2 * a;
        if (c != m || pass == 1) return static_cast<F>(c);
        m = 0.99 * c;
    }
    return 0;
}
