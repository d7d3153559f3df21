/*
 * Decides whether a grey picture holds more than paper and specks. hasInk trims the margins, takes
 * the median grey of what is left as the paper, and derives from it the darkest-side threshold for
 * ink. It then flood-fills the touching ink pixels into marks and adds up those large enough,
 * stopping as soon as the total suffices. Nothing is kept between calls, so threads can judge
 * their own pictures at once.
 */
#include "preview/blank_rule.h"

#include <algorithm>
#include <array>
#include <vector>

namespace preview {

namespace {

// The median of the grey levels inside the area.
int medianGrey(const GreyPicture& picture, int left, int top, int right, int bottom) {
    std::array<long, 256> counts{};
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = picture.pixels + static_cast<long>(y) * picture.stride;
        for (int x = left; x < right; ++x)
            ++counts[row[x]];
    }
    // Rounded up, so that an area of one pixel needs a count of 1; with 0, level 0 would be
    // returned at once. An even count gives the lower middle: 10, 10, 200, 200 yields 10.
    const long half = (static_cast<long>(right - left) * (bottom - top) + 1) / 2;
    long seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += counts[static_cast<size_t>(level)];
        if (seen >= half)
            return level;
    }
    return 255;
}

}  // namespace

bool hasInk(const GreyPicture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return false;
    // Rounded down: a picture 397 pixels wide loses 7 on each side, one under 50 loses none.
    const int marginX = static_cast<int>(picture.width * kMarginShare);
    const int marginY = static_cast<int>(picture.height * kMarginShare);
    const int left = marginX, right = picture.width - marginX;
    const int top = marginY, bottom = picture.height - marginY;
    if (right <= left || bottom <= top)
        return false;
    const int paper = medianGrey(picture, left, top, right, bottom);
    if (paper < kDarkestPaper)
        return true;
    // White paper (255) gives 159; the darkest paper let through (128) gives 32.
    const int inkBelow = paper - kInkDarkness;  // a pixel at or below this is ink
    if (inkBelow < 0)
        return false;

    const int width = right - left, height = bottom - top;
    const auto isInk = [&](int x, int y) {
        return picture.pixels[static_cast<long>(y + top) * picture.stride + x + left] <= inkBelow;
    };
    // The marks, found one at a time from their first pixel; each pixel is visited once.
    std::vector<std::uint8_t> seen(static_cast<size_t>(width) * height, 0);
    // An explicit stack, so a mark covering much of the page cannot exhaust the call stack.
    std::vector<int> pending;
    long counted = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            if (seen[at] || !isInk(x, y))
                continue;
            seen[at] = 1;
            pending.assign(1, static_cast<int>(at));
            long size = 0;
            while (!pending.empty()) {
                const int here = pending.back();
                pending.pop_back();
                ++size;
                const int hx = here % width, hy = here / width;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = hx + dx, ny = hy + dy;
                        // Without the test on nx, a mark at the right edge would run on into the
                        // next row.
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        const size_t next = static_cast<size_t>(ny) * width + nx;
                        if (seen[next] || !isInk(nx, ny))
                            continue;
                        // Set when pushed, not when popped: otherwise several neighbours could
                        // push the same pixel and size would count it repeatedly.
                        seen[next] = 1;
                        pending.push_back(static_cast<int>(next));
                    }
                }
            }
            // Three marks of 3 pixels make 9, still blank; a fourth makes 12, which is ink. Marks
            // of 2 add nothing, however many there are.
            if (size >= kSpeckPixels) {
                counted += size;
                if (counted >= kInkPixels)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace preview
