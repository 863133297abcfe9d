// The graph control's table of user-interface texts.
//
// Every text that the control's dialogs show, and the few the control itself
// draws or puts into its file dialog, is an entry of one table: 86 Russian
// source texts in a fixed order, each translated once through the
// deliverable's translation helper (in its current context) into the user's
// language. GetUiTexts builds the table on its first call, once per process
// even when several threads call it first, and never changes it afterwards,
// so a later change of language is not reflected. Callers take entries by
// their named constants ("Параметры сетки" is two entries: the settings file
// type and the grid page's title).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class UiText : std::size_t {
    kAllFiles,
    kRangeFile,
    kResultFile,
    kSpreadsheet,
    kValueFile,
    kImage,
    kGridSettingsFile,
    kNoData,
    kDefault,
    kParameters,
    kDisplayParameters,
    kGraphSelection,
    kShowLegendAndCursor,
    kAddHintWindow,
    kWindowParameters,
    kCustomWindow,
    kWindowText,
    kBackgroundColor,
    kTextColor,
    kDelete,
    kApply,
    kCancel,
    kSignal,
    kChannelSelection,
    kGraph,
    kGraphParameters,
    kColor,
    kShowGraph,
    kBindToGraph,
    kGridLines,
    kGridPageTitle,
    kVisibleBounds,
    kUpper,
    kLower,
    kLeft,
    kRight,
    kFont,
    kColorsAndFonts,
    kColors,
    kGrid,
    kCursor,
    kBackground,
    kLegend,
    kHorizontalLines,
    kVerticalLines,
    kLineType,
    kBrokenLines,
    kGraphLineWidth,
    kFill,
    kNoFill,
    kWithFill,
    kPositive,
    kAlternating,
    kFrom,
    kTo,
    kMarking,
    kAxisType,
    kVertical,
    kHorizontal,
    kScale,
    kVerticalScale,
    kHorizontalScale,
    kUniform,
    kLogarithmic,
    kDecibel,
    kOctaveFraction,
    kCaption,
    kShowCaption,
    kFromPreviousGraph,
    kPoints,
    kAdditionalWindowParameters,
    kGraphName,
    kAbscissaValue,
    kOrdinateValue,
    kDeltaY,
    kDeltaX,
    kShowLegend,
    kShowCursor,
    kAllValues,
    kAbscissaValuesOnly,
    kLegendFontSize,
    kMarkingFontSize,
    kMoreSettings,
    kFillType,
    kDashed,
    kDashDotted,
};

constexpr std::size_t kUiTextCount = 86;

// The source texts, entry k at position k.
extern const std::array<const char16_t*, kUiTextCount> kUiSourceTexts;

class UiTexts {
public:
    explicit UiTexts(std::vector<std::u16string> texts) : m_texts(std::move(texts)) {}
    const std::u16string& operator[](UiText id) const { return m_texts.at(static_cast<std::size_t>(id)); }
    const std::u16string& at(std::size_t position) const { return m_texts.at(position); }
    std::size_t size() const { return m_texts.size(); }

private:
    std::vector<std::u16string> m_texts;
};

// The process's table, built on first use.
const UiTexts& GetUiTexts();
// A table translated now, of the given source texts (by default the control's).
UiTexts BuildUiTexts(std::span<const char16_t* const> sources = kUiSourceTexts);

// The control's file-dialog filter: "Параметры сетки (*.dtx)|*.dtx|" ... "Все
// файлы (*.*)|*.*||", with the table's texts.
std::u16string BuildFileDialogFilter(const UiTexts& texts);
std::u16string GetFileDialogFilter();
