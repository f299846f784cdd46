#pragma once

// Drives the real editor windows by objectName. File dialogs and message boxes answer at
// once: a dialog returns the next queued file name (empty = cancelled), a message is recorded,
// a question is recorded and answered by the next queued choice.

#include "editor/about.h"
#include "editor/editor_app.h"
#include "editor/info.h"
#include "editor/main_window.h"
#include "editor/model/editor_settings.h"
#include "editor/rich_edit.h"
#include "editor/up_down.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>

#include <deque>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace orvant::testing {

using namespace Qt::StringLiterals;

struct RecordedMessage {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

struct RecordedQuestion {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QStringList buttons;
};

// The editor's settings (recent bases, window place, toolbar) go to the tests' own folder,
// never the user's: QStandardPaths' test folder under a home of this test process alone, so
// suites running side by side never see each other's settings.
inline const bool editorSettingsInTestMode = [] {
    std::string home = (std::filesystem::temp_directory_path() / "orvant-editor-XXXXXX").string();
    if (!::mkdtemp(home.data()))
        std::abort();
    ::setenv("HOME", home.c_str(), 1);
    static const struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{home};
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

class EditorFixture {
public:
    EditorFixture() {
        prompts.runFileDialog = [this](QFileDialog &dialog) {
            dialogs.push_back(&dialog);
            if (fileNames.empty())
                return QString();
            const QString name = fileNames.front();
            fileNames.pop_front();
            return name;
        };
        prompts.showMessage = [this](QWidget *, QMessageBox::Icon icon, const QString &caption,
                                     const QString &text) {
            messages.push_back({icon, caption, text});
        };
        prompts.ask = [this](QWidget *, QMessageBox::Icon icon, const QString &caption,
                             const QString &text, const QStringList &buttons) {
            questions.push_back({icon, caption, text, buttons});
            if (!choices.empty()) {
                const int choice = choices.front();
                choices.pop_front();
                return choice;
            }
            // Unless told otherwise, the answer that keeps the steps as they always were:
            // changes are dropped unsaved, a question is deleted, a base is saved as it is.
            if (buttons.contains(u"Отмена"_s) && buttons.contains(u"Нет"_s))
                return int(buttons.indexOf(u"Нет"_s));
            return 0;
        };
        app.setPrompts(prompts);
    }

    void start(const QString &fileName = QString()) {
        app.start(fileName);
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }

    editor::TfrmMain *main() const { return app.frmMain(); }
    editor::TfrmInfo *info() const { return app.frmInfo(); }
    orvant::BaseDocument &doc() { return app.document(); }

    template <typename T = QWidget> T *widget(const char *name) const {
        T *result = main()->findChild<T *>(QString::fromLatin1(name));
        if (!result)
            qFatal("no widget %s", name);
        return result;
    }
    template <typename T = QWidget> T *infoWidget(const char *name) const {
        T *result = info()->findChild<T *>(QString::fromLatin1(name));
        if (!result)
            qFatal("no dialog widget %s", name);
        return result;
    }
    QAction *action(const char *name) const { return widget<QAction>(name); }

    // The two lists are views of the base editor's list models.
    QListView *quests() const { return widget<QListView>("lbQuests"); }
    QListView *answers() const { return widget<QListView>("lbAnswers"); }
    static int count(const QListView *list) { return list->model()->rowCount(); }
    static QModelIndex entry(const QListView *list, int row) {
        return list->model()->index(row, 0);
    }
    editor::RichEdit *questEdit() const { return widget<editor::RichEdit>("richQuestEdit"); }
    editor::RichEdit *answerEdit() const { return widget<editor::RichEdit>("richAnswerEdit"); }
    QLineEdit *helpSection() const { return widget<QLineEdit>("editWrongAnswerHelpSection"); }
    QLineEdit *helpDescription() const {
        return widget<QLineEdit>("editWrongAnswerHelpDescription");
    }

    void click(const char *button) const {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
    }
    void newBase() const { action("mnuCreateNewBase")->trigger(); }

    void addQuestion(const QString &text) const {
        questEdit()->setPlainText(text);
        click("btnAddQuest");
    }
    void addAnswer(const QString &text, const QString &section = QString(),
                   const QString &description = QString()) const {
        answerEdit()->setPlainText(text);
        helpSection()->setText(section);
        helpDescription()->setText(description);
        click("btnAddAnswer");
    }
    // A click of the user on an entry, as the mouse gives it.
    static void clickEntry(QListView *list, int row) {
        const QRect rect = list->visualRect(entry(list, row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void selectQuestion(int row) const { clickEntry(quests(), row); }
    void selectAnswer(int row) const { clickEntry(answers(), row); }
    // The user toggles the tick of an entry: the click on the box selects it too.
    void toggleTick(int row) const {
        const QRect rect = answers()->visualRect(entry(answers(), row));
        // The check box sits at the entry's left edge.
        const QPoint box(rect.left() +
                             answers()->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 3,
                         rect.center().y());
        QTest::mouseClick(answers()->viewport(), Qt::LeftButton, {}, box);
    }

    // The user ticks an entry of the answer list (as the box of the entry gives it).
    void setTick(int row, Qt::CheckState state = Qt::Checked) const {
        answers()->model()->setData(entry(answers(), row), state, Qt::CheckStateRole);
    }
    Qt::CheckState tickOf(int row) const {
        return entry(answers(), row).data(Qt::CheckStateRole).value<Qt::CheckState>();
    }

    QStringList entries(const QListView *list) const {
        QStringList result;
        for (int row = 0; row < count(list); ++row)
            result << entry(list, row).data().toString();
        return result;
    }
    QList<int> ticked() const {
        QList<int> result;
        for (int row = 0; row < count(answers()); ++row)
            if (tickOf(row) == Qt::Checked)
                result << row;
        return result;
    }
    QStringList baseQuestions() {
        QStringList result;
        for (const orvant::TDataBase &quest : doc().Base)
            result << quest.Quest.plainText();
        return result;
    }

    // Each fixture starts without settings from an earlier one.
    bool settingsCleared = QFile::remove(editor::EditorSettings::fileName()) || true;
    // Declared before app so that the prompts never outlive what they record into.
    std::deque<QString> fileNames;
    std::vector<QFileDialog *> dialogs;
    std::vector<RecordedMessage> messages;
    std::vector<RecordedQuestion> questions;
    // The index of the button each next question is answered with.
    std::deque<int> choices;
    // What the windows are given; a test may answer more of it and set it again.
    orvant::Prompts prompts;
    editor::EditorApp app;
};

} // namespace orvant::testing
