#include "App/Graphical/ScreenLayout.h"

#include <algorithm>
#include <cmath>

#include "App/TextWrap.h"

namespace Kelvane::App::Graphical {

namespace {

// The 1280×720 design scaled to the window; text never smaller than 12 pixels of the display's scale.
class Scaler {
public:
    Scaler(Size window, double scale)
        : _window(window),
          _unit(std::max(std::min(window.w / 1280.0, window.h / 720.0), 0.25)),
          _minimumText(static_cast<int>(std::lround(12.0 * std::max(scale, 0.5)))) {}

    int operator()(double design) const { return static_cast<int>(std::lround(design * _unit)); }
    int Text(double design) const { return std::max((*this)(design), _minimumText); }
    int At(double fraction, bool vertical) const {
        return static_cast<int>(std::lround(fraction * (vertical ? _window.h : _window.w)));
    }
    Size Window() const { return _window; }

private:
    Size _window;
    double _unit;
    int _minimumText;
};

class Builder {
public:
    Builder(Size window, double scale, TextMetrics& metrics) : px(window, scale), _metrics(metrics) {}

    void Image(ImageItem::Which which, Rect rect) { layout.items.emplace_back(ImageItem{which, rect}); }
    void Fill(Rect rect, Color color) { layout.items.emplace_back(FillItem{rect, color}); }
    int Width(const std::string& text, int pixels) { return _metrics.Width(text, pixels); }
    int LineHeight(int pixels) { return _metrics.LineHeight(pixels); }

    // One line of text; `align` 0 left of x, 1 centred on x, 2 right of x. Returns its height.
    int Text(const std::string& text, int pixels, Color color, int x, int y, int align = 1) {
        if (text.empty()) return LineHeight(pixels);
        const int width = Width(text, pixels);
        const int left = align == 0 ? x : align == 1 ? x - width / 2 : x - width;
        layout.items.emplace_back(TextItem{text, pixels, color, left, y});
        return LineHeight(pixels);
    }

    void Button(ButtonItem button) {
        layout.items.emplace_back(button);
        if (button.enabled) layout.buttons.push_back(std::move(button));
    }

    std::vector<std::string> Wrap(const std::string& text, int pixels, int width) {
        const auto measure = [&](std::u32string_view piece) { return Width(TextWrap::ToUtf8(piece), pixels); };
        std::vector<std::string> lines;
        for (const auto& line : TextWrap::Wrap(TextWrap::FromUtf8(text), width, measure)) {
            lines.push_back(TextWrap::ToUtf8(line));
        }
        return lines;
    }

    // The line cut so that it and "…" fit `width`.
    std::string WithEllipsis(const std::string& line, int pixels, int width) {
        auto text = TextWrap::FromUtf8(line);
        while (!text.empty() && Width(TextWrap::ToUtf8(text) + "…", pixels) > width) text.pop_back();
        return TextWrap::ToUtf8(text) + "…";
    }

    // Buttons of one height in centred rows that fit `width`.
    void ButtonRows(std::vector<ButtonItem> buttons, int centre, int top, int width, int height, int gap) {
        int y = top;
        for (const auto& [first, last] : Rows(buttons, width, gap)) {
            int rowWidth = -gap;
            for (std::size_t i = first; i < last; ++i) rowWidth += buttons[i].rect.w + gap;
            int x = centre - rowWidth / 2;
            for (std::size_t i = first; i < last; ++i) {
                buttons[i].rect = Rect{x, y, buttons[i].rect.w, height};
                x += buttons[i].rect.w + gap;
                Button(buttons[i]);
            }
            y += height + gap;
        }
    }

    // The [first, last) ranges of buttons on each row.
    static std::vector<std::pair<std::size_t, std::size_t>> Rows(const std::vector<ButtonItem>& buttons, int width,
                                                                 int gap) {
        std::vector<std::pair<std::size_t, std::size_t>> rows;
        int rowWidth = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (rows.empty() || rowWidth + gap + buttons[i].rect.w > width) {
                rows.emplace_back(i, i + 1);
                rowWidth = buttons[i].rect.w;
            } else {
                rows.back().second = i + 1;
                rowWidth += gap + buttons[i].rect.w;
            }
        }
        return rows;
    }

    ButtonItem SizedButton(ButtonId id, const std::string& caption, int pixels, bool enabled, bool focused) {
        const int w = std::min(std::max(Width(caption, pixels) + px(64), px(150)), px.Window().w - px(32));
        return ButtonItem{id, Rect{0, 0, w, 0}, caption, pixels, enabled, focused};
    }

    Scaler px;
    ScreenLayout layout;

private:
    TextMetrics& _metrics;
};

Rect Cover(Size window) { return Rect{0, 0, window.w, window.h}; }

void BootScreen(const ScreenModel& model, Size logo, Builder& b) {
    const auto window = b.px.Window();
    const int centre = window.w / 2;
    if (logo.w > 0 && logo.h > 0) {
        const int h = b.px(220);
        const int w = static_cast<int>(std::lround(static_cast<double>(h) * logo.w / logo.h));
        b.Image(ImageItem::Which::Logo, Rect{centre - w / 2, b.px.At(0.13, true), w, h});
    }
    if (model.kind == ScreenModel::Kind::Splash) return;

    const int margin = b.px(28);
    const int small = b.px.Text(18);
    b.Text(model.version, small, Palette::Muted, margin, window.h - margin - b.LineHeight(small), 0);

    const int statusPixels = b.px.Text(28);
    int statusBottom = b.px.At(0.58, true);
    for (const auto& line : b.Wrap(model.status, statusPixels, window.w - 2 * margin)) {
        statusBottom += b.Text(line, statusPixels, Palette::Text, centre, statusBottom);
    }
    const int barTop = statusBottom + b.px(22);
    const int textPixels = b.px.Text(20);
    if (model.downloading) {
        const int barWidth = std::min(b.px(760), window.w - 2 * margin);
        const Rect track{centre - barWidth / 2, barTop, barWidth, std::max(4, b.px(14))};
        b.Fill(track, Palette::BarTrack);
        const float value = std::clamp(model.barValue, 0.0F, 1.0F);
        b.Fill(Rect{track.x, track.y, static_cast<int>(std::lround(track.w * value)), track.h}, Palette::BarFill);
        const int below = track.y + track.h + b.px(12);
        b.Text(model.progress, textPixels, Palette::Text, track.x, below, 0);
        b.Text(model.rate, textPixels, Palette::Muted, track.x + track.w, below, 2);
    } else {
        b.Text(model.progress, textPixels, Palette::Text, centre, barTop);
    }
    if (model.startCaption) {
        auto start = b.SizedButton({ButtonId::Kind::Start, 0}, *model.startCaption, b.px.Text(28), true, true);
        start.rect.w = std::max(start.rect.w, b.px(280));
        b.ButtonRows({start}, centre, b.px.At(0.74, true), window.w, b.px(68), 0);
    }
}

void SceneScreen(const ScreenModel& model, Builder& b) {
    const auto window = b.px.Window();
    const int centre = window.w / 2;
    const int pixels = b.px.Text(26);
    const int lineGap = b.px(16);
    int y = b.px.At(0.1, true);
    std::vector<ButtonItem> buttons;
    std::size_t clickable = 0;
    for (const auto& item : model.items) {
        if (item.kind == SceneWidget::Kind::Label && !item.text.empty()) {
            for (const auto& line : b.Wrap(item.text, pixels, window.w - b.px(96))) {
                y += b.Text(line, pixels, Palette::Text, centre, y);
            }
            y += lineGap;
        } else if (item.kind == SceneWidget::Kind::Slider) {
            const int w = std::min(b.px(480), window.w - b.px(96));
            const Rect track{centre - w / 2, y + b.px(8), w, std::max(4, b.px(12))};
            b.Fill(track, Palette::BarTrack);
            b.Fill(Rect{track.x, track.y, static_cast<int>(std::lround(track.w * item.value)), track.h},
                   Palette::BarFill);
            y += track.h + b.px(16) + lineGap;
        } else if (item.kind == SceneWidget::Kind::Button) {
            const bool focused = item.clickable && clickable == model.selectedItem;
            buttons.push_back(
                b.SizedButton({ButtonId::Kind::Scene, clickable}, item.text, b.px.Text(24), item.clickable, focused));
            clickable += item.clickable ? 1 : 0;
        }
    }
    b.ButtonRows(std::move(buttons), centre, y + b.px(24), window.w - b.px(64), b.px(60), b.px(20));
}

void DialogBox(const ScreenModel::Dialog& dialog, Builder& b) {
    const auto window = b.px.Window();
    b.Fill(Cover(window), Palette::Dim);
    const int pad = b.px(32);
    const int width = std::min(b.px(640), window.w - b.px(48));
    const int inner = width - 2 * pad;
    const int titlePixels = b.px.Text(30);
    const int contentPixels = b.px.Text(24);
    const int buttonHeight = b.px(56);
    const int gap = b.px(20);

    std::vector<ButtonItem> buttons;
    for (std::size_t i = 0; i < dialog.captions.size(); ++i) {
        buttons.push_back(
            b.SizedButton({ButtonId::Kind::Dialog, i}, dialog.captions[i], b.px.Text(24), true, i == dialog.selected));
        buttons.back().rect.w = std::min(buttons.back().rect.w, inner);
    }
    const auto rows = static_cast<int>(Builder::Rows(buttons, inner, gap).size());
    const int buttonsHeight = rows * buttonHeight + std::max(0, rows - 1) * gap;

    const int titleHeight = dialog.title.empty() ? 0 : b.LineHeight(titlePixels) + b.px(14);
    const int lineHeight = b.LineHeight(contentPixels) + b.px(4);
    auto lines = dialog.content.empty() ? std::vector<std::string>{} : b.Wrap(dialog.content, contentPixels, inner);
    const int fixed = 2 * pad + titleHeight + buttonsHeight + (lines.empty() ? 0 : b.px(28));
    const int room = std::max(1, (window.h - b.px(32) - fixed) / lineHeight);
    if (static_cast<int>(lines.size()) > room) {
        lines.resize(static_cast<std::size_t>(room));
        lines.back() = b.WithEllipsis(lines.back(), contentPixels, inner);
    }
    const int height = fixed + static_cast<int>(lines.size()) * lineHeight;
    const Rect box{(window.w - width) / 2, std::max(0, (window.h - height) / 2), width, height};
    const int edge = std::max(1, b.px(2));
    b.Fill(Rect{box.x - edge, box.y - edge, box.w + 2 * edge, box.h + 2 * edge}, Palette::PanelEdge);
    b.Fill(box, Palette::Panel);

    int y = box.y + pad;
    if (!dialog.title.empty()) {
        b.Text(dialog.title, titlePixels, Palette::Text, box.x + box.w / 2, y);
        y += titleHeight;
    }
    for (const auto& line : lines) {
        b.Text(line, contentPixels, Palette::Text, box.x + pad, y, 0);
        y += lineHeight;
    }
    if (!lines.empty()) y += b.px(28);
    b.ButtonRows(std::move(buttons), box.x + box.w / 2, y, inner, buttonHeight, gap);
}

}  // namespace

ScreenLayout ScreenLayout::Of(const ScreenModel& model, Size window, double scale, Size logo, TextMetrics& metrics) {
    Builder b(window, scale, metrics);
    b.Image(ImageItem::Which::Background, Cover(window));
    if (model.kind == ScreenModel::Kind::Scene) {
        SceneScreen(model, b);
    } else {
        BootScreen(model, logo, b);
    }
    if (model.dialog) {
        b.layout.buttons.clear();  // the dialog is modal: only its buttons take the pointer
        DialogBox(*model.dialog, b);
    }
    return std::move(b.layout);
}

const ButtonItem* ScreenLayout::ButtonAt(int x, int y) const {
    for (const auto& button : buttons) {
        if (button.rect.Contains(x, y)) return &button;
    }
    return nullptr;
}

}  // namespace Kelvane::App::Graphical
