// Belvar's settings exchange and data files: a host's settings block is
// staged and applied whole (OutWindPtr), the live block is handed out
// (InWindPtr), and the curves are saved and loaded through the data-file
// functions of graph/export, which write every layout over a read-only view
// of the control. A save replaces its file only when it was written whole
// (0, or the negative code of the file function that failed, the old file
// kept); a load applies nothing unless every stage passed.
#include "belvar.h"

#include "graphexport/DtxFileData.h"
#include "graphsettings/GridSettingsXml.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"

#include <algorithm>
#include <cstring>
#include <memory>

int32_t CBelvarCtrl::OutWindPtr(const void* block) {
    if (!block) return -1;
    const auto* b = static_cast<const Struct_belvar*>(block);
    if (b->sizeofgrid != kBelvarBlockSize || b->type_struct != kBelvarTypeStruct ||
        !graphengine::GraphEngine::IsViewBlockValid(b))
        return -1;
    std::memcpy(static_cast<void*>(&m_Engine.m_PendingSettings), b, sizeof m_Engine.m_PendingSettings);
    SetClearColor(m_Engine.m_PendingSettings.fon_color);
    if (m_Engine.ApplyPendingSettings()) {
        m_Engine.UpdateStepX();
        MarkVisibleCurvesChanged();
        if (m_Engine.m_Settings.make_upor) m_Engine.ApplyYLimits();
        m_Engine.LoadView(m_Engine.m_Settings);
        m_Engine.LoadTypeY(m_Engine.m_Settings);
    }
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    return 1;
}

int32_t CBelvarCtrl::InWindPtr(void* buffer) {
    if (buffer && graphengine::GraphEngine::IsViewBlockValid(&m_Engine.m_Settings))
        std::memcpy(buffer, &m_Engine.m_Settings, sizeof m_Engine.m_Settings);
    return 1;
}

void CBelvarCtrl::BringBlockUpToDate() {
    if (!m_ContextPending) return;
    m_Engine.NormalizeView();
    m_Engine.StoreView(m_Engine.m_Settings);
    m_Engine.UpdateStepX();
}

GraphDataView CBelvarCtrl::DataView() const {
    GraphDataView v;
    const Struct_belvar& s = m_Engine.m_Settings;
    v.block = &s;
    v.comments = m_Comments.data();
    v.CommentInd = m_CommentInd;
    // Buffers that do not hold what the block counts are not handed out:
    // the writers then answer their null-pointer status.
    const int64_t points = std::max(s.size, 0), curves = std::clamp(s.number, 0, kBelvarMaxGraphs);
    v.samples = m_Engine.m_Samples.Size() >= points * curves ? m_Engine.m_Samples.Data() : nullptr;
    v.x = m_Engine.m_XCoords.Size() >= points ? m_Engine.m_XCoords.Data() : nullptr;
    v.TypeXAxis = m_Engine.m_TypeXAxis;
    v.TypeYAxis = m_Engine.m_TypeYAxis;
    auto& x = const_cast<SmartArray<double>&>(m_Engine.m_XCoords);
    v.Mathlx = *x.SafeAt(m_Engine.m_LeftIndex);
    v.Mathdx = *x.SafeAt(m_Engine.m_RightIndex) - v.Mathlx;
    v.Mathly = m_Engine.m_Mathly;
    v.Mathdy = m_Engine.m_Mathdy;
    v.ClrFon = m_Engine.m_ClrFon;
    return v;
}

void CBelvarCtrl::DataToText(std::u16string& out, int32_t firstPoint, int32_t endPoint, bool xOnly,
                             bool skipFirst) const {
    ::DataToText(DataView(), out, firstPoint, endPoint, 0, 0, xOnly, skipFirst);
}

bool CBelvarCtrl::FillXlsSheet(int32_t firstPoint, int32_t lastPoint, YExcel::ExcelBook& book, int32_t& row,
                               bool range) const {
    return ::FillXlsSheet(DataView(), firstPoint, lastPoint, book, row, range);
}

int32_t CBelvarCtrl::SaveGLDataToFile(const std::u16string& path) {
    BringBlockUpToDate();
    const GraphDataFileKind kind = GraphDataFileKindOf(path);
    if (kind == GraphDataFileKind::Picture) return SaveGridToFile(path);
    XlsExportResult xls;
    const int32_t r = SaveGraphDataFile(DataView(), path, &xls);
    if (kind == GraphDataFileKind::Xls) m_LastXlsExport = xls;
    return r;
}

int32_t CBelvarCtrl::SaveGLDataToFileLimit(const std::u16string& path, int32_t startIndex, int32_t endIndex) {
    BringBlockUpToDate();
    return SaveGraphDataFileLimit(DataView(), path, startIndex, endIndex);
}

int32_t CBelvarCtrl::LoadGLDataFromFile(const std::u16string& path) {
    if (path.find(u".dtx") == std::u16string::npos) return -1;
    if (kfFileExistsW(path.c_str()) != 1) return -2;
    // The settings, the comments and the values are read into copies of
    // their own and applied only when every stage passed: a file that fails
    // at any stage leaves the control as it was.
    auto loaded = std::make_unique<Struct_belvar>();
    std::vector<std::u16string> comments;
    if (LoadGridSettingsXml(varnik::os::utf16ToUtf8(path), loaded.get(), comments) != 0) return -3;
    // The counts the block will have once applied: Size is cut to what the
    // buffers can hold, a curve count out of range keeps the current one.
    const int32_t size = std::min(loaded->size, kBelvarMaxPoints);
    const int32_t number = loaded->number >= 1 && loaded->number <= kBelvarMaxGraphs
                               ? loaded->number
                               : m_Engine.m_Settings.number;
    DtxFileData data(path);
    data.Read();
    if (data.rows() != size) return -4;
    if (data.columns() != number + 1) return -5;

    CopySettingsBlock(m_Engine.m_PendingSettings, *loaded);
    m_Engine.m_PendingSettings.sizeofgrid = kBelvarBlockSize;
    m_Engine.ApplyPendingSettings();
    m_Engine.m_Size = m_Engine.m_Settings.size;
    m_Engine.m_Number = m_Engine.m_Settings.number;
    const Struct_belvar& s = m_Engine.m_Settings;
    // Only when the buffers could not be made for the new counts.
    if (m_Engine.m_Samples.IsEmpty() || s.size != size) return -6;
    for (std::size_t i = 0; i < std::min(comments.size(), m_Comments.size()); ++i)
        m_Comments[i] = comments[i];
    m_CommentSTR = m_Comments[static_cast<std::size_t>(std::clamp(m_CommentInd, 0, 8))];
    const int32_t curves = std::min<int64_t>(s.number, m_Engine.m_Samples.Size() / s.size);
    for (int32_t k = 0; k < curves; ++k) {
        std::copy_n(data.column(k + 1), s.size, m_Engine.m_Samples.At(k * s.size));
        m_Engine.MarkSamplesChanged(k);
        m_Engine.m_NewData[k] = 1;
    }
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    return 0;
}
