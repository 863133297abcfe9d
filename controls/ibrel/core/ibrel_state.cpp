/*
 * Runs the display's eight properties through one exchange whose direction the caller picks, so
 * loading and saving share names, order and defaults.
 */
#include "ibrel_state.h"

using namespace varnik::com;

void IbrelProperties::exchangeProperties(CPropExchange* px) {
    PX_Color(px, "ClrFon", m_ClrFon, 0);
    PX_Color(px, "ClrDig", m_ClrDig, 0x8000);
    PX_Long(px, "Rup", m_Rup, 1);
    PX_Long(px, "Rdown", m_Rdown, 1);
    PX_Long(px, "Rleft", m_Rleft, 1);
    PX_Long(px, "Rright", m_Rright, 1);
    PX_Long(px, "Bold", m_Bold, 1);
    PX_Long(px, "Itallic", m_Itallic, 1);
}
