#include "preview/renderer_watch.h"

#include <QString>
#include <QVariant>

#include <poppler-qt6.h>

namespace preview {
namespace {

// poppler says a font is missing only in its error messages, as "Error: Couldn't find a font
// for 'NAME'" when neither the file, nor the system, nor a substitute has one; invisible text
// asks for no font and says nothing. On Windows poppler first says "Couldn't find a font for
// 'NAME', subst is 'OTHER'" and then tries that substitute: alone, that message leaves nothing
// out (the substitute draws the text, or the first message follows). The message comes on the
// thread whose drawing needed the font.
thread_local bool missing = false;

// "…Couldn't find a font for 'NAME'" alone, at the start of the message or after its "Error: ".
// (Plain string tests: the message comes on any drawing thread.)
bool saysNoFontAtAll(const QString& message) {
    static constexpr QLatin1String said("Couldn't find a font for '");
    const qsizetype at = message.indexOf(said);
    if (at < 0 || (at > 0 && !message.mid(0, at).endsWith(QLatin1String(": "))))
        return false;
    return message.endsWith(u'\'') && message.size() > at + said.size() &&
           !message.contains(QLatin1String("', subst is '"));
}

void hear(const QString& message, const QVariant&) {
    if (saysNoFontAtAll(message))
        missing = true;
    // Everything else (complaints about damaged files) goes nowhere: the window hears only
    // answers.
}

}  // namespace

void watchRenderer() {
    Poppler::setDebugErrorFunction(&hear, QVariant());
}

void clearFontMissing() {
    missing = false;
}

bool fontMissing() {
    return missing;
}

}  // namespace preview
