// The action of "ЗАПИСЬ": the shown channels of the last sweep into a
// numbered .dtu text record, in the folder of the last record (else the
// result folder), under the name the save dialog confirms.
#include "main_window.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <wx/filedlg.h>

#include "control_values.h"
#include "record.h"
#include "varnik/os/log.h"
#include "varnik/translation.h"

using varnik::com::Variant;

namespace quillmar {

void CKOscillographDlg::RecordSignal() {
    std::error_code ec;
    // 1. The folder of the last record, else the result folder.
    std::string folder = m_Record.resultDir;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        folder = m_ResultFolder;
        // A fresh setup has no result folder yet: it is made, so that the
        // dialog opens in it and the proposed record lands there.
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                varnik::os::eventLog(varnik::os::Severity::Warning, "Quillmar",
                                     "cannot make the result folder " + folder + ": " + ec.message());
        }
    }
    // 2., 3.
    const std::string filter =
        TranslateText("Файл результатов") + "(*.dtu)|*.dtu|" + TranslateText("Все файлы") + "(*.*)|*.*|";
    std::string proposed = utf8(m_Durnel.Call(
        "GetNextFileInDir", {Variant(u16(folder)), Variant(u16(m_Record.baseName)), Variant(u".dtu")}));
    if (proposed.empty()) proposed = m_Record.baseName + "1.dtu";
    // 4. The save dialog.
    std::string chosen;
    if (m_Options.chooseRecordFile) {
        chosen = m_Options.chooseRecordFile(folder, proposed, filter);
    } else if (!std::getenv("VARNIK_NONINTERACTIVE")) {
        std::string wxFilter = filter;
        if (!wxFilter.empty() && wxFilter.back() == '|') wxFilter.pop_back();
        wxFileDialog d(this, wxString::FromUTF8(TranslateText("Записать сигнал в файл")),
                       wxString::FromUTF8(folder), wxString::FromUTF8(proposed), wxString::FromUTF8(wxFilter),
                       wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (d.ShowModal() == wxID_OK) chosen = d.GetPath().utf8_string();
    }
    // 5.
    if (chosen.empty()) return;
    const std::filesystem::path path(chosen);
    m_Record.filePath = chosen;
    m_Record.baseName = path.filename().string();
    m_Record.resultDir = path.parent_path().string() + "/";
    const std::array<bool, 3> shown{m_Data.shown[0] != 0, m_Data.shown[1] != 0, m_Data.shown[2] != 0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const bool haveTime = localtime_r(&now, &local) != nullptr;
    if (WriteRecordHeader(chosen, shown, haveTime ? &local : nullptr)) {
        std::array<double, 3> factor{1.0, 0, 0};
        for (int c = 1; c <= 2; ++c)
            factor[std::size_t(c)] = 10000.0 * m_State.m_VoltScales[std::size_t(c)].ValueAt(m_nVoltsEntry[c]);
        float duration = 0;
        std::memcpy(&duration, reinterpret_cast<const uint8_t*>(m_State.m_Device.m_pInfo) + 372,
                    sizeof duration);
        try {
            WriteRecordRows(chosen, RecordColumns(shown), factor, m_State.g_Display, m_State.m_nSweepLength,
                            duration);
        } catch (const ArrayError&) {
            m_Screen.ShowScreenMessage("Запись сигнала прервана");
        }
    } else {
        // The rows would have nowhere to go: the screen says so.
        m_Screen.ShowScreenMessage("Файл записи не создан");
    }
    m_Record.baseName = "osc_signal_";
}

} // namespace quillmar
