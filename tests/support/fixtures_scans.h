#pragma once

// Sheets as an office's scanner and printer make them, for the split at blank separator
// sheets: scans (a grey image of the whole page with the scanner's noise) and drawn pages.

#include <QString>

#include <string>
#include <vector>

namespace fixture {

enum class Sheet {
    Scan,          // a scanned blank sheet: light grey specks and a few dark dust pixels
    ScanWithText,  // the same with a few lines of dark text in it
    White,         // a page that draws nothing
    ShortLine,     // one short line of text ("Page 2", 10 point)
    Frame,         // a thin frame round the page (0.5 point)
};

// A letter-size PDF of these sheets in order; each carries its marker "<name>-<n>" (from 1) in
// invisible text, which draws no ink but pageMarkers() reads.
void writeSheets(const QString& path, const std::string& name, const std::vector<Sheet>& sheets);

}  // namespace fixture
