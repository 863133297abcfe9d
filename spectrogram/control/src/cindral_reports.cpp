// How the spectrogram reports: its translated texts, the traces of failing
// signal-processing calls, and the reports of its set-up, which go to a log
// control made on first need and are announced to the suite's main window.
#include "cindral.h"

#include "varnik/os/log.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/container.h"
#include "varnik/ui/postoffice.h"

#include <wx/window.h>

#include <cstdarg>
#include <cstdio>

using namespace varnik::com;

namespace cindral {

// The texts are translated once, at the first call, and kept. The translation context therefore
// has to be set before anything asks for a text.
const std::vector<std::u16string>& UiTexts() {
    static const std::vector<std::u16string> texts = [] {
        static const char16_t* const sources[] = {u"нет данных", u"Файл результатов", u"Все файлы",
                                                  u"Код ошибки"};
        // The sources must stand in the order of UiText. This check catches a missing or extra
        // text but not two that are swapped.
        static_assert(std::size(sources) == std::size_t(UiText::kCount));
        std::vector<std::u16string> t;
        for (const char16_t* s : sources)
            t.push_back(TranslateText(std::u16string_view(s)));
        return t;
    }();
    return texts;
}

void TraceStatus(const char* format, ...) {
    if (!format) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 511 characters and the terminating zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    varnik::os::debugOut(line);
}

} // namespace cindral

// Can be called before each report: an existing log control is kept. Without a window there is no
// parent for it, so the call fails and a later one tries again.
bool CCindralCtrl::CreateLogControl() {
    if (m_LogControl) return true;
    if (!IsWindow()) return false;
    std::unique_ptr<varnik::ui::ControlHost> host;
    const HRESULT h = varnik::ui::ControlHost::create(cindral::kLogControlClass, GetSafeHwnd(),
                                                      Rect{0, 0, 0, 0}, nullptr, host);
    if (failed(h) || !host) {
        cindral::TraceStatus("CreateLogControl. stErr = %d\n", int(h));
        return false;
    }
    if (wxWindow* w = host->window()) {
        w->SetId(cindral::kLogControlId);
        w->Hide();
    }
    // Stored only after creation has succeeded, so m_LogControl is either null or usable.
    m_LogControl = std::move(host);
    return true;
}

// Hands a report to the observer, then to the log control, then to the main window. Each receiver
// is optional, and a missing one does not stop the others.
void CCindralCtrl::ReportMessage(const cindral::ReportRecord& record) {
    if (m_ReportObserver) m_ReportObserver(record);
    CreateLogControl();
    std::u16string text = m_ControlName + u" : " + varnik::os::utf8ToUtf16(record.text);
    if (m_LogControl) {
        if (record.code != 0)
            text += cindral::UiTextOf(cindral::UiText::kErrorCode) + u" " +
                    varnik::os::utf8ToUtf16(std::to_string(record.code));
        std::vector<Variant> args{Variant(record.level), Variant(record.kind), Variant(text)};
        m_LogControl->invoke(1, DISPATCH_METHOD, args, nullptr);
    }
    // Reports of kind 4 go to the observer and the log but are not announced to the main window.
    if (record.kind == 4) return;
    // The window found is remembered; while none is found, each announced report searches again.
    if (!m_MainWindow) m_MainWindow = varnik::os::findWindow(cindral::kMainWindowName);
    if (m_MainWindow && IsWindow()) {
        const uint32_t self = varnik::ui::registerWindow(GetSafeHwnd());
        // The message carries just this window's registered number, not the text.
        varnik::os::postMessage(m_MainWindow, record.message, self, 0);
    }
}

void CCindralCtrl::ReportError(const std::string& text, int32_t kind, int32_t code) {
    ReportMessage({text, 1, kind, code, cindral::kReportWindowMessage});
}
