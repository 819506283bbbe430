#pragma once
// UTF-8 text measured and cut by terminal display width (a Chinese character takes two columns).

#include <string>
#include <vector>

namespace Kelvane::App::TerminalText {

std::wstring Widen(const std::string& utf8);
// Columns the text takes on the terminal; characters that cannot be shown count as one.
int Width(const std::wstring& text);
// The text cut to at most `columns` columns.
std::wstring Cut(const std::wstring& text, int columns);
// The text broken into lines of at most `columns` columns (at newlines too), by TextWrap's rules.
std::vector<std::wstring> Wrap(const std::wstring& text, int columns);

}  // namespace Kelvane::App::TerminalText
