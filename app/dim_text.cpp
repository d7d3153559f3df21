#include "app/dim_text.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// The colour `share` of the way from `from` to `to`, in the 8 bits a channel is painted with:
// the contrast looked at is the one painted.
QColor between(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb(), b = to.toRgb();
    const auto mix = [share](int x, int y) { return qRound(x + (y - x) * share); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

constexpr int kSteps = 255;

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor dimText(const QColor& background, const QColor& text) {
    const auto readable = [&background](const QColor& ink) {
        return contrastRatio(ink, background) >= kReadableContrast;
    };
    if (readable(text)) {
        // From the background's end of the way to the text, the first readable colour.
        for (int step = kSteps; step > 0; --step) {
            const QColor ink = between(text, background, double(step) / kSteps);
            if (readable(ink))
                return ink;
        }
        return text.toRgb();
    }
    // Too faint already: as little further from the background as reads.
    const QColor lighter(Qt::white), darker(Qt::black);
    const bool textLighter = luminance(text) >= luminance(background);
    QColor end = textLighter ? lighter : darker;
    QColor from = text;
    // White and black have 21 : 1 together, so on any background one of them has more than
    // 4.58 : 1: where the text's side has too little, the other side has enough.
    if (!readable(end)) {  // the other side, in the background's own hue
        end = textLighter ? darker : lighter;
        from = background;
    }
    for (int step = 1; step < kSteps; ++step) {
        const QColor ink = between(from, end, double(step) / kSteps);
        if (readable(ink))
            return ink;
    }
    return end;
}

QColor dimText(const QList<QColor>& backgrounds, const QColor& text) {
    if (backgrounds.isEmpty())
        return text.toRgb();
    // The ink that reads on the darkest reads on every lighter one if it is darker than them
    // all, and the one that reads on the lightest likewise if lighter.
    const auto [darkest, lightest] = std::minmax_element(
        backgrounds.begin(), backgrounds.end(),
        [](const QColor& a, const QColor& b) { return luminance(a) < luminance(b); });
    QColor best;
    double bestLeast = 0;
    for (const QColor& background : {*darkest, *lightest}) {
        const QColor ink = dimText(background, text);
        double least = 21;
        for (const QColor& other : backgrounds)
            least = std::min(least, contrastRatio(ink, other));
        if (least > bestLeast) {
            best = ink;
            bestLeast = least;
        }
    }
    return best;
}
