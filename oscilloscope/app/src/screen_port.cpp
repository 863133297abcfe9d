/*
 * Passes the engine's output on to the screen control, addressing its methods and properties by
 * name, and does nothing there while no screen is set. Messages take a longer path: they are
 * translated, written into one text field, made visible and given a timer. Field texts are also
 * remembered here, so they can be read back without asking the control. Measurements go to a
 * callback and spectra to the spectrum keeper instead of the screen.
 */
#include "screen_port.h"

#include "shown_text.h"
#include "spectrum_keeper.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

// Fixes the integer type sent to the control at 32 bits. Bool arguments pass through here too and
// arrive as 0 or 1.
Variant num(int v) {
    return Variant(int32_t(v));
}

} // namespace

// Hands over a bare address without a count, unlike the ring version, which adds its start and
// length.
void ScreenPort::PutPointsChannel(int ch, const double* p) {
    if (m_pScreen) m_pScreen->Call("PutPointsChannel", {num(ch), Variant(static_cast<const void*>(p))});
}
void ScreenPort::PutPointsChannelCyc(int ch, const double* ring, int start, int count) {
    if (m_pScreen)
        m_pScreen->Call("PutPointsChannelCyc",
                        {num(ch), Variant(static_cast<const void*>(ring)), num(start), num(count)});
}
void ScreenPort::Refresh() {
    if (m_pScreen) m_pScreen->Call("Refresh");
}
void ScreenPort::ResetAfterGlow() {
    if (m_pScreen) m_pScreen->Call("ResetAfterGlow");
}
// Falls back to 0.5, the middle of the field, when there is no screen or the property does not
// come back as a double.
double ScreenPort::DelayPos() const {
    if (!m_pScreen) return 0.5;
    const Variant v = m_pScreen->Get("DelayPos");
    if (v.type() != varnik::com::VarType::R8) return 0.5;
    Variant o;
    return v.changeType(varnik::com::VarType::R8, o) == 0 ? o.asR8() : 0.0;
}
void ScreenPort::SetNumPoints(int n) {
    if (m_pScreen) m_pScreen->Put("NumPoints", num(n));
}
void ScreenPort::SetIndFirstVisible(int i) {
    if (m_pScreen) m_pScreen->Put("IndFirstVisible", num(i));
}
void ScreenPort::SetNumPointsVisible(int n) {
    if (m_pScreen) m_pScreen->Put("NumPointsVisible", num(n));
}
void ScreenPort::SetAfterGlowGraphs(int n) {
    if (m_pScreen) m_pScreen->Put("AfterGlowGraphs", num(n));
}
void ScreenPort::SetVisibleDelay(bool v) {
    if (m_pScreen) m_pScreen->Put("VisibleDelay", num(v));
}
void ScreenPort::SetTextFieldVisible(int f, bool v) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldVisible", {num(f), num(v)});
}
void ScreenPort::SetNumFields(int n) {
    if (m_pScreen) m_pScreen->Put("NumFields", num(n));
}
void ScreenPort::SetTextFieldX(int f, double x) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldX", {num(f), Variant(x)});
}
void ScreenPort::SetTextFieldY(int f, double y) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldY", {num(f), Variant(y)});
}
void ScreenPort::SetTextFieldTxtColor(int f, uint32_t c) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldTxtColor", {num(f), Variant(c)});
}
// The text is stored before the screen is checked, so FieldText reports it even with no screen.
void ScreenPort::SetTextFieldText(int f, const std::string& t) {
    m_FieldTexts[f] = t;
    if (m_pScreen) m_pScreen->Call("SetTextFieldText", {num(f), Variant(varnik::os::utf8ToUtf16(t))});
}
void ScreenPort::SetTextFieldAlign(int f, int a) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldAlign", {num(f), num(a)});
}

// Takes text that is already in the user's language; source texts go through ShowScreenMessage.
// The timer is started last, once the message is visible, and with TimerPort as host a further
// message restarts the full period.
void ScreenPort::ShowMessageText(const std::string& shown) {
    SetTextFieldText(OscEngine::kMessageField, shown);
    SetTextFieldVisible(OscEngine::kMessageField, true);
    m_Host.StartTimer(kTimerMessage, kTimerMessageMs);
}

void ScreenPort::ShowScreenMessage(const std::string& text) {
    ShowMessageText(TranslateText(text));
}

// With no callback set the measurement is dropped.
void ScreenPort::ShowMeasurement(int row, std::optional<double> value) {
    if (m_Measurement) m_Measurement(row, value);
}

bool ScreenPort::SpectrumShown() const {
    return m_Spectrum.Shown();
}

int ScreenPort::SpectrumWindowCode() const {
    return m_Spectrum.WindowCode();
}

void ScreenPort::PutSpectrum(int channel, const float* values, int count) {
    m_Spectrum.Put(channel, values, count);
}

// A field that was never given a text reads as empty, the same as one set to an empty text.
std::string ScreenPort::FieldText(int field) const {
    auto i = m_FieldTexts.find(field);
    return i == m_FieldTexts.end() ? std::string() : i->second;
}

} // namespace quillmar
