/*
 * Turns a pdf::Error or a list of pdf::Notice into the finished Japanese text the user reads.
 * describeFailure picks one sentence by failure kind, puts the path into it, then appends what the
 * error says about saved files and the underlying detail. describeNotices builds one paragraph per
 * notice, in the order given, and joins them with blank lines. Both lean on small list helpers
 * that shorten long lists. Nothing is kept between calls, so the result depends only on the
 * argument and on the paths helpers.
 */
#include "pdf/messages.h"

#include "paths/paths.h"
#include "pdf/error.h"

namespace {
// Declared ahead because describeFailure, which comes before the definition, needs it too. Both
// unnamed namespace blocks are the same one, so this names the function defined below.
QString fileList(const QStringList& files);
}  // namespace

// Every sentence in the second switch holds one %1, filled once after the switch. The later parts
// are appended in a fixed order: files saved anew, files left as they were, the note on existing
// files, and last the raw detail.
QString describeFailure(const pdf::Error& error) {
    // A copy rather than a reference, since folder failures replace it below.
    QString file = error.path();
    QString text;
    // For these three failures the error carries the path of the output file, while the sentence
    // is about its folder, so the path is cut down first. All other failures show the path as the
    // error holds it.
    switch (error.failure()) {
        case pdf::Failure::FolderMissing:
        case pdf::Failure::NotAFolder:
        case pdf::Failure::FolderNotWritable:
            file = paths::folderPart(file);
            break;
        default:
            break;
    }
    // There is no default, so a compiler that checks enum switches can point out a Failure added
    // without a sentence. Such a value would leave the text empty, and only the appended parts
    // would be shown.
    switch (error.failure()) {
        case pdf::Failure::NotPdf:
            text = QStringLiteral("「%1」はPDFファイルではありません。");
            break;
        case pdf::Failure::Damaged:
            text = QStringLiteral("「%1」は壊れているため読み込めません。");
            break;
        case pdf::Failure::NoPages:
            text = QStringLiteral(
                "「%1」は壊れているため読み込めません。ページの一覧に、ページとして読めるものが"
                "ひとつもありません。");
            break;
        case pdf::Failure::NeedsPassword:
            text = QStringLiteral("「%1」はパスワードで保護されているため開けません。");
            break;
        case pdf::Failure::PasswordCancelled:
            text = QStringLiteral("パスワードが入力されなかったため「%1」を開けませんでした。");
            break;
        case pdf::Failure::Unsupported:
            text = QStringLiteral(
                "「%1」は対応していない形式（暗号化の方式など）で作られているため開けません。");
            break;
        case pdf::Failure::InputMissing:
            text = QStringLiteral("「%1」が見つかりません。移動または削除された可能性があります。");
            break;
        case pdf::Failure::InputNoAccess:
            text = QStringLiteral("「%1」を読み取る権限がありません。");
            break;
        case pdf::Failure::PageCountChanged:
            text = QStringLiteral(
                "「%1」は、ページを指定したあとでページ数が変わっています。ページを指定し直して"
                "から、もう一度実行してください。");
            break;
        case pdf::Failure::InputUnreadable:
            text = QStringLiteral("「%1」を読み込めません。");
            break;
        case pdf::Failure::ChangedWhileRead:
            text = QStringLiteral(
                "「%1」は読み込み中に変更されました。ファイルの保存やコピーが終わってから、"
                "もう一度実行してください。");
            break;
        case pdf::Failure::FolderMissing:
            text = QStringLiteral("保存先のフォルダー「%1」が見つかりません。");
            break;
        case pdf::Failure::NotAFolder:
            text = QStringLiteral("保存先「%1」はフォルダーではありません。");
            break;
        case pdf::Failure::FolderNotWritable:
            text = QStringLiteral("保存先のフォルダー「%1」にファイルを書き込めません。");
            break;
        case pdf::Failure::TargetIsFolder:
            text = QStringLiteral(
                "「%1」と同じ名前のフォルダーがあるため、ファイルを保存できません。");
            break;
        case pdf::Failure::FileInUse:
            text = QStringLiteral(
                "「%1」は他のプログラムが使用中です。そのプログラムでファイルを閉じてから、"
                "もう一度実行してください。");
            break;
        case pdf::Failure::ReadOnlyFile:
            text = QStringLiteral("「%1」は読み取り専用のため上書きできません。");
            break;
        case pdf::Failure::NameTooLong:
            // The marker is spread over two adjacent literals. They are joined at compile time,
            // before arg sees the text, so it still reads %1.
            text = QStringLiteral(
                "「%"
                "1」はパスが長すぎるため扱えません。フォルダーやファイルの名前を短くしてください"
                "。");
            break;
        case pdf::Failure::TooManyOpenFiles:
            text = QStringLiteral("同時に開けるファイルの数が上限に達したため「%1」を開けません。");
            break;
        case pdf::Failure::FileTooLarge:
            text = QStringLiteral("「%1」はファイルの大きさの上限を超えるため保存できません。");
            break;
        case pdf::Failure::DiskFull:
            text = QStringLiteral("ディスクの空き容量が足りないため「%1」を保存できません。");
            break;
        case pdf::Failure::WriteFailed:
            text = QStringLiteral("「%1」を保存できません。");
            break;
        case pdf::Failure::WouldReplaceInput:
            text = QStringLiteral(
                "「%1」は入力ファイルの一つと同じファイルのため、上書きせずに中止しました。");
            break;
        // The sentence itself gives no reason; that reaches the user through the error's detail,
        // appended at the end.
        case pdf::Failure::CannotCut:
            text = QStringLiteral("「%1」は選んだ方法では分割できません。");
            break;
        case pdf::Failure::WrittenFileBroken:
            text = QStringLiteral(
                "「%1」は書き込んだ内容を読み直して確かめたところ正しく読めなかったため、"
                "保存しませんでした。");
            break;
    }
    // The path goes in before anything else is appended. Later parts can hold file names or system
    // words with percent signs, and these must not be taken for markers.
    text = text.arg(file);
    // What the folder holds now, where the run had begun to put its files in place.
    if (error.savedAnew() >= 0)
        text += QStringLiteral("\n新しく保存できたのは %1 ページ分のファイルです。")
                    .arg(error.savedAnew());
    // Independent of the count above: either line can appear without the other.
    if (!error.stillEarlier().isEmpty())
        text += QStringLiteral("\n次のファイルは以前の内容のままです: ") +
                fileList(error.stillEarlier());
    // Chosen by the failure kind alone, whatever the two parts above said.
    if (error.failure() == pdf::Failure::DiskFull ||
        error.failure() == pdf::Failure::FileTooLarge ||
        error.failure() == pdf::Failure::WriteFailed ||
        error.failure() == pdf::Failure::WrittenFileBroken)
        text += QStringLiteral("\n同じ名前の既存のファイルがあれば、それは変更されていません。");
    // Set apart by a blank line and appended as it stands, because these are the library's or
    // system's own words, not a translated sentence.
    if (!error.detail().isEmpty())
        text += QStringLiteral("\n\n詳細: ") + error.detail();
    return text;
}

namespace {

// The first few of the library's own words, one per line, under "詳細".
QString detailLines(const QStringList& details) {
    // With five details the result is three lines and then an ellipsis; with exactly three there
    // is no ellipsis.
    constexpr int kShown = 3;
    // An empty result lets callers append it without checking. Otherwise the text starts with its
    // own line break, so callers add none.
    if (details.isEmpty())
        return {};
    QString text = QStringLiteral("\n詳細:");
    // mid stops at the end of a shorter list, so no length check is needed.
    for (const QString& line : details.mid(0, kShown))
        text += QStringLiteral("\n  ") + line;
    if (details.size() > kShown)
        text += QStringLiteral("\n  …");
    return text;
}

// Shows names without their folders, so two files of the same name in different folders look
// alike. Twelve files give ten names followed by "ほか 2 件".
QString fileList(const QStringList& files) {
    constexpr int kShown = 10;
    QStringList names;
    for (const QString& file : files.mid(0, kShown))
        names.append(paths::fileName(file));
    QString text = names.join(QStringLiteral("、"));
    // arg binds to the literal before the +=, so only the remainder is filled in and the names
    // already in the text stay untouched.
    if (files.size() > kShown)
        text += QStringLiteral(" ほか %1 件").arg(files.size() - kShown);
    return text;
}

// Page numbers or positions: "2、5、9", the first few of a long list.
QString numberList(const QStringList& numbers) {
    // The entries are already text and are shown unchanged: 23 numbers give the first ten and "ほか
    // 13 件".
    constexpr int kShown = 10;
    QString text = numbers.mid(0, kShown).join(QStringLiteral("、"));
    if (numbers.size() > kShown)
        text += QStringLiteral(" ほか %1 件").arg(numbers.size() - kShown);
    return text;
}

}  // namespace

// An empty list joins to an empty string, which is how a caller can tell that there is nothing to
// show.
QString describeNotices(const pdf::Notices& notices) {
    QStringList paragraphs;
    for (const pdf::Notice& notice : notices) {
        QString text;
        // As above, no default: a kind without a case would add an empty paragraph and so a gap in
        // the text. What count and details mean differs by kind, so each case reads them its own
        // way.
        switch (notice.kind) {
            case pdf::Notice::Kind::Repaired:
                text =
                    QStringLiteral(
                        "「%1」の一部に不具合があったため、修復して読み込みました（警告 %2 件）。"
                        "多くの場合そのまま使えますが、ページの内容が元のファイルと異なる場合が"
                        "あります。")
                        .arg(notice.file)
                        .arg(notice.count);
                // Where no outputs are known the line is left out. The details come after it,
                // since they can run over several lines.
                if (!notice.outputs.isEmpty())
                    text +=
                        QStringLiteral("\n該当するページのファイル: ") + fileList(notice.outputs);
                text += detailLines(notice.details);
                break;
            case pdf::Notice::Kind::BookmarksLeftOut:
                text = QStringLiteral(
                           "「%1」のしおりのうち %2 "
                           "件は、階層が深すぎるか数が多すぎるため含めていません。")
                           .arg(notice.file)
                           .arg(notice.count);
                break;
            case pdf::Notice::Kind::StructureDropped:
                text = QStringLiteral(
                           "「%1」の文書構造（タグ）は読み取れなかったため含めていません。"
                           "ページの表示には影響ありません。")
                           .arg(notice.file) +
                       detailLines(notice.details);
                break;
            case pdf::Notice::Kind::NotPagesLeftOut:
                // The count is the full number while the position list is shortened: 12 entries
                // show as 12 with ten positions and "ほか 2 件".
                text = QStringLiteral(
                           "「%1」のページの一覧にある %2 件の項目（%3 番目）はページではないため"
                           "除きました。ほかのページは元の番号のままです。")
                           .arg(notice.file)
                           .arg(notice.count)
                           .arg(numberList(notice.details));
                break;
            case pdf::Notice::Kind::ContentUndecodable:
                // The page numbers come from details; count is not shown here.
                text =
                    QStringLiteral(
                        "「%1」の %2 ページ目の内容は、圧縮が壊れているか読み取れない形式のため、"
                        "元のまま写しました。そのページは表示ソフトによっては正しく表示されません"
                        "。")
                        .arg(notice.file)
                        .arg(numberList(notice.details));
                break;
            case pdf::Notice::Kind::SignaturesNotCarried:
                text = QStringLiteral(
                           "「%1」の電子署名は新しいファイルには引き継がれません。署名の見た目は"
                           "ページにそのまま残りますが、署名としては含めていません。元のファイルは"
                           "署名されたままです。")
                           .arg(notice.file);
                break;
            case pdf::Notice::Kind::ConformanceDropped:
                // The first detail is the claim being dropped. "PDF/A-2b" takes the sentence that
                // also mentions the output intent, "PDF/UA-1" the shorter one. value(0) gives an
                // empty string for an empty list instead of failing. Markers are filled by number,
                // not position, and every %2 in the sentence is replaced.
                text = (notice.details.value(0).startsWith(u"PDF/A"_qs)
                            ? QStringLiteral("結合したファイルは %2 ではありません。「%1」が %2 の"
                                             "ファイルではないか、色の条件（出力インテント）が"
                                             "異なるため、%2 の表示を外しました。")
                            : QStringLiteral("結合したファイルは %2 ではありません。「%1」が %2 の"
                                             "ファイルではないため、%2 の表示を外しました。"))
                           .arg(notice.file, notice.details.value(0));
                break;
            case pdf::Notice::Kind::WidgetsNotFields:
                text =
                    QStringLiteral(
                        "「%1」のフォームの入力欄のうち %2 個は、フォームの構造が壊れているため、"
                        "入力できる欄ではなく、見た目だけを写しました。")
                        .arg(notice.file)
                        .arg(notice.count);
                break;
            case pdf::Notice::Kind::LinksCut:
                text = QStringLiteral(
                           "「%1」のリンクとしおりのうち %2 件は、結合に含めなかったページを指して"
                           "いたため、リンク先を外しました。")
                           .arg(notice.file)
                           .arg(notice.count);
                break;
            case pdf::Notice::Kind::PagesRecovered: {
                // The first detail is the page count the tree claims, possibly empty; the second
                // is how many pages the tree led to.
                const QString claimed = notice.details.value(0);
                text = QStringLiteral(
                           "「%1」のページの一覧が壊れていたため、ファイルの中にあるページを探して"
                           "読み込みました（一覧からたどれたのは %2 ページ、見つかったのは全部で "
                           "%3 ページ）。ページの順番が元の文書と異なる場合があります。")
                           .arg(notice.file, notice.details.value(1))
                           .arg(notice.count);
                // Added only when the tree claims more than was found. With details "10" and "3"
                // and a count of 8, the text says 3 reached and 8 found, then adds that the tree
                // claims 10. A claim that is not a number converts to 0 and adds nothing.
                if (!claimed.isEmpty() && claimed.toLongLong() > notice.count)
                    text += QStringLiteral(
                                "一覧では %1 ページとされていますが、残りのページは"
                                "見つかりませんでした。")
                                .arg(claimed);
                break;
            }
            case pdf::Notice::Kind::PagesMissing:
                // Here the first detail is the claimed number and count the pages found: "12" and
                // 9 read as 12 claimed, 9 read.
                text = QStringLiteral(
                           "「%1」はページの一覧では %2 ページとされていますが、読み込めたのは "
                           "%3 ページです。残りのページは失われている可能性があります。")
                           .arg(notice.file, notice.details.value(0))
                           .arg(notice.count);
                break;
            case pdf::Notice::Kind::LinksToOtherFiles:
                text =
                    QStringLiteral(
                        "「%1」のリンクのうち %2 件は、別のファイルに分けたページを指していたため、"
                        "リンク先を外しました。")
                        .arg(notice.file)
                        .arg(notice.count);
                break;
            case pdf::Notice::Kind::BookmarksOdd:
                // The titles are joined without a further cut, as details holds just the first
                // few, so count can be larger than the number of titles shown.
                text =
                    QStringLiteral(
                        "「%1」のしおりのうち %2 件は、ページを指していないか、前のしおりより前の"
                        "ページを指しているため、区切りには使わずにページの順に分割しました（%3）"
                        "。")
                        .arg(notice.file)
                        .arg(notice.count)
                        .arg(notice.details.join(QStringLiteral("、")));
                break;
            case pdf::Notice::Kind::PagesOverSize:
                // The list carries its own remainder when long, so count is not needed in the
                // sentence.
                text = QStringLiteral(
                           "「%1」の %2 ページ目は、1 ページだけで指定のサイズを超えるため、"
                           "そのページだけのファイルにしました。")
                           .arg(notice.file, numberList(notice.details));
                break;
            case pdf::Notice::Kind::Protected:
                text = QStringLiteral(
                           "結合したファイルは「%1」と同じパスワードと権限で保護されています。")
                           .arg(notice.file);
                break;
        }
        paragraphs.append(text);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
