/*
 * Converts infix formula text to postfix in one walk from left to right. Converter writes operands
 * to out_ at once and keeps operators and "(" in stack_ until an operator of the same or a lower
 * class, a ")" or the end of the text releases them. A function's argument is converted by a
 * Converter of its own, so nested calls recurse and an error travels outward through the levels.
 * For example "<X>*(2+3)" gives "<X> 2 3 + * ".
 */
#include "calc/Postfix.h"

#include <algorithm>

namespace {

// Counts operators and open brackets together; a function's argument has a stack of its own.
constexpr std::size_t kStackLimit = 19;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLatin(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The operator classes: "(" 0; "+", "-", ")" 1; "*", "/" 2; "^" and the
// control characters below 30: 3; -1 for a character of no class.
int priority(char c) {
    // Unsigned, because a byte of a UTF-8 sequence may be negative as a char and would then pass
    // the test below 30 as an operator.
    const auto u = static_cast<unsigned char>(c);
    if (c == '(') return 0;
    if (c == '+' || c == '-' || c == ')') return 1;
    if (c == '*' || c == '/') return 2;
    if (c == '^' || u < 30) return 3;
    return -1;
}

// Where the last character of the text starts (a UTF-8 sequence counts as one).
std::size_t lastCharacter(std::string_view s) {
    // The text must not be empty, or size() - 1 wraps; run() returns earlier for an empty formula.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

class Converter {
public:
    Converter(std::string_view formula, const FunctionNameTable& functions)
        : f_(formula), functions_(functions) {}

    std::string run() {
        if (f_.empty()) return {};
        const std::size_t last = lastCharacter(f_);
        std::size_t i = 0;
        while (i < f_.size()) {
            const char c = f_[i];
            if (c == '<') {
                std::size_t j = i + 1;
                while (j < last && f_[j] != '>')
                    ++j;
                token(std::string("<").append(f_.substr(i + 1, j - i - 1)).append(">"));
                i = j < f_.size() && f_[j] == '>' ? j + 1 : f_.size();
            } else if (isDigit(c)) {
                std::size_t j = i;
                while (j < f_.size() && (isDigit(f_[j]) || f_[j] == ',' || f_[j] == '.'))
                    ++j;
                token(std::string(f_.substr(i, j - i)));
                i = j;
            } else if (isLatin(c)) {
                if (!function(i)) return std::string(kPostfixError);
            } else {
                symbol(c);
                ++i;
            }
        }
        while (!stack_.empty()) {
            if (stack_.back() == '(') return std::string(kPostfixError);
            pop();
        }
        return out_;
    }

private:
    void token(const std::string& t) {
        out_ += t;
        out_ += ' ';
    }

    void pop() {
        out_ += stack_.back();
        out_ += ' ';
        stack_.pop_back();
    }

    void push(char c) {
        if (stack_.size() < kStackLimit) stack_.push_back(c);
    }

    // A name up to the next "(": a function of the table converts its
    // argument (up to the matching ")") and follows it; any other name is
    // dropped and the "(" is read as a parenthesis. False when the argument
    // leaves a "(" open.
    bool function(std::size_t& i) {
        const std::size_t open = std::min(f_.find('(', i), f_.size());
        // Everything before the bracket belongs to the name, so "Sin(" finds sin while "sin ("
        // with its blank does not.
        std::string name(f_.substr(i, open - i));
        std::transform(name.begin(), name.end(), name.begin(), lower);
        if (!functions_.Contains(name)) {
            i = open;
            return true;
        }
        std::size_t close = f_.size(), end = f_.size();
        if (open < f_.size()) {
            int depth = 0;
            for (std::size_t j = open + 1; j < f_.size(); ++j) {
                if (f_[j] == '(') ++depth;
                // depth is tested before it is lowered: in "sin((1+2)*3)" the first ")" meets
                // depth 1 and the second meets 0, which ends the argument.
                if (f_[j] == ')' && depth-- == 0) {
                    close = j;
                    end = j + 1;
                    break;
                }
            }
        }
        const std::string_view argument =
            open < f_.size() ? f_.substr(open + 1, close - open - 1) : std::string_view{};
        const std::string inner = Converter(argument, functions_).run();
        if (inner == kPostfixError) return false;
        // The argument is complete here, so the name follows it directly and binds before any
        // pending operator: "2*sin(<X>)" gives "2 <X> sin * ".
        out_ += inner;
        token(name);
        i = end;
        return true;
    }

    void symbol(char c) {
        const int p = priority(c);
        // Blanks and the bytes of non-ASCII characters end here.
        if (p < 0) return;
        if (c == ')') {
            const auto open = std::find(stack_.rbegin(), stack_.rend(), '(');
            if (open == stack_.rend()) {
                // Without a "(" the bracket closes all that came before it: "1+2)*3" gives "1 2 +
                // 3 * ".
                while (!stack_.empty())
                    pop();
                return;
            }
            while (stack_.back() != '(')
                pop();
            stack_.pop_back();
            return;
        }
        if (c == '(') {
            push(c);
            return;
        }
        // The >= makes equal classes group from the left: "8-3-2" gives "8 3 - 2 - ". A "(" has
        // class 0 and stops the loop, since p is at least 1 here.
        while (!stack_.empty() && priority(stack_.back()) >= p)
            pop();
        push(c);
    }

    std::string_view f_;
    const FunctionNameTable& functions_;
    std::string out_;
    std::string stack_;
};

} // namespace

bool FunctionNameTable::Contains(std::string_view name) const {
    // Names past the first kMaxNames are not searched.
    const std::size_t n = std::min(names.size(), kMaxNames);
    return std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n), name) !=
           names.begin() + static_cast<std::ptrdiff_t>(n);
}

const FunctionNameTable& StandardFunctionNames() {
    // The names must be in lower case, since function() lowers the name it looks up.
    static const FunctionNameTable table{{"ln", "lg", "exp", "sqr", "sqrt", "sin", "cos", "min", "max"}};
    return table;
}

std::string InfixToPostfix(std::string_view formula, const FunctionNameTable& functions) {
    return Converter(formula, functions).run();
}
