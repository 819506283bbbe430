#pragma once
// Line breaking for every front end: Latin text breaks between words (at spaces), CJK text
// between any two characters; no line starts with closing punctuation (。，、！？）」』 …) and none ends with
// opening punctuation (（「『 …); a word wider than the line is broken between characters. Widths come from
// the caller (terminal columns, pixels of a font).
//
//   TextWrap::Wrap(U"需要下载 3 个文件。开始下载？", 12, TerminalColumns)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane::App::TextWrap {

// How wide a piece of text is, in the caller's unit.
using Measure = std::function<int(std::u32string_view)>;

bool IsCjk(char32_t c);
bool IsClosingPunctuation(char32_t c);
bool IsOpeningPunctuation(char32_t c);
// Whether a line may break between `before` and `after` (spaces are handled by Wrap).
bool MayBreakBetween(char32_t before, char32_t after);

// The text broken into lines no wider than `width` (a line of one character may be wider), also at newlines;
// spaces at a break are dropped. An empty text is one empty line.
std::vector<std::u32string> Wrap(std::u32string_view text, int width, const Measure& measure);

std::u32string FromUtf8(std::string_view utf8);  // a malformed byte becomes U+FFFD
std::string ToUtf8(std::u32string_view text);

}  // namespace Kelvane::App::TextWrap
