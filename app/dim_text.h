#pragma once

#include <QColor>
#include <QList>

// Text drawn dimmer after a path (an entry's choice of pages after its path in the merge list,
// more words after a file's path): as dim as it may be while everyone can still read it.

// The least contrast any text of the window has with what lies under it (WCAG's 4.5 : 1).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours by WCAG 2: from 1 (the same) to 21 (black and white).
// Alpha is not looked at: pass the colours as they are painted.
double contrastRatio(const QColor& a, const QColor& b);

// The ink for dimmer text on `background`, after text drawn with `text`: the colour between
// `text` and the background nearest the background that still has kReadableContrast with it,
// so that it reads as dimmer than the text. Where `text` itself has less than that on this
// background, the ink has just kReadableContrast: towards white or black on the text's side
// of the background if that side has it, else on the other side.
QColor dimText(const QColor& background, const QColor& text);

// The same over a background of more than one colour (a style's gradient, a frame drawn over
// it): the ink that keeps the most contrast with the colour it has least with, at least
// kReadableContrast wherever the colours are all lighter or all darker than it.
QColor dimText(const QList<QColor>& backgrounds, const QColor& text);
