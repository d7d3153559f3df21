#include "preview/renderer_watch.h"

#include <QRegularExpression>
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

void hear(const QString& message, const QVariant&) {
    thread_local const QRegularExpression notFound(
        QStringLiteral("(?:^|: )Couldn't find a font for '.*'$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (notFound.match(message).hasMatch() && !message.contains(QLatin1String("', subst is '")))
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
