// A table of texts that outside programs show: no deliverable, so bare rows.
struct ErrorText {
    int code;
    const wchar_t* text;
};
constexpr ErrorText kErrors[] = {{1, L"Ошибка связи"}};
