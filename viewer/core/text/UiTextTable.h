// The results viewer's interface texts: 139 Russian source texts in a fixed
// order, each translated once through the deliverable's translation helper
// (its current context; a text the dictionary does not know stays as
// written). GetUiTexts builds the table on its first call, once per process
// even when several threads call it first, and it never changes afterwards,
// so the shell sets the language and the context before the first call.
// Callers take an entry by its named index; where two entries share a text
// ("Выход" 87 and 96) the index tells them apart.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class UiText : std::size_t {
    kAbout,                       // 0
    kVersion,                     // 1
    kError,                       // 2
    kFileTooLarge,                // 3
    kUnknownError,                // 4
    kCannotOpenFile,              // 5
    kCannotOpenEncoding,          // 6
    kCannotStartImport,           // 7
    kCannotCreateDocument,        // 8
    kUnknownImportError,          // 9
    kDecibel,                     // 10
    kHertz,                       // 11
    kSecond,                      // 12
    kByte,                        // 13
    kMillisecond,                 // 14
    kMicrosecond,                 // 15
    kMinute,                      // 16
    kHour,                        // 17
    kDay,                         // 18
    kWeek,                        // 19
    kMonth,                       // 20
    kYear,                        // 21
    kMilli,                       // 22
    kMicro,                       // 23
    kKilo,                        // 24
    kMega,                        // 25
    kFrom,                        // 26
    kTo,                          // 27
    kOver,                        // 28
    kBy,                          // 29
    kPointPer,                    // 30
    kAveraging,                   // 31
    kDurationTooLongForAveraging, // 32
    kShortenOrAverageMore,        // 33
    kDurationTooLong,             // 34
    kShortenOrAverage,            // 35
    kResultsViewer,               // 36
    kReport,                      // 37
    kTime,                        // 38
    kDate,                        // 39
    kPrint,                       // 40
    kBlackAndWhite,               // 41
    kStatisticsFromTable,         // 42
    kReportFile,                  // 43
    kAllFiles,                    // 44
    kSaveSliceX,                  // 45
    kResultFile,                  // 46
    kVisiblePart,                 // 47
    kAllData,                     // 48
    kAveragingIntervalHint,       // 49
    kAveragingTypeHint,           // 50
    kAverageChannelHint,          // 51
    kDurationHint,                // 52
    kEndTimeHint,                 // 53
    kEndDateHint,                 // 54
    kStartTimeHint,               // 55
    kStartDateHint,               // 56
    kChannelNameHint,             // 57
    kServerAddressHint,           // 58
    kSupportedFormats,            // 59
    kSliceAtFrequency,            // 60
    kSliceInTime,                 // 61
    kSaveSliceY,                  // 62
    kCancelOperation,             // 63
    kRmsValue,                    // 64
    kStandardDeviation,           // 65
    kFundamentalFrequency,        // 66
    kParameters,                  // 67
    kReportPrintDate,             // 68
    kPaste,                       // 69
    kOpen,                        // 70
    kAverageX,                    // 71
    kAverageY,                    // 72
    kSliceX,                      // 73
    kSliceY,                      // 74
    kRefreshData,                 // 75
    kCopy,                        // 76
    kArrangeIcons,                // 77
    kTileWindows,                 // 78
    kCascadeWindows,              // 79
    kNew,                         // 80
    kClose,                       // 81
    kRecentFiles,                 // 82
    kFile,                        // 83
    kEdit,                        // 84
    kWindow,                      // 85
    kHelp,                        // 86
    kExit,                        // 87
    kToolbar,                     // 88
    kUndoRefinements,             // 89
    kImport,                      // 90
    kRefine,                      // 91
    kNewWindow,                   // 92
    kSave,                        // 93
    kSaveAs,                      // 94
    kPrintPreview,                // 95
    kExitDocument,                // 96
    kOpenThisDocument,            // 97
    kExitPrompt,                  // 98
    kTimeAveraging,               // 99
    kAveragingTime,               // 100
    kMeasureFunctions,            // 101
    kMathFunctions,               // 102
    kOperations,                  // 103
    kColumns,                     // 104
    kDeleteColumn,                // 105
    kDeleteRow,                   // 106
    kLinear,                      // 107
    kPasteInterpolated,           // 108
    kNoAveraging,                 // 109
    kMeanValue,                   // 110
    kMaxValue,                    // 111
    kMinValue,                    // 112
    kStatistics,                  // 113
    kTable,                       // 114
    kGraph,                       // 115
    kMean,                        // 116
    kNone,                        // 117
    kRmsDeviation,                // 118
    kMaximum,                     // 119
    kMinimum,                     // 120
    kStart,                       // 121
    kEnd,                         // 122
    kRecordingTime,               // 123
    kFrequency,                   // 124
    kAveragingType,               // 125
    kFormat,                      // 126
    kFractional,                  // 127
    kInteger,                     // 128
    kDcOffset,                    // 129
    kMultiplier,                  // 130
    kGain,                        // 131
    kLsbWeight,                   // 132
    kHighPassCutoff,              // 133
    kAdcMaxLevel,                 // 134
    kAdcSensitivity,              // 135
    kAmplifierGain,               // 136
    kDbThreshold,                 // 137
    kResponseCorrection,          // 138
};

constexpr std::size_t kUiTextCount = 139;
static_assert(static_cast<std::size_t>(UiText::kResponseCorrection) + 1 == kUiTextCount);

// The source texts in table order.
extern const std::array<const char16_t*, kUiTextCount> kUiSourceTexts;

class UiTexts {
public:
    explicit UiTexts(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}
    const std::u16string& operator[](UiText t) const { return texts_[static_cast<std::size_t>(t)]; }
    const std::u16string& at(std::size_t i) const { return texts_.at(i); }
    std::size_t size() const { return texts_.size(); }
    // The same entry as UTF-8, for the document's texts.
    std::string utf8(UiText t) const;

private:
    std::vector<std::u16string> texts_;
};

// Translates every source text now (for tests and for a shell that builds its own).
UiTexts BuildUiTexts();
// The process's table, built on the first call.
const UiTexts& GetUiTexts();
