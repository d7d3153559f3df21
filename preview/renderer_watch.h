#pragma once

// What the renderer says while it draws, heard on the thread that draws: whether it found no
// font at all for text of the page, so that the text is left out of the picture.
namespace preview {

// Installs the listener; once, before anything is drawn.
void watchRenderer();

// Cleared before a page is drawn; read after. Each drawing thread has its own.
void clearFontMissing();
bool fontMissing();

}  // namespace preview
