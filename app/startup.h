#pragma once

// Starts the program: the application, its window with the icon, and the event loop until
// the window is closed. Returns the exit status.
int runProgram(int argc, char** argv);

// Loads the toolkit's own Japanese texts (dialog buttons and the like), where installed.
class QCoreApplication;
void installJapaneseTranslations(QCoreApplication& app);
