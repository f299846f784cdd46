// "Формат" and its toolbar: each action writes the RTF it should (read back with our reader),
// tables, special characters and pictures from files go into the base and come out in the
// test program; the toolbar is hidden at first and remembered.

#include "tests/editor/editor_fixture.h"

#include "base/base_file.h"
#include "editor/format_tools.h"
#include "rtf/rtf_document.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>

namespace orvant::testing {

using namespace orvant::editor;

namespace {

// The first question of the base saved by the editor, read back from the file.
struct ReadBack {
    // saveAndRead fills both members: document is the loaded base, and text is a copy of the last
    // question in it, which is the one the test has just added.
    orvant::BaseDocument document;
    QTextDocument text;
};

// A picture file of the given size and format.
QByteArray pictureBytes(const QSize &size, const char *format) {
    // RGB32 carries no alpha channel, so the same image can be written as PNG, JPEG or BMP.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the image is saved. For 40 by 30 it fills the top left 20 by 15 pixels.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The pictures of a document: their image formats.
QList<QTextImageFormat> picturesOf(const QTextDocument &document) {
    // Walks the blocks in document order, table cells included. Adjacent pictures with an
    // identical format can share one fragment and then count once, so the sizes checked below suit
    // documents with a single picture.
    QList<QTextImageFormat> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                result << it.fragment().charFormat().toImageFormat();
    return result;
}

} // namespace

// Qt Test runs the private slots as tests, except init and the _data functions, which prepare
// them. Helpers therefore belong in the plain private section. The tests find actions and widgets
// by object name, so renaming one in the editor breaks them at run time, not at compile time.
class TestEditorFormat : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. Replacing the pointer deletes the previous
    // directory with its files, so no row sees a base or picture left by another.
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void formatMenuAndToolbar();
    void formatWritesRtf_data();
    void formatWritesRtf();
    void tableAndSymbols();
    void pictureFiles_data();
    void pictureFiles();
    void widePicture_data();
    void widePicture();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    // Returns the full path, ready to be queued as a dialog's answer. A failure ends the program
    // through qFatal, because QVERIFY contains a bare return and can't be used in a function with
    // a result. The file is closed, and so flushed, when the function returns.
    QString writeFile(const QString &name, const QByteArray &bytes) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        file.write(bytes);
        return path(name);
    }
    // Adds the question editor's text as a question, saves and reads the base back.
    void saveAndRead(EditorFixture &f, ReadBack *back) const {
        f.click("btnAddQuest");
        f.addAnswer(u"ответ"_s);
        f.fileNames.push_back(path(u"format.otb"_s));
        f.action("mnuSaveBase")->trigger();
        // A failure here leaves only this helper. The calling test goes on with an empty
        // back->text, so its later checks may fail too; look at the first failure reported.
        QVERIFY(orvant::LoadBase(path(u"format.otb"_s), back->document));
        orvant::CopyRich(back->document.Base.back().Quest, back->text);
    }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestEditorFormat::formatMenuAndToolbar() {
    {
        // This scope ends both f and again before the third start, so only the stored settings
        // carry the toolbar's state over to it.
        EditorFixture f;
        f.start();
        QStringList captions;
        // Separators are skipped, and the rest is compared in menu order, so an entry that is
        // added, renamed or moved has to be changed in this list too.
        for (QAction *a : f.widget<QMenu>("mnuFormat")->actions())
            if (!a->isSeparator())
                captions << a->text();
        QCOMPARE(captions,
                 (QStringList{u"Полужирный"_s, u"Курсив"_s, u"Подчёркнутый"_s, u"Зачёркнутый"_s,
                              u"Верхний индекс"_s, u"Нижний индекс"_s, u"Цвет текста…"_s,
                              u"Цвет фона…"_s, u"Шрифт…"_s, u"Выравнивание"_s,
                              u"Маркированный список"_s, u"Нумерованный список"_s,
                              u"Очистить формат"_s, u"Вставить рисунок из файла…"_s,
                              u"Вставить таблицу…"_s, u"Вставить специальный символ…"_s}));
        const QList<std::pair<const char *, QString>> keys{
            {"mnuBold", u"Ctrl+B"_s},        {"mnuItalic", u"Ctrl+I"_s},
            {"mnuUnderline", u"Ctrl+U"_s},   {"mnuSuperscript", u"Ctrl+Shift+="_s},
            {"mnuSubscript", u"Ctrl+="_s},   {"mnuAlignLeft", u"Ctrl+L"_s},
            {"mnuAlignCenter", u"Ctrl+E"_s}, {"mnuAlignRight", u"Ctrl+R"_s},
            {"mnuAlignJustify", u"Ctrl+J"_s}};
        for (const auto &[name, key] : keys)
            QCOMPARE(f.action(name)->shortcut(), QKeySequence(key));
        // Hidden at first, so the window keeps its layout.
        auto *bar = f.widget<QToolBar>("tbFormat");
        QVERIFY(!bar->isVisible());
        QCOMPARE(f.questEdit()->height(), 137);
        QAction *shown = f.action("mnuFormatBar");
        QCOMPARE(shown->text(), u"Панель форматирования"_s);
        QVERIFY(!shown->isChecked());
        QCOMPARE(f.widget<QMenu>("mnuView")->title(), u"Вид"_s);
        shown->trigger();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->actions().contains(f.action("mnuBold")));
        QVERIFY(bar->actions().contains(f.action("mnuInsertPicture")));
        // The next start shows it again.
        EditorApp again;
        // This second editor starts while f is still running, so the toolbar's state must be
        // stored when the action is triggered, not when the window closes.
        again.start();
        // A child widget counts as visible only once its window is shown, hence the wait before
        // looking at the toolbar.
        QVERIFY(QTest::qWaitForWindowExposed(again.frmMain()));
        QVERIFY(again.frmMain()->findChild<QToolBar *>(u"tbFormat"_s)->isVisible());
        again.frmMain()->findChild<QAction *>(u"mnuFormatBar"_s)->trigger();
    }
    // A plain EditorApp is used because a new fixture clears the settings, and the hidden state
    // stored just before would not be what is tested.
    EditorApp third;
    third.start();
    QVERIFY(!third.frmMain()->findChild<QToolBar *>(u"tbFormat"_s)->isVisible());
}

void TestEditorFormat::formatWritesRtf_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("check");
    // Each name is both the row's label and the object name of the action to trigger.
    // formatWritesRtf picks its check by the same name, and its last branch takes whatever has no
    // branch of its own, so a new action here needs one there.
    for (const char *action :
         {"mnuBold", "mnuItalic", "mnuUnderline", "mnuStrikeOut", "mnuSuperscript", "mnuSubscript",
          "mnuTextColor", "mnuBackColor", "mnuFont", "mnuAlignCenter", "mnuAlignRight",
          "mnuAlignJustify", "mnuBullets", "mnuNumbering", "mnuClearFormat"})
        QTest::newRow(action) << QString::fromLatin1(action) << QString::fromLatin1(action);
}

void TestEditorFormat::formatWritesRtf() {
    QFETCH(QString, action);
    EditorFixture f;
    orvant::Prompts prompts;
    // Takes names from the fixture's own queue, so the name pushed by saveAndRead arrives here as
    // well. An empty queue gives an empty name.
    prompts.runFileDialog = [&f](QFileDialog &) {
        const QString name = f.fileNames.empty() ? QString() : f.fileNames.front();
        if (!f.fileNames.empty())
            f.fileNames.pop_front();
        return name;
    };
    prompts.showMessage = [](QWidget *, QMessageBox::Icon, const QString &, const QString &) {};
    // The result is the index of the chosen button, so 0 takes the first one.
    prompts.ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                     const QStringList &) { return 0; };
    prompts.pickColor = [](QWidget *, const QColor &, const QString &) {
        return QColor(200, 10, 30);
    };
    prompts.pickFont = [](QWidget *, QFont *font) {
        *font = QFont(u"Times New Roman"_s, 18);
        return true;
    };
    f.app.setPrompts(prompts);
    f.start();
    f.newBase();
    f.questEdit()->setFocus();
    f.questEdit()->setPlainText(u"текст вопроса"_s);
    QTextCursor all = f.questEdit()->textCursor();
    // textCursor() returns a copy, so the selection takes effect only after setTextCursor. Without
    // it the character actions would have no text to change.
    all.select(QTextCursor::Document);
    f.questEdit()->setTextCursor(all);
    // Clearing needs something to clear: on plain text the final checks would pass even if the
    // action did nothing.
    if (action == u"mnuClearFormat"_s) {
        f.action("mnuBold")->trigger();
        f.action("mnuAlignCenter")->trigger();
    }
    f.action(action.toLatin1().constData())->trigger();
    // Confirms that the format tools work on the editor that was given the focus above.
    QCOMPARE(f.app.frmMain()->formatTools()->editor(), f.questEdit());
    ReadBack back;
    saveAndRead(f, &back);
    // The first block and its first fragment are enough, because the text is one paragraph
    // formatted as a whole.
    const QTextBlock block = back.text.firstBlock();
    const QTextCharFormat c = block.begin().fragment().charFormat();
    QCOMPARE(back.text.toPlainText(), u"текст вопроса"_s);
    if (action == u"mnuBold"_s)
        QVERIFY(c.fontWeight() >= QFont::Bold);
    else if (action == u"mnuItalic"_s)
        QVERIFY(c.fontItalic());
    else if (action == u"mnuUnderline"_s)
        QVERIFY(c.fontUnderline());
    else if (action == u"mnuStrikeOut"_s)
        QVERIFY(c.fontStrikeOut());
    else if (action == u"mnuSuperscript"_s)
        QCOMPARE(c.verticalAlignment(), QTextCharFormat::AlignSuperScript);
    else if (action == u"mnuSubscript"_s)
        QCOMPARE(c.verticalAlignment(), QTextCharFormat::AlignSubScript);
    else if (action == u"mnuTextColor"_s)
        QCOMPARE(c.foreground().color(), QColor(200, 10, 30));
    else if (action == u"mnuBackColor"_s)
        QCOMPARE(c.background().color(), QColor(200, 10, 30));
    else if (action == u"mnuFont"_s) {
        // value(0) gives an empty string when no family was read, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(c.fontFamilies().toStringList().value(0), u"Times New Roman"_s);
        QCOMPARE(c.fontPointSize(), 18.0);
    } else if (action == u"mnuAlignCenter"_s)
        QVERIFY(block.blockFormat().alignment() & Qt::AlignHCenter);
    else if (action == u"mnuAlignRight"_s)
        QVERIFY(block.blockFormat().alignment() & Qt::AlignRight);
    else if (action == u"mnuAlignJustify"_s)
        QVERIFY(block.blockFormat().alignment() & Qt::AlignJustify);
    else if (action == u"mnuBullets"_s) {
        // textList() is null for a paragraph outside a list, so this must come before the style is
        // read.
        QVERIFY(block.textList());
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
    } else if (action == u"mnuNumbering"_s) {
        QVERIFY(block.textList());
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDecimal);
    } else {
        // Clearing must undo both the bold characters and the centred paragraph set before it.
        QVERIFY(c.fontWeight() < QFont::Bold);
        QVERIFY(!(block.blockFormat().alignment() & Qt::AlignHCenter));
    }
}

void TestEditorFormat::tableAndSymbols() {
    EditorFixture f;
    f.start();
    f.newBase();
    orvant::Prompts prompts;
    // One entry for each pass of the loop below: takeFirst() must not be called on an empty list,
    // so the two counts have to change together.
    QStringList symbols{u"α"_s, u"≤"_s, u"→"_s, u"Ω"_s, u"√"_s};
    prompts.runFileDialog = [&f](QFileDialog &) {
        const QString name = f.fileNames.empty() ? QString() : f.fileNames.front();
        if (!f.fileNames.empty())
            f.fileNames.pop_front();
        return name;
    };
    prompts.showMessage = [](QWidget *, QMessageBox::Icon, const QString &, const QString &) {};
    prompts.ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                     const QStringList &) { return 0; };
    // The width is the number of columns and the height the number of rows, so (3, 2) is read back
    // below as 2 rows and 3 columns.
    prompts.pickTableSize = [](QWidget *) { return QSize(3, 2); };
    prompts.pickSymbol = [&symbols](QWidget *) { return symbols.takeFirst(); };
    f.app.setPrompts(prompts);
    f.questEdit()->setFocus();
    for (int i = 0; i < 5; ++i)
        f.action("mnuInsertSymbol")->trigger();
    // Every symbol of the palette is one the base can store.
    QVERIFY(orvant::Prompts::symbols().size() > 40);
    // The cursor is a copy, but the insertion also pushes along the editor's own cursor, which
    // stands at the same place. The table therefore lands after these symbols.
    f.questEdit()->textCursor().insertText(orvant::Prompts::symbols().join(QString()));
    f.action("mnuInsertTable")->trigger();
    ReadBack back;
    saveAndRead(f, &back);
    // Only the beginning is compared, because the table's cells add to the plain text after it.
    QVERIFY2(
        back.text.toPlainText().startsWith(u"α≤→Ω√"_s + orvant::Prompts::symbols().join(QString())),
        qPrintable(back.text.toPlainText()));
    // Stays null if no top-level frame is a table, since the cast gives null for other frames.
    QTextTable *table = nullptr;
    for (QTextFrame *frame : back.text.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable *>(frame)))
            break;
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 3);
    QVERIFY(table->format().border() > 0);
}

void TestEditorFormat::pictureFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // The format expected after reading the base back. It can differ from the file's own, and
    // sameBytes then is false because converted data can't equal the file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("png") << u"p.png"_s << pictureBytes({40, 30}, "PNG") << u"png"_s << true;
    QTest::newRow("jpeg") << u"p.jpg"_s << pictureBytes({40, 30}, "JPEG") << u"jpeg"_s << true;
    QTest::newRow("gif") << u"p.gif"_s
                         << QByteArray::fromBase64(
                                "R0lGODlhAgACAPAAAP8AAAAAACH5BAAAAAAALAAAAAACAAIAAAIChFEAOw==")
                         << u"png"_s << false;
    QTest::newRow("bmp") << u"p.bmp"_s << pictureBytes({40, 30}, "BMP") << u"png"_s << false;
    QTest::newRow("svg") << u"p.svg"_s
                         << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='60' "
                                       "height='20'><rect width='60' height='20' "
                                       "fill='red'/></svg>")
                         << u"png"_s << false;
}

// A picture from a file keeps its bytes where RTF can (PNG, JPEG); the others become PNG.
void TestEditorFormat::pictureFiles() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(bool, sameBytes);
    EditorFixture f;
    f.start();
    f.newBase();
    f.questEdit()->setFocus();
    f.fileNames.push_back(writeFile(file, bytes));
    f.action("mnuInsertPicture")->trigger();
    // The editor's message becomes the failure text; the condition keeps messages[0] from being
    // read when there is none.
    QVERIFY2(f.messages.empty(), f.messages.empty() ? "" : qPrintable(f.messages[0].text));
    QCOMPARE(picturesOf(*f.questEdit()->document()).size(), 1);
    ReadBack back;
    saveAndRead(f, &back);
    const QList<QTextImageFormat> read = picturesOf(back.text);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].property(rtf::ImageKindProperty).toString(), kind);
    if (sameBytes)
        QCOMPARE(read[0].property(rtf::ImageDataProperty).toByteArray(), bytes);
    // The picture must also be found by its name among the document's resources and decode, not
    // merely have its data stored as a property.
    QVERIFY(!rtf::resourceImage(back.text, read[0].name()).isNull());
    if (file == u"p.svg"_s)
        QCOMPARE(QSize(int(read[0].width()), int(read[0].height())), QSize(60, 20));

    // Something that is no picture is refused with a message.
    f.messages.clear();
    // The name ends in .png but the content is text, so the refusal has to come from the content.
    f.fileNames.push_back(writeFile(u"not.png"_s, "no picture here"));
    f.action("mnuInsertPicture")->trigger();
    QCOMPARE(f.messages.size(), 1u);
    QVERIFY(f.messages[0].text.contains(u"не вставлен"_s));
}

void TestEditorFormat::widePicture_data() {
    // An index into the question's buttons, in the order checked in widePicture: 0 reduces, 1
    // keeps, 2 cancels.
    QTest::addColumn<int>("choice");
    QTest::newRow("reduced") << 0;
    QTest::newRow("kept, shown smaller") << 1;
    QTest::newRow("cancelled") << 2;
}

void TestEditorFormat::widePicture() {
    QFETCH(int, choice);
    EditorFixture f;
    f.start();
    f.newBase();
    f.questEdit()->setFocus();
    // Wider than the pane, so the question appears, and exactly twice as wide as high, which gives
    // the expected height of fit / 2 below.
    const QByteArray bytes = pictureBytes({2000, 1000}, "PNG");
    f.fileNames.push_back(writeFile(u"wide.png"_s, bytes));
    // The pane's width before the picture (a scroll bar may come with it).
    const int fit = FormatTools::fitWidth(f.questEdit());
    // Queued before the trigger, because the question is asked and answered while the action runs.
    f.choices.push_back(choice);
    f.action("mnuInsertPicture")->trigger();
    QCOMPARE(f.questions.size(), 1u);
    QCOMPARE(f.questions[0].buttons,
             (QStringList{u"Уменьшить"_s, u"Оставить как есть"_s, u"Отмена"_s}));
    const QList<QTextImageFormat> inserted = picturesOf(*f.questEdit()->document());
    if (choice == 2) {
        QVERIFY(inserted.isEmpty());
        return;
    }
    QCOMPARE(inserted.size(), 1);
    // The displayed size is the same for both remaining choices; they differ only in the stored
    // data. With a fit of 401 the height is 200, as both sides drop the fraction.
    QCOMPARE(int(inserted[0].width()), fit);
    QCOMPARE(int(inserted[0].height()), fit / 2);
    const QByteArray stored = inserted[0].property(rtf::ImageDataProperty).toByteArray();
    if (choice == 1) {
        // Keeping the picture leaves the file's bytes untouched and only sets a smaller display
        // size.
        QCOMPARE(stored, bytes);
    } else {
        // Reducing resamples the picture itself: its pixel width becomes the pane's width and the
        // data gets smaller.
        QCOMPARE(QImage::fromData(stored).width(), fit);
        QVERIFY(stored.size() < bytes.size());
    }
}

} // namespace orvant::testing

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(orvant::testing::TestEditorFormat)
#include "tst_editor_format.moc"
