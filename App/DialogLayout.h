#pragma once
// Where a dialog box and its parts go on a terminal of a given size. The buttons always stay on screen: when
// the terminal is small the box shrinks, the spacing goes first, then content lines (the last one shown ends
// in "…"), then the title; button labels lose their padding and are cut before a button would be dropped.

#include <string>
#include <vector>

namespace Kelvane::App {

struct DialogLayout {
    // The box on screen.
    int top = 0;
    int left = 0;
    int height = 0;
    int width = 0;
    bool bordered = false;  // false when the terminal has fewer than three rows

    // Rows and columns below are inside the box. A row of -1 is not shown.
    int titleRow = -1;
    int titleColumn = 0;
    std::wstring title;
    int contentRow = -1;
    int contentColumn = 0;
    std::vector<std::wstring> content;
    int buttonRow = 0;
    std::vector<std::wstring> labels;
    std::vector<int> labelColumns;
    int hintRow = -1;  // the hint sits on the bottom border
    int hintColumn = 0;
    std::wstring hint;

    static DialogLayout Of(int rows, int columns, const std::wstring& title, const std::wstring& content,
                           const std::vector<std::wstring>& captions, const std::wstring& hint);
};

}  // namespace Kelvane::App
