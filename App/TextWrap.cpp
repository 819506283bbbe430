#include "App/TextWrap.h"

#include <algorithm>

namespace Kelvane::App::TextWrap {

namespace {

constexpr std::u32string_view Closing = U"。，、．！？：；）］｝」』】〕〉》〗〙〛〞”’…‥・々ゝゞヽヾ〜～｠､),.!?:;]}%";
constexpr std::u32string_view Opening = U"（［｛「『【〔〈《〖〘〚〝“‘｟([{";

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

// A run that no line breaks inside, and the spaces after it.
struct Segment {
    std::u32string word;
    std::u32string spaces;
};

std::vector<Segment> Segments(std::u32string_view paragraph) {
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
        const char32_t c = paragraph[i];
        if (IsSpace(c)) {
            if (segments.empty()) segments.emplace_back();
            segments.back().spaces.push_back(c);
            continue;
        }
        const bool joins = !segments.empty() && segments.back().spaces.empty() && !segments.back().word.empty() &&
                           !MayBreakBetween(segments.back().word.back(), c);
        if (!joins) segments.emplace_back();
        segments.back().word.push_back(c);
    }
    return segments;
}

std::u32string TrimEnd(std::u32string line) {
    while (!line.empty() && IsSpace(line.back())) line.pop_back();
    return line;
}

bool MayCutAt(std::u32string_view word, std::size_t cut) {
    return !IsClosingPunctuation(word[cut]) && !IsOpeningPunctuation(word[cut - 1]);
}

// Where to cut a word wider than the line: after the most characters that fit, moved back so that the cut
// neither starts a line with closing punctuation nor ends one with opening punctuation, else forward (the line
// then overflows) when no earlier cut keeps the rules.
std::size_t CutPoint(std::u32string_view word, int width, const TextWrap::Measure& measure) {
    std::size_t fit = 1;
    while (fit < word.size() && measure(word.substr(0, fit + 1)) <= width) ++fit;
    if (fit >= word.size()) return fit;
    for (std::size_t cut = fit; cut >= 1; --cut) {
        if (MayCutAt(word, cut)) return cut;
    }
    for (std::size_t cut = fit + 1; cut < word.size(); ++cut) {
        if (MayCutAt(word, cut)) return cut;
    }
    return word.size();
}

void WrapParagraph(std::u32string_view paragraph, int width, const Measure& measure,
                   std::vector<std::u32string>& lines) {
    std::u32string line;  // with the spaces after its last word
    for (auto& segment : Segments(paragraph)) {
        if (!TrimEnd(line).empty() && measure(TrimEnd(line + segment.word)) > width) {
            lines.push_back(TrimEnd(std::move(line)));
            line.clear();
        }
        std::u32string_view word = segment.word;
        while (line.empty() && word.size() > 1 && measure(word) > width) {
            const auto cut = CutPoint(word, width, measure);
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        if (word.empty()) continue;  // cut to its end: the next line starts with the next word
        line.append(word);
        line.append(segment.spaces);
    }
    lines.push_back(TrimEnd(std::move(line)));
}

}  // namespace

bool IsCjk(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x303F) || (c >= 0x3040 && c <= 0x9FFF) ||
           (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsClosingPunctuation(char32_t c) { return Closing.find(c) != std::u32string_view::npos; }

bool IsOpeningPunctuation(char32_t c) { return Opening.find(c) != std::u32string_view::npos; }

bool MayBreakBetween(char32_t before, char32_t after) {
    if (IsClosingPunctuation(after) || IsOpeningPunctuation(before)) return false;
    return IsCjk(before) || IsCjk(after);
}

std::vector<std::u32string> Wrap(std::u32string_view text, int width, const Measure& measure) {
    std::vector<std::u32string> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find(U'\n', start);
        WrapParagraph(text.substr(start, end == std::u32string_view::npos ? end : end - start), width, measure, lines);
        if (end == std::u32string_view::npos) return lines;
        start = end + 1;
    }
}

std::u32string FromUtf8(std::string_view utf8) {
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1FU : length == 3 ? lead & 0x0FU : lead & 0x07U;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0U) == 0x80U;
            c = (c << 6) | (next & 0x3FU);
        }
        valid = valid && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
                (length == 1 || c >= (length == 2   ? 0x80U
                                      : length == 3 ? 0x800U
                                                    : 0x10000U));
        text.push_back(valid ? c : U'\uFFFD');
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return text;
}

std::string ToUtf8(std::u32string_view text) {
    std::string utf8;
    for (const char32_t c : text) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace Kelvane::App::TextWrap
