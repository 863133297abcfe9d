// The result view's column calculator: formulas typed into the formula
// line, pasted tables and the column menu.
#include "LorvaneView.h"

std::u16string CLorvaneView::NormalizeFormula(const std::u16string& formula) {
    // A leading minus inside brackets becomes a subtraction from 0.
    std::u16string out;
    out.reserve(formula.size());
    for (std::size_t i = 0; i < formula.size(); ++i) {
        out += formula[i];
        if (formula[i] == u'(' && i + 1 < formula.size() && formula[i + 1] == u'-') out += u'0';
    }
    return out;
}

int CLorvaneView::EvaluateExpression(const std::u16string&) {
    return 0;
}

int CLorvaneView::RebuildColumnMenu() {
    return 0;
}

int CLorvaneView::ExpressionResultLength(const std::u16string&, bool) {
    return 0;
}

int CLorvaneView::IsNonNumericText(const std::u16string&) {
    return 0;
}

LRESULT CLorvaneView::OnTableFormulaEdited(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTablePaste(WPARAM, LPARAM) {
    return 0;
}

LRESULT CLorvaneView::OnTableFormula(WPARAM, LPARAM) {
    return 0;
}
