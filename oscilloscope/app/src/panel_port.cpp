/*
 * Answers the engine's questions about the panel from the values the window has stored. The
 * control queries use find, so asking about a control not yet written gives a default and adds no
 * map entry, which HasEntries relies on.
 */
#include "panel_port.h"

namespace quillmar {

std::string PanelPort::regulatorText(int id) const {
    auto l = m_Lists.find(id);
    const int i = regulatorIndex(id);
    if (l == m_Lists.end() || i < 0 || i >= int(l->second.size())) return {};
    return l->second[std::size_t(i)];
}

// Zero, the answer for a control without a stored index, is also a real selection: regulatorText
// then gives the first entry if the list has one.
int PanelPort::regulatorIndex(int id) const {
    auto i = m_Index.find(id);
    return i == m_Index.end() ? 0 : i->second;
}

double PanelPort::indicatorValue(int id) const {
    auto i = m_Value.find(id);
    return i == m_Value.end() ? 0 : i->second;
}

bool PanelPort::channelShown(int k) const {
    return k >= 0 && k < 3 && m_Data.shown[k];
}

bool PanelPort::channelInverted(int ch) const {
    return ch >= 0 && ch < 3 && m_Data.inverted[ch];
}

int PanelPort::EntryCount(int id) const {
    auto i = m_Lists.find(id);
    return i == m_Lists.end() ? 0 : int(i->second.size());
}

} // namespace quillmar
