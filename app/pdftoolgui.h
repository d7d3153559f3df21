#pragma once

#include "app/boundtext.h"
#include "app/dialogs.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class FileLabel;
class MergeList;
class PreviewStore;
class PreviewTip;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
struct RunSequence;
namespace pdf {
struct Probe;
}

// The program's one window: a merge tab and a split tab, and all of the program's state.
// Each button calls one handler; a handler that fails is reported to the user and the
// window goes on working.
//
// Where the members are defined:
//   construction, the failure guard, the buttons, addRunControls  app/pdftoolgui.cpp
//   runWithProgress, the run sequence both tabs share              app/run_sequence.cpp
//   create_merge_tab, the merge handlers, appendMergeFiles         merge/merge_tab.cpp
//   create_split_tab, the split handlers, chooseSplitFile          split/split_tab.cpp
//   the merge list's previews and marks, the entries' pages         merge/merge_tab.cpp
//   the split file's preview and way                               split/split_tab.cpp
// The previews themselves: app/preview_store.* (what is known of each file), app/preview_tip.*
// (the tooltip), app/preview_client.* (the helper program that draws pages). The page dialog:
// app/page_dialog.*; the split way dialog: app/split_way_dialog.*.
// The tab builders, handlers and fields keep snake_case names; everything else is camelCase.
class PDFToolGUI : public QMainWindow {
    Q_OBJECT

  public:
    explicit PDFToolGUI(std::unique_ptr<UserDialogs> dialogs = std::make_unique<QtDialogs>(),
                        QWidget* parent = nullptr);
    ~PDFToolGUI() override;

    // The clock that dates merged files; the local clock unless a test sets another.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // Tab builders, called once by the constructor.
    void create_merge_tab();
    void create_split_tab();

    // Handlers of the merge tab.
    void add_merge_pdf();
    void move_up();
    void move_down();
    void remove_merge_pdf();
    void select_merge_dir();
    void merge_pdfs();
    // The selected entry's pages and turn, chosen in the page dialog (a double-click on the
    // entry, Enter, or its context menu).
    void choose_merge_pages();

    // Handlers of the split tab.
    void select_split_pdf();
    void select_split_dir();
    void split_pdf();
    // How the file is cut into files, chosen in the split way dialog (a double-click on the
    // file's label, Enter on it, or its context menu).
    void choose_split_way();

    // Previews: the tooltip of a merge-list entry or of the split tab's file, the marks and
    // descriptions of entries whose look is known.
    void show_merge_preview(int row);
    void hide_preview();
    void look_at_merge_entry(int row);
    void mark_merge_entries(const QString& path);
    void show_split_preview();
    void describe_split_file(const QString& path);

  private:
    using Handler = void (PDFToolGUI::*)();
    // A button that runs `handler` inside the failure guard; a failure is reported under
    // `failureHeading`.
    QPushButton* makeButton(const QString& text, const char* objectName, Handler handler,
                            const QString& failureHeading = actionFailed());
    // What both tabs end with, from top to bottom: the button "保存先変更", the label that
    // shows the save folder, and the button that starts the run.
    struct RunControls {
        const char* folderButton;  // the objectNames of the three
        const char* folderLabel;
        const char* runButton;
        Handler chooseFolder;  // what the buttons call
        Handler run;
        BoundText* folder;  // what the label shows
        QString runText;    // the run button's text: "結合"
        QString runFailed;  // the heading of a failed run's error box
    };
    void addRunControls(QVBoxLayout* stack, const RunControls& controls);
    static QString actionFailed() { return QStringLiteral("操作を完了できませんでした。"); }
    // Runs an action so that nothing it throws leaves the event handler: a failure ends the
    // action and is shown in an error box under `heading` (and written to standard error).
    void runGuarded(const QString& heading, const std::function<void()>& action) noexcept;
    void reportFailure(const QString& heading, const QString& cause) noexcept;
    // Runs a tab's run with its progress window, and ends it with the box that tells how it
    // went (app/run_sequence.h); a failure goes on to the button's failure guard.
    void runWithProgress(const RunSequence& sequence);
    // Appends files to the merge list, as "ファイル選択" does with what the dialog returns.
    void appendMergeFiles(const QStringList& files);
    // The entry's description for screen readers: its choice of pages, then the preview's
    // words of its file once they are known.
    void describeMergeEntry(int row);
    // Chooses the file to split, as "ファイル選択" does: a way made for the file before is
    // dropped, one that fits any file kept.
    void chooseSplitFile(const QString& file);
    // Shows the split way after the file's path, dimmer, and says it first to screen readers.
    void showSplitWay();
    // How many files the split writes, as far as the window knows: the page count for a page
    // each, what the split way dialog counted for another way; none when not known.
    std::optional<int> splitFileCount(const pdf::Probe& probe) const;
    // The password typed for the split tab's file, kept from the split way dialog for the run
    // that follows (so that it is not asked twice) and for no longer: wiped after that run
    // and when another file is chosen.
    void keepSplitPassword(const std::optional<QString>& typed);
    void forgetSplitPassword();

    std::unique_ptr<UserDialogs> dialogs_;
    std::function<QDateTime()> clock_ = &QDateTime::currentDateTime;

    QTabWidget* notebook = nullptr;
    QWidget* merge_tab = nullptr;
    QWidget* split_tab = nullptr;
    MergeList* merge_list = nullptr;
    BoundText merge_save_dir;
    BoundText split_pdf_path;
    BoundText split_save_dir;
    FileLabel* split_pdf_label = nullptr;
    split::Way split_way;      // how the split tab's file is cut (a page each unless chosen)
    QString split_way_note;    // why the way chosen before was dropped for this file
    int split_way_files = -1;  // how many files the dialog counted for split_way
    std::optional<BlankPagesFound> split_blank_found;  // the dialog's, for the blank way
    std::optional<QString> split_password;
    PreviewStore* previews = nullptr;
    PreviewTip* preview_tip = nullptr;
};
