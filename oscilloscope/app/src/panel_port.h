// The front panel as the engine reads it: the regulators' entries and
// selected indices and the indicators' values as the window last took them
// from its controls, and the channel switches of the panel state. The window
// writes them as the controls' events arrive; the engine only reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "panel_table.h"
#include "quillmar/ports.h"

namespace quillmar {

class PanelPort final : public PanelValues {
public:
    explicit PanelPort(const COscData& data) : m_Data(data) {}

    std::string regulatorText(int control) const override;
    int regulatorIndex(int control) const override;
    double indicatorValue(int control) const override;
    bool channelShown(int k) const override;
    bool channelInverted(int ch) const override;

    void SetIndex(int control, int index) { m_Index[control] = index; }
    void SetValue(int control, double value) { m_Value[control] = value; }
    // A regulator's entries; an empty list when it has none yet.
    std::vector<std::string>& Entries(int control) { return m_Lists[control]; }
    // Whether a regulator has a list (filled, or asked for through Entries),
    // and how many entries it holds.
    bool HasEntries(int control) const { return m_Lists.count(control) != 0; }
    int EntryCount(int control) const;

private:
    const COscData& m_Data;
    std::map<int, int> m_Index;                      // regulators' selected entries
    std::map<int, std::vector<std::string>> m_Lists; // regulators' entries
    std::map<int, double> m_Value;                   // indicators' values, buttons' states
};

} // namespace quillmar
