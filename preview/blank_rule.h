#pragma once

#include <cstdint>

// Whether a page drawn in grey has ink worth the name: the rule that finds the blank separator
// sheets a split can cut at. Plain C++, no Qt: pdftool-preview applies it to the pages it draws
// at kBlankDpi, and its table tests feed it pictures of their own.
//
// A page is blank unless, inside its margins, enough pixels that are clearly darker than its
// paper touch one another:
//   - the paper is the median grey inside the margins (most of any page is paper), so a page
//     scanned light grey, or on tinted paper, is judged against its own grey;
//   - a pixel is ink when it is at least kInkDarkness levels darker than the paper: a scanner's
//     light grey specks and a faint show-through from the back are not;
//   - ink pixels that touch (side or corner) make a mark; a mark of fewer than kSpeckPixels
//     pixels is a speck (dust, a dark noise pixel) and is not counted;
//   - the page has ink when its counted marks hold at least kInkPixels pixels: one short line
//     of text ("Page 2" in 10 point type is about 40 pixels at kBlankDpi) has, a thin frame has;
//   - kMarginShare of the page on each side is not looked at: a scanner's shadow along the
//     paper's edge is no content;
//   - a page whose paper is darker than kDarkestPaper is never blank: nothing that dark is
//     paper, and a page that is wrongly found blank is left out of the files written, so every
//     doubt goes to the page having ink.
namespace preview {

// The resolution the helper draws pages at for the rule, in dots per inch: an A4 page is
// 397 × 562 pixels.
constexpr int kBlankDpi = 48;

constexpr int kInkDarkness = 96;
constexpr int kSpeckPixels = 3;
constexpr int kInkPixels = 10;
constexpr double kMarginShare = 0.02;
constexpr int kDarkestPaper = 128;

// A picture of one byte per pixel, 0 black to 255 white, `stride` bytes from one row to the
// next.
struct GreyPicture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Whether the picture has ink worth the name (above). An empty picture has none.
bool hasInk(const GreyPicture& picture);

}  // namespace preview
