// What the viewer registers: the hosted controls and the workbook component
// it needs (registered from the suite's lib/ through the component layer when
// the settings store does not know them), and its document's automation class
// and type library in the settings store's class tree, which /Unregister
// removes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct HostedControlRow {
    const char* what;
    const char* progId;
    const char* library;
};
std::span<const HostedControlRow> LorvaneHostedControls();
// Registers what is missing; the rows whose class is still unknown after it.
std::vector<std::string> EnsureHostedControlsRegistered();

inline constexpr std::string_view kLorvaneDocumentClsid = "{6B1E4C52-3A7D-4F1B-9C1E-52A4D7F30E11}";
inline constexpr std::string_view kLorvaneTypeLibId = "{6B1E4C53-3A7D-4F1B-9C1E-52A4D7F30E11}";
inline constexpr std::string_view kLorvaneDocumentProgId = "Lorvane.Document";

// The automation class (a local server: the program path) and the type library 1.0.
bool RegisterAutomationClass(const std::string& programPath);
void UnregisterAutomationClass();
