/*
 * Lets the user type a range of pages and turn them in steps of 90°, beside a picture of the first
 * page chosen. What can be entered depends on what the preview store knows of the file. refresh()
 * reads that, sets pageCount_ and readable_, and calls readPages(), which parses the field into
 * range_ and calls showPicture(). The whole chain runs again when the store reports news of this
 * file; typing enters it at readPages(), a turn at showPicture(). choice() builds the answer from
 * the state these steps leave behind.
 */
#include "app/page_dialog.h"

#include "app/preview_store.h"
#include "paths/paths.h"
#include "preview/protocol.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

namespace {

// The picture's place: as large as the helper draws a page, either way up.
constexpr int kPictureBox = preview::kPictureHeight + 10;

QLabel* newLabel(const char* objectName) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    // Left to itself, QLabel guesses the format, and a message that looks like HTML would be shown
    // as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* newButton(const QString& text, const QString& name, const char* objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    // The spoken name is given apart from the text, which also carries the shortcut letter in
    // brackets.
    button->setAccessibleName(name);
    button->setAutoDefault(false);  // Enter in the field presses OK, not a turn
    return button;
}

}  // namespace

PageDialog::PageDialog(const QString& file, const pdf::PageChoice& current,
                       PreviewStore& previews, QWidget* parent)
    : QDialog(parent),
      file_(file),
      previews_(previews),
      turn_(current.turn),
      previousCount_(current.pageCount) {
    setObjectName(QStringLiteral("page_dialog"));
    setWindowTitle(paths::fileName(file));
    setWindowModality(Qt::WindowModal);

    count_ = newLabel("page_count");
    count_->setWordWrap(true);

    auto* caption = new QLabel(QStringLiteral("ページ(&P):"));
    field_ = new QLineEdit(pdf::pageRangeText(current.pages));
    field_->setObjectName(QStringLiteral("page_range"));
    field_->setPlaceholderText(QStringLiteral("例: 1-3, 5, 8-"));
    field_->setAccessibleName(QStringLiteral("ページ"));
    field_->setInputMethodHints(Qt::ImhPreferNumbers);
    // Makes the caption's shortcut, Alt+P, move the focus to the field.
    caption->setBuddy(field_);
    problem_ = newLabel("page_range_problem");
    problem_->setWordWrap(true);
    // One line stays reserved while there is no problem, so that the widgets below do not jump
    // when the first one appears.
    problem_->setMinimumHeight(problem_->fontMetrics().lineSpacing());

    turnLeft_ = newButton(QStringLiteral("左に 90° 回転(&L)"), QStringLiteral("左に 90° 回転"),
                          "turn_left");
    turnRight_ = newButton(QStringLiteral("右に 90° 回転(&R)"), QStringLiteral("右に 90° 回転"),
                           "turn_right");
    angle_ = newLabel("turn_angle");
    angle_->setAlignment(Qt::AlignCenter);

    picture_ = newLabel("page_picture");
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFixedSize(kPictureBox, kPictureBox);
    picture_->setWordWrap(true);
    caption_ = newLabel("page_picture_caption");
    caption_->setAlignment(Qt::AlignCenter);
    notice_ = newLabel("page_picture_notice");
    notice_->setWordWrap(true);
    notice_->hide();

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons_->setObjectName(QStringLiteral("page_dialog_buttons"));

    // Everything there is to choose sits in one widget, so that refresh() can hide it with a
    // single call. The widgets made without a parent get one when their layout is installed, and
    // are deleted with it.
    choosing_ = new QWidget;
    auto* choosing = new QVBoxLayout(choosing_);
    choosing->setContentsMargins(0, 0, 0, 0);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(caption);
    fieldRow->addWidget(field_, 1);
    choosing->addLayout(fieldRow);
    choosing->addWidget(problem_);
    auto* turnRow = new QHBoxLayout;
    turnRow->addWidget(turnLeft_);
    turnRow->addWidget(angle_, 1);
    turnRow->addWidget(turnRight_);
    choosing->addLayout(turnRow);
    choosing->addWidget(picture_, 0, Qt::AlignHCenter);
    choosing->addWidget(caption_);
    choosing->addWidget(notice_);

    auto* stack = new QVBoxLayout(this);
    stack->addWidget(count_);
    stack->addWidget(choosing_);
    stack->addStretch(1);
    stack->addWidget(buttons_);
    setMinimumWidth(2 * kPictureBox);

    connect(field_, &QLineEdit::textChanged, this, &PageDialog::readPages);
    connect(turnLeft_, &QPushButton::clicked, this, [this] { turnBy(-90); });
    connect(turnRight_, &QPushButton::clicked, this, [this] { turnBy(90); });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The store outlives the dialog; naming this dialog as the receiver ends the connection when
    // the dialog is destroyed. The store reports on other files too, hence the comparison.
    connect(&previews_, &PreviewStore::updated, this, [this](const QString& path) {
        if (path == file_)
            refresh();
    });
    // Turns nothing, but fills the angle label and brings the turn passed in into 0 to 359.
    turnBy(0);
    refresh();
    field_->setFocus();
}

pdf::PageChoice PageDialog::choice() const {
    // With no page count, as for a file that needs a password, the answer has no pages and a count
    // of 0, and only the turn says anything.
    return pdf::makeChoice(pageCount_ ? range_.pages : std::vector<int>(), turn_,
                             pageCount_.value_or(0));
}

void PageDialog::refresh() {
    const std::optional<pdf::Probe> probe = previews_.look(file_).probe;
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    // Both start from nothing known, and each branch below sets only what it has learned. A file
    // still being read, or one that failed, thus leaves the turn buttons and OK disabled.
    pageCount_.reset();
    readable_ = false;
    if (!probe) {
        count_->setText(QStringLiteral("ページ数を読み込んでいます…"));
    } else if (probe->failure) {
        count_->setText(probe->problem);
    } else if (probe->needsPassword) {
        // Turning needs no page count, so OK and the turn buttons work here while the field stays
        // disabled.
        readable_ = true;
        count_->setText(QStringLiteral(
            "パスワードで保護されているため、ページ数を読み取れません。ページの指定は"
            "できませんが、すべてのページを回転できます。"));
    } else {
        readable_ = true;
        pageCount_ = probe->pageCount;
        QString count = QStringLiteral("全 %1 ページ").arg(probe->pageCount);
        // A previous count of 0 means there is none to compare with. If the range was chosen at 10
        // pages and the file now has 12, the text names both.
        if (previousCount_ > 0 && previousCount_ != probe->pageCount)
            count +=
                QStringLiteral("（ページを指定したときは全 %1 ページでした）").arg(previousCount_);
        count_->setText(count);
    }
    // A file a run cannot read offers nothing to choose.
    choosing_->setVisible(!probe || !probe->failure);
    field_->setEnabled(pageCount_.has_value());
    turnLeft_->setEnabled(readable_);
    turnRight_->setEnabled(readable_);
    // Has to come before readPages(), which switches OK off again for a faulty range. Without a
    // page count readPages() leaves OK as it is set here.
    ok->setEnabled(readable_);
    readPages();
}

void PageDialog::readPages() {
    QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
    // A range can't be checked without a page count. The old result is dropped, but the typed text
    // stays in the field and is parsed once refresh() has a count.
    if (!pageCount_) {
        range_ = {};
        problem_->clear();
        field_->setAccessibleDescription(QString());
        showPicture();
        return;
    }
    range_ = pdf::parsePageRange(field_->text(), *pageCount_);
    problem_->setText(range_.problem);
    // A screen reader hears why, as the screen shows it under the field.
    field_->setAccessibleDescription(range_.problem);
    ok->setEnabled(range_.problem.isEmpty());
    showPicture();
}

void PageDialog::turnBy(int degrees) {
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // one: from 0, a left turn gives -90 and then 270. From 270, a right turn gives 360 and then
    // 0.
    turn_ = ((turn_ + degrees) % 360 + 360) % 360;
    const QString turn = pdf::describeTurn(turn_);
    angle_->setText(QStringLiteral("回転: ") + (turn.isEmpty() ? QStringLiteral("なし") : turn));
    showPicture();
}

void PageDialog::showPicture() {
    // The picture's place is kept while the file is read and while the field is being
    // corrected; a file that needs a password, and a file without pages, have none.
    const bool place = pageCount_ ? *pageCount_ > 0 : !readable_;
    picture_->setVisible(place);
    caption_->setVisible(place);
    // Only a finished picture sets the notice and description again, so those of an earlier
    // picture don't linger beside a waiting message.
    notice_->clear();
    notice_->hide();
    picture_->setAccessibleDescription(QString());
    if (!pageCount_ || *pageCount_ == 0 || !range_.problem.isEmpty()) {
        picture_->clear();
        picture_->setAccessibleName(QString());
        caption_->clear();
        return;
    }
    // A range that lists no pages shows the file's first page. Pages are counted from 0 here and
    // from 1 in the caption, so 4 is captioned as page 5.
    const int first = range_.pages.empty() ? 0 : range_.pages.front();
    const PreviewStore::Look look = previews_.look(file_, first);
    const QString caption = QStringLiteral("プレビュー: %1 ページ目").arg(first + 1);
    caption_->setText(caption);
    const QString turn = pdf::describeTurn(turn_);
    picture_->setAccessibleName(turn.isEmpty() ? caption : caption + QStringLiteral("、") + turn);
    switch (look.picture) {
        case PreviewStore::Picture::Ready: {
            // The store's picture is upright whatever the turn, and is rotated here; a turn
            // therefore asks for the same page again. Positive degrees go clockwise, matching the
            // right button.
            QImage image = look.image.transformed(QTransform().rotate(turn_));
            // Checked after the rotation, which swaps width and height on a quarter turn. Pictures
            // are only ever shrunk, and a smaller one keeps its size.
            if (image.width() > kPictureBox || image.height() > kPictureBox)
                image = image.scaled(kPictureBox, kPictureBox, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
            picture_->setPixmap(QPixmap::fromImage(image));
            notice_->setText(look.notice);
            notice_->setVisible(!look.notice.isEmpty());
            picture_->setAccessibleDescription(look.notice);
            break;
        }
        case PreviewStore::Picture::Pending:
            picture_->setText(QStringLiteral("プレビューを作成しています…"));
            break;
        case PreviewStore::Picture::Failed:
        case PreviewStore::Picture::NotDrawn:
            picture_->setText(PreviewStore::cannotShow());
            break;
    }
}
