/*
 * Computes where the parts of a dialog box go for a given terminal size and draws nothing itself.
 * Of settles the width first, wraps the content to it, then shares out the rows with the button
 * row reserved before title, content and spacing. Text is measured and cut through TerminalText,
 * so label widths and columns agree with each other.
 */
#include "App/DialogLayout.h"

#include <algorithm>

#include "App/TerminalText.h"

namespace Kelvane::App {

namespace {

constexpr int PreferredWidth = 64;

// Width of a button row: labels of 7 and 6 columns with a gap of 2 give 15. The max keeps an empty
// list from counting a negative gap.
int Total(const std::vector<std::wstring>& labels, int gap) {
    int total = std::max(0, static_cast<int>(labels.size()) - 1) * gap;
    for (const auto& label : labels) total += TerminalText::Width(label);
    return total;
}

std::vector<std::wstring> Labels(const std::vector<std::wstring>& captions, const wchar_t* open, const wchar_t* close) {
    std::vector<std::wstring> labels;
    for (const auto& caption : captions) labels.push_back(open + caption + close);
    return labels;
}

// "[ OK ]  [ Cancel ]", else "[OK] [Cancel]", else each caption cut to an equal share of the row.
std::pair<std::vector<std::wstring>, int> FitLabels(const std::vector<std::wstring>& captions, int inner) {
    auto padded = Labels(captions, L"[ ", L" ]");
    if (Total(padded, 2) <= inner) return {padded, 2};
    auto tight = Labels(captions, L"[", L"]");
    if (Total(tight, 1) <= inner || captions.empty()) return {tight, 1};
    const int count = static_cast<int>(captions.size());
    // With inner 20 and three captions the share is (20 - 2) / 3 = 6, so each caption is cut to 4
    // columns between its brackets. The floor of 3 leaves one column for the caption.
    const int share = std::max(3, (inner - (count - 1)) / count);
    std::vector<std::wstring> cut;
    for (const auto& caption : captions) cut.push_back(L"[" + TerminalText::Cut(caption, share - 2) + L"]");
    return {cut, 1};
}

}  // namespace

DialogLayout DialogLayout::Of(int rows, int columns, const std::wstring& title, const std::wstring& content,
                              const std::vector<std::wstring>& captions, const std::wstring& hint) {
    DialogLayout layout;
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    // A frame uses two rows and two columns, so anything below 3 by 3 would have no room inside
    // it.
    const int border = rows >= 3 && columns >= 3 ? 1 : 0;
    layout.bordered = border == 1;

    // Room for the fully padded buttons, the borders and one spare column on each side.
    const int minimum = Total(Labels(captions, L"[ ", L" ]"), 2) + 2 * border + 2;
    // With buttons that fit, 80 columns give a box of 64 and 50 columns give 46. Wider button rows
    // stretch the box, at most to the full terminal.
    layout.width = std::min(columns, std::max(std::min(columns - 4, PreferredWidth), minimum));
    const int inner = std::max(1, layout.width - 2 * border);
    // Dropped below 4 columns so that the text width stays at least 1.
    const int padding = inner >= 4 ? 1 : 0;
    const int textWidth = inner - 2 * padding;

    auto lines = TerminalText::Wrap(content, textWidth);
    // Empty content must take no row, whatever Wrap returns for an empty string.
    if (content.empty()) lines.clear();
    // Rows inside the borders: title, blank, content, blank, buttons; the spacing goes first, then content.
    const int available = std::max(1, rows - 2 * border);
    const int room = available - 1;  // beside the button row
    const bool withTitle = room >= 1;
    const int textRoom = room - (withTitle ? 1 : 0);
    // Eight rows with a border leave 6 inside, 5 beside the buttons and 4 below the title. Two
    // content lines then fit with both blank rows, three fit only without them, and five are cut
    // to four.
    const bool spaced = textRoom >= static_cast<int>(lines.size()) + 2;
    const int contentRoom = std::max(0, textRoom - (spaced ? 2 : 0));
    if (static_cast<int>(lines.size()) > contentRoom) {
        lines.resize(static_cast<std::size_t>(contentRoom));
        // Cut one column short so that the ellipsis still fits in the text width.
        if (!lines.empty()) lines.back() = TerminalText::Cut(lines.back(), textWidth - 1) + L"…";
    }

    int row = border;
    if (withTitle) {
        layout.title = TerminalText::Cut(title, textWidth);
        layout.titleRow = row++;
        layout.titleColumn = std::max(border + padding, (layout.width - TerminalText::Width(layout.title)) / 2);
    }
    if (spaced) ++row;
    if (!lines.empty()) {
        layout.contentRow = row;
        layout.contentColumn = border + padding;
        row += static_cast<int>(lines.size());
    }
    layout.content = std::move(lines);
    if (spaced) ++row;
    layout.buttonRow = row;
    layout.height = row + 1 + border;
    layout.top = std::max(0, (rows - layout.height) / 2);
    layout.left = std::max(0, (columns - layout.width) / 2);

    auto [labels, gap] = FitLabels(captions, inner);
    // Centres the row: inner 62 and a total of 15 start at column 1 + 23 = 24 in a bordered box.
    int x = border + std::max(0, (inner - Total(labels, gap)) / 2);
    for (const auto& label : labels) {
        layout.labelColumns.push_back(x);
        x += TerminalText::Width(label) + gap;
    }
    layout.labels = std::move(labels);

    // Unlike the title, the hint is shown whole or not at all. It is right-aligned, leaving the
    // corner and one more border column free after it.
    if (layout.bordered && TerminalText::Width(hint) + 2 <= layout.width - 2) {
        layout.hint = hint;
        layout.hintRow = layout.height - 1;
        layout.hintColumn = layout.width - 2 - TerminalText::Width(hint);
    }
    return layout;
}

}  // namespace Kelvane::App
