/*
 * Turns a way of splitting, and the numbers or ranges inside it, into the Japanese phrases the
 * window shows. describeWay picks a phrase by kind and leaves ranges to describeRanges and sizes
 * to megabytesText. The functions keep no state between calls except compiled patterns.
 */
#include "app/split_way_words.h"

#include <QRegularExpression>
#include <QStringList>

QString megabytesText(double megabytes) {
    // Six significant digits without trailing zeros, so 10.0 gives "10"; from 1000000 up the text
    // turns to exponent form.
    return QString::number(megabytes, 'g', 6);
}

QString describeRanges(const QString& typed) {
    static const QRegularExpression commas(QStringLiteral("[,、，]"));
    static const QRegularExpression marks(QStringLiteral("\\s*[-－ー〜～]\\s*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList pieces;
    for (QString piece : typed.split(commas)) {
        // Full-width digits as the keys type them.
        for (QChar& c : piece) {
            if (c >= u'０' && c <= u'９')
                c = QChar(u'0' + (c.unicode() - u'０'));
        }
        // The marks go first, taking the spaces around them along, then the spaces left inside: "４
        // - 10" becomes "4–10".
        piece = piece.trimmed().replace(marks, QString(QChar(0x2013))).replace(spaces, QString());
        // Stray commas leave no gap: "1-3,,5" gives "1–3, 5".
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.join(QStringLiteral(", "));
}

QString describeWay(const split::Way& way) {
    using Kind = split::Way::Kind;
    switch (way.kind) {
        case Kind::EachPage:
            return {};
        case Kind::Ranges:
            return QStringLiteral("ページ範囲: ") + describeRanges(way.ranges);
        case Kind::EveryN:
            return QStringLiteral("%1 ページごと").arg(way.every);
        case Kind::Bookmarks:
            return way.level <= 1 ? QStringLiteral("しおりごと")
                                  : QStringLiteral("しおりごと（%1 階層目まで）").arg(way.level);
        case Kind::MaxSize:
            return QStringLiteral("%1 MB ごと").arg(megabytesText(way.megabytes));
        case Kind::BlankPages:
            return QStringLiteral("白紙のページで区切る");
    }
    return {};
}

QString droppedWayNote(const split::Way& way) {
    // Past this test the kind is Ranges or is taken to be Bookmarks.
    if (way.fitsAnyFile())
        return {};
    if (way.kind == split::Way::Kind::Ranges)
        return QStringLiteral("ページ範囲は前のファイル用のため、1 ページずつに戻しました");
    return QStringLiteral("しおりの階層は前のファイル用のため、1 ページずつに戻しました");
}

QString blankSearchProgress(int done, int pages) {
    return QStringLiteral("白紙のページを探しています（%1 / %2 ページ）").arg(done).arg(pages);
}
