#pragma once

class QPixmap;
class QWidget;

// The icon's picture, as Base64 text of a GIF file carried inside the program.
extern const char* const kIconGifBase64;

// The decoded picture; a null pixmap if the GIF could not be decoded.
QPixmap programIconPixmap();

// Sets the program's icon on this one window (not as every window's default).
void setProgramIcon(QWidget& window);
