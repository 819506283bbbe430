#include "App/TerminalText.h"

#include <cwchar>

#include "App/TextWrap.h"

namespace Kelvane::App::TerminalText {

namespace {
int CharWidth(wchar_t c) {
    const int width = ::wcwidth(c);
    // wcwidth gives -1 for control characters, which would otherwise shrink the sum.
    return width < 0 ? 1 : width;
}
}  // namespace

std::wstring Widen(const std::string& utf8) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* next = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    while (next < end) {
        wchar_t c = 0;
        const std::size_t used = std::mbrtowc(&c, next, static_cast<std::size_t>(end - next), &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            wide.push_back(L'?');  // not valid in the current locale: show a placeholder and resynchronise
            state = std::mbstate_t{};
            ++next;
            continue;
        }
        wide.push_back(c);
        // mbrtowc returns 0 for a NUL byte; stepping over it keeps the loop from standing still.
        next += used == 0 ? 1 : used;
    }
    return wide;
}

int Width(const std::wstring& text) {
    int width = 0;
    for (const wchar_t c : text) width += CharWidth(c);
    return width;
}

std::wstring Cut(const std::wstring& text, int columns) {
    std::wstring cut;
    int used = 0;
    for (const wchar_t c : text) {
        const int w = CharWidth(c);
        // A wide character that would cross the limit is dropped whole: two of them cut to 3
        // columns leave one.
        if (used + w > columns) break;
        cut.push_back(c);
        used += w;
    }
    return cut;
}

std::vector<std::wstring> Wrap(const std::wstring& text, int columns) {
    const auto measure = [](std::u32string_view piece) {
        int width = 0;
        for (const char32_t c : piece) width += CharWidth(static_cast<wchar_t>(c));
        return width;
    };
    std::vector<std::wstring> lines;
    for (const auto& line : TextWrap::Wrap(std::u32string(text.begin(), text.end()), columns, measure)) {
        lines.emplace_back(line.begin(), line.end());
    }
    return lines;
}

}  // namespace Kelvane::App::TerminalText
