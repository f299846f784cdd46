// What the editor writes reaches the test program: a picture inserted from a file into a
// question shows in the test program's question pane.

#include "tests/support/journal_isolation.h"

#include "editor/about.h"
#include "editor/editor_app.h"
#include "editor/format_tools.h"
#include "editor/info.h"
#include "editor/main_window.h"
#include "editor/model/editor_settings.h"
#include "editor/rich_edit.h"
#include "editor/up_down.h"
#include "rtf/rtf_document.h"
#include "tester/tester_app.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace orvant::tester;

namespace {

// Finds a window by its name and by a child it must contain, which passes over a window of the
// same name without that child. Gives null when none fits, so callers check before use.
QWidget *topLevel(const QString &name, const char *child) {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == name && window->findChild<QWidget *>(QLatin1String(child)))
            return window;
    return nullptr;
}

// Goes through the fragments of each block. A fragment is a run of characters in one format, so
// the result has one entry for each image run, in document order.
QList<QTextImageFormat> picturesOf(const QTextDocument &document) {
    QList<QTextImageFormat> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                result << it.fragment().charFormat().toImageFormat();
    return result;
}

} // namespace

class TestEditorToTester : public QObject {
    Q_OBJECT

private slots:
    // Moves the standard settings and data folders to test locations, so neither program touches
    // the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void pictureShownInTheTestProgram();
};

// The editor lives in an inner scope and is gone before the test program starts, so the saved file
// is what carries the picture across.
void TestEditorToTester::pictureShownInTheTestProgram() {
    QTemporaryDir dir;
    const QString base = dir.filePath(u"picture.otb"_s);
    const QString file = dir.filePath(u"picture.png"_s);
    {
        // Unequal sides, 64 by 48, so that swapped dimensions would show in the last check.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file, "PNG"));
    }
    {
        editor::EditorApp app;
        orvant::Prompts prompts;
        // The prompts answer without a user: a file dialog gives the base's path, a message goes
        // to the log, and a question gets its first button.
        prompts.runFileDialog = [&base](QFileDialog &) { return base; };
        prompts.showMessage = [](QWidget *, QMessageBox::Icon, const QString &,
                                 const QString &text) { qWarning("%s", qPrintable(text)); };
        prompts.ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                         const QStringList &) { return 0; };
        app.setPrompts(prompts);
        app.start();
        editor::TfrmMain *main = app.frmMain();
        main->mnuCreateNewBaseClick();
        auto *quest = main->findChild<editor::RichEdit *>(u"richQuestEdit"_s);
        auto *answer = main->findChild<editor::RichEdit *>(u"richAnswerEdit"_s);
        quest->setFocus();
        quest->setPlainText(u"Что на рисунке? "_s);
        // setPlainText leaves the cursor at the start; without this move the picture would go in
        // before the words and the startsWith check below would fail.
        quest->moveCursor(QTextCursor::End);
        QVERIFY(main->formatTools()->insertPictureFile(file));
        main->btnAddQuestClick();
        for (const QString &text : {u"квадрат"_s, u"круг"_s}) {
            answer->setPlainText(text);
            main->btnAddAnswerClick();
        }
        // Accepts the header, which the editor would otherwise warn about when saving.
        app.frmInfo()->btnOkClick();
        main->mnuSaveBaseClick();
        QVERIFY(QFile::exists(base));
    }
    TesterApp tester;
    tester.show();
    tester.openBase(base);
    QWidget *main = topLevel(u"frmMain"_s, "btnStart");
    QVERIFY(main);
    main->findChild<QPushButton *>(u"btnStart"_s)->click();
    // Looked up after the click on btnStart, which brings this window up. No name is typed; btnOk
    // is pressed with the field as it stands.
    QWidget *name = topLevel(u"frmInputName"_s, "btnOk");
    QVERIFY(name);
    name->findChild<QPushButton *>(u"btnOk"_s)->click();
    auto *pane = main->findChild<QTextEdit *>(u"richQuest"_s);
    QVERIFY(pane);
    QVERIFY2(pane->toPlainText().startsWith(u"Что на рисунке?"_s), qPrintable(pane->toPlainText()));
    const QList<QTextImageFormat> shown = picturesOf(*pane->document());
    QCOMPARE(shown.size(), 1);
    // An image format is merely a reference by name. Loading the image under that name and
    // measuring it shows that the pixels came through as well.
    QCOMPARE(rtf::resourceImage(*pane->document(), shown[0].name()).size(), QSize(64, 48));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestEditorToTester)
#include "tst_editor_to_tester.moc"
