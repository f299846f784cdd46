/*
 * Builds the formatting menu and toolbar and applies their commands to one of two rich editors.
 * m_editor is the current target: follow() moves it when the focus enters the other editor, and a
 * focus anywhere else leaves it alone. Character commands gather a QTextCharFormat and pass
 * through merge(), which also refreshes the check marks; lists and clearing walk the paragraphs
 * with a cursor inside an edit block. A picture goes from file bytes through decoding and fitting
 * into an image format that carries its encoded bytes. Commands that ask for a picture file, table
 * size or symbol restore the target after the dialog.
 */
#include "editor/format_tools.h"

#include "base/file_read.h"
#include "editor/rich_edit.h"
#include "rtf/rtf_document.h"
#include "ui/file_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The second filter lets the user pick a file of any name, so the choice proves nothing about the
// content; insertPictureFile() decides what can be used.
const QStringList PictureFilters = {u"Рисунки (*.png *.jpg *.jpeg *.gif *.bmp *.svg)"_s,
                                    u"Все файлы (*)"_s};

// The buffer writes straight into bytes. JPEG is saved at quality 90; -1 leaves the other formats
// at Qt's default.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, QByteArrayView(format) == "jpeg" ? 90 : -1);
    return bytes;
}

// A picture ready for the document: its bytes as RTF keeps them (PNG or JPEG) and its size.
struct Picture {
    // bytes, kind and image describe the same picture, so they are replaced together: kind must
    // name the format bytes are encoded in, and image gives the size in pixels.
    QByteArray bytes;
    QString kind;
    QImage image;
};

} // namespace

// m_editor starts as the question editor, so the commands have a target before either editor gets
// the focus. The editors must be set before the first add(), which registers shortcuts with them.
FormatTools::FormatTools(QWidget *window, const orvant::Prompts *prompts, RichEdit *questEditor,
                         RichEdit *answerEditor)
    : QObject(window)
    , m_window(window)
    , m_prompts(prompts)
    , m_quest(questEditor)
    , m_answer(answerEditor)
    , m_editor(questEditor)
    , m_menu(new QMenu(u"Формат"_s, window))
    , m_toolBar(new QToolBar(u"Панель форматирования"_s, window)) {
    m_menu->setObjectName(u"mnuFormat"_s);
    m_toolBar->setObjectName(u"tbFormat"_s);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->hide();

    const QKeySequence ctrl(Qt::CTRL);
    // add() connects no handler to a checkable action, so the clicks of these four are served by
    // the connections below.
    m_bold = add(u"mnuBold"_s, u"Полужирный"_s, u"Ж"_s, {QKeySequence::Bold},
                 &FormatTools::updateChecks, true);
    m_italic = add(u"mnuItalic"_s, u"Курсив"_s, u"К"_s, {QKeySequence::Italic},
                   &FormatTools::updateChecks, true);
    m_underline = add(u"mnuUnderline"_s, u"Подчёркнутый"_s, u"Ч"_s, {QKeySequence::Underline},
                      &FormatTools::updateChecks, true);
    m_strikeOut =
        add(u"mnuStrikeOut"_s, u"Зачёркнутый"_s, u"З"_s, {}, &FormatTools::updateChecks, true);
    // The format follows the check mark the click has just set.
    connect(m_bold, &QAction::triggered, this, [this](bool on) {
        // The format holds just this one property, so merging it over mixed text keeps the
        // italics, sizes and colours already there. The next three handlers work the same way.
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(format);
    });
    connect(m_italic, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        merge(format);
    });
    connect(m_underline, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        merge(format);
    });
    connect(m_strikeOut, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontStrikeOut(on);
        merge(format);
    });
    m_menu->addSeparator();
    m_toolBar->addSeparator();
    m_superscript = add(u"mnuSuperscript"_s, u"Верхний индекс"_s, u"x²"_s,
                        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
                         QKeySequence(Qt::CTRL | Qt::Key_Plus)},
                        &FormatTools::updateChecks, true);
    m_subscript = add(u"mnuSubscript"_s, u"Нижний индекс"_s, u"x₂"_s,
                      {QKeySequence(Qt::CTRL | Qt::Key_Equal)}, &FormatTools::updateChecks, true);
    // Both indexes are values of one property: turning superscript on replaces subscript, and
    // turning either off returns to the normal line. merge() then refreshes both marks, so the two
    // are not shown checked together.
    auto vertical = [this](QTextCharFormat::VerticalAlignment alignment, bool on) {
        QTextCharFormat format;
        format.setVerticalAlignment(on ? alignment : QTextCharFormat::AlignNormal);
        merge(format);
    };
    connect(m_superscript, &QAction::triggered, this,
            [vertical](bool on) { vertical(QTextCharFormat::AlignSuperScript, on); });
    connect(m_subscript, &QAction::triggered, this,
            [vertical](bool on) { vertical(QTextCharFormat::AlignSubScript, on); });
    m_menu->addSeparator();
    m_toolBar->addSeparator();
    QAction *color = add(u"mnuTextColor"_s, u"Цвет текста…"_s, u"Цвет"_s, {}, nullptr);
    connect(color, &QAction::triggered, this, [this] { pickColor(false); });
    QAction *background = add(u"mnuBackColor"_s, u"Цвет фона…"_s, u"Фон"_s, {}, nullptr);
    connect(background, &QAction::triggered, this, [this] { pickColor(true); });
    add(u"mnuFont"_s, u"Шрифт…"_s, u"Шрифт"_s, {}, &FormatTools::pickFont);
    m_menu->addSeparator();
    m_toolBar->addSeparator();

    QMenu *align = m_menu->addMenu(u"Выравнивание"_s);
    align->setObjectName(u"mnuAlign"_s);
    const QList<std::tuple<QString, QString, QString, Qt::Key, Qt::Alignment>> alignments{
        {u"mnuAlignLeft"_s, u"По левому краю"_s, u"⇤"_s, Qt::Key_L, Qt::AlignLeft},
        {u"mnuAlignCenter"_s, u"По центру"_s, u"↔"_s, Qt::Key_E, Qt::AlignHCenter},
        {u"mnuAlignRight"_s, u"По правому краю"_s, u"⇥"_s, Qt::Key_R, Qt::AlignRight},
        {u"mnuAlignJustify"_s, u"По ширине"_s, u"≡"_s, Qt::Key_J, Qt::AlignJustify}};
    // These actions go into a submenu, so they are built here rather than by add(), which puts its
    // actions straight into m_menu.
    for (const auto &[name, caption, icon, key, alignment] : alignments) {
        QAction *action = align->addAction(caption);
        action->setObjectName(name);
        action->setIconText(icon);
        action->setToolTip(caption);
        action->setShortcut(QKeySequence(Qt::CTRL | key));
        // A widget shortcut fires only while a widget holding the action has the focus, hence the
        // action is added to both editors as well as to the menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        m_quest->addAction(action);
        m_answer->addAction(action);
        m_toolBar->addAction(action);
        // A plain copy for the lambda to capture, since structured bindings cannot be captured
        // portably. The handler runs long after this loop has ended.
        const Qt::Alignment to = alignment;
        connect(action, &QAction::triggered, this, [this, to] {
            // AlignAbsolute makes left and right mean the physical sides; without it Qt swaps them
            // in right-to-left paragraphs.
            m_editor->setAlignment(to | Qt::AlignAbsolute);
            m_editor->setFocus();
        });
    }
    QAction *bullets = add(u"mnuBullets"_s, u"Маркированный список"_s, u"•"_s, {}, nullptr);
    connect(bullets, &QAction::triggered, this, [this] { toggleList(QTextListFormat::ListDisc); });
    QAction *numbers = add(u"mnuNumbering"_s, u"Нумерованный список"_s, u"1."_s, {}, nullptr);
    connect(numbers, &QAction::triggered, this,
            [this] { toggleList(QTextListFormat::ListDecimal); });
    m_menu->addSeparator();
    add(u"mnuClearFormat"_s, u"Очистить формат"_s, u"Очистить"_s, {}, &FormatTools::clearFormat);
    m_menu->addSeparator();
    m_toolBar->addSeparator();
    add(u"mnuInsertPicture"_s, u"Вставить рисунок из файла…"_s, u"Рисунок"_s, {},
        &FormatTools::insertPicture);
    add(u"mnuInsertTable"_s, u"Вставить таблицу…"_s, u"Таблица"_s, {},
        &FormatTools::insertTableAsked);
    add(u"mnuInsertSymbol"_s, u"Вставить специальный символ…"_s, u"Ω"_s, {},
        &FormatTools::insertSymbol);

    // The signal reports focus changes in the whole application; follow() picks out the two
    // editors.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { follow(now); });
    for (RichEdit *editor : {m_quest, m_answer}) {
        // The marks show one editor's state, so a format change in the editor that is not the
        // target is ignored.
        connect(editor, &QTextEdit::currentCharFormatChanged, this, [this, editor] {
            if (editor == m_editor)
                updateChecks();
        });
    }
    updateChecks();
}

// Creates one action shared by the menu, the toolbar and, if it has keys, both editors. The name
// becomes the object name, and iconText is the short caption on the text-only toolbar.
QAction *FormatTools::add(const QString &name, const QString &caption, const QString &iconText,
                          const QList<QKeySequence> &keys, void (FormatTools::*handler)(),
                          bool checkable) {
    QAction *action = m_menu->addAction(caption);
    action->setObjectName(name);
    action->setIconText(iconText);
    // The tooltip names only the first key: where Bold is Ctrl+B it reads "Полужирный (Ctrl+B)".
    // The other keys work without being shown.
    action->setToolTip(keys.isEmpty() ? caption
                                      : caption + u" ("_s +
                                            keys.first().toString(QKeySequence::NativeText) + u')');
    action->setCheckable(checkable);
    if (!keys.isEmpty()) {
        // Inside the rich editors only: elsewhere the keys keep their own meaning.
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        m_quest->addAction(action);
        m_answer->addAction(action);
    }
    m_toolBar->addAction(action);
    // A checkable action needs the new check state, which a handler without parameters cannot
    // receive, so the caller connects it.
    if (handler && !checkable)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

// Focus on a menu, a dialog or nothing at all keeps the last editor, so commands chosen from there
// still have a target. The comparison has already shown that focused is one of the two editors,
// which is why static_cast is enough.
void FormatTools::follow(QWidget *focused) {
    if ((focused == m_quest || focused == m_answer) && focused != m_editor) {
        m_editor = static_cast<RichEdit *>(focused);
        updateChecks();
    }
}

// setChecked() does not emit triggered(), so refreshing the marks from the caret's format never
// runs the formatting handlers again.
void FormatTools::updateChecks() {
    const QTextCharFormat format = m_editor->currentCharFormat();
    // Any weight above normal counts as bold, so a demi-bold face shows the mark too.
    m_bold->setChecked(format.fontWeight() > QFont::Normal);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    m_strikeOut->setChecked(format.fontStrikeOut());
    m_superscript->setChecked(format.verticalAlignment() == QTextCharFormat::AlignSuperScript);
    m_subscript->setChecked(format.verticalAlignment() == QTextCharFormat::AlignSubScript);
}

// With a selection the format is merged into the selected text, otherwise into the format of what
// is typed next. The focus goes back to the editor so that typing can go on after a toolbar click.
void FormatTools::merge(const QTextCharFormat &format) {
    m_editor->mergeCurrentCharFormat(format);
    updateChecks();
    m_editor->setFocus();
}

// Takes the document margin on both sides and 4 more pixels off the visible width: with a margin
// of 4 and a viewport of 400 the result is 400 - 12 = 388. The floor of 32 keeps the result
// positive when the pane is very narrow or not laid out yet.
int FormatTools::fitWidth(const RichEdit *editor) {
    const int margin = int(editor->document()->documentMargin()) * 2 + 4;
    return std::max(editor->viewport()->width() - margin, 32);
}

void FormatTools::pickColor(bool background) {
    const QTextCharFormat current = m_editor->currentCharFormat();
    const QColor initial = background ? current.background().color() : current.foreground().color();
    const QColor chosen = m_prompts->pickColor(
        m_window, initial.isValid() ? initial : QColor(background ? Qt::white : Qt::black),
        background ? u"Цвет фона"_s : u"Цвет текста"_s);
    // An invalid colour means that nothing was chosen, and the text stays as it is.
    if (!chosen.isValid())
        return;
    QTextCharFormat format;
    if (background)
        format.setBackground(chosen);
    else
        format.setForeground(chosen);
    merge(format);
}

void FormatTools::pickFont() {
    QFont font = m_editor->currentCharFormat().font();
    if (!m_prompts->pickFont(m_window, &font))
        return;
    QTextCharFormat format;
    format.setFontFamilies({font.family()});
    // pointSizeF() is -1 for a font sized in pixels; the text then keeps its own size.
    if (font.pointSizeF() > 0)
        format.setFontPointSize(font.pointSizeF());
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
    format.setFontUnderline(font.underline());
    format.setFontStrikeOut(font.strikeOut());
    merge(format);
}

// style is a QTextListFormat::Style passed as int. The list at the caret decides among three
// cases: the same style removes the list, another style restyles it, and no list creates one.
void FormatTools::toggleList(int style) {
    QTextCursor cursor = m_editor->textCursor();
    // Everything up to endEditBlock() becomes one undo step, however many paragraphs it touches.
    cursor.beginEditBlock();
    QTextList *list = cursor.currentList();
    if (list && list->format().style() == QTextListFormat::Style(style)) {
        // The same list again takes the paragraphs out of it.
        const QTextBlock first = m_editor->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = m_editor->document()->findBlock(cursor.selectionEnd());
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            if (QTextList *of = block.textList())
                of->remove(block);
            QTextCursor at(block);
            // The format is read after remove(), so it no longer ties the paragraph to the list.
            // Removal passes the list's indent on to the paragraph, so the indent is set to 0
            // here; the alignment stays.
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            at.setBlockFormat(format);
            if (block == last)
                break;
        }
    } else if (list) {
        // The format belongs to the list as a whole, so its items outside the selection change
        // their markers as well.
        QTextListFormat format = list->format();
        format.setStyle(QTextListFormat::Style(style));
        list->setFormat(format);
    } else {
        QTextListFormat format;
        format.setStyle(QTextListFormat::Style(style));
        format.setIndent(1);
        cursor.createList(format);
    }
    cursor.endEditBlock();
    m_editor->setFocus();
}

void FormatTools::clearFormat() {
    QTextCursor cursor = m_editor->textCursor();
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
        // The text keeps its characters and pictures; only their look goes.
        const int start = cursor.selectionStart();
        const int end = cursor.selectionEnd();
        // A second cursor makes the changes, so the selection in cursor stays as it was for the
        // paragraph pass below.
        QTextCursor run(m_editor->document());
        for (QTextBlock block = m_editor->document()->findBlock(start);
             block.isValid() && block.position() <= end; block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Only the part of the fragment inside the selection is reset: for a selection of
                // 5 to 12 and a fragment of 8 to 20 that is 8 to 12. No overlap gives from >= to.
                // An image fragment is passed over because its name and bytes live in the very
                // format that would be replaced.
                const int from = std::max(start, fragment.position());
                const int to = std::min(end, fragment.position() + fragment.length());
                if (from >= to || fragment.charFormat().isImageFormat())
                    continue;
                run.setPosition(from);
                run.setPosition(to, QTextCursor::KeepAnchor);
                run.setCharFormat(QTextCharFormat());
            }
        }
    }
    // The paragraphs lose their lists and alignment.
    const QTextBlock first = m_editor->document()->findBlock(cursor.selectionStart());
    // Without a selection both ends are the caret, so just its own paragraph is reset.
    const QTextBlock last = m_editor->document()->findBlock(cursor.selectionEnd());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (QTextList *list = block.textList())
            list->remove(block);
        QTextCursor(block).setBlockFormat(QTextBlockFormat());
        if (block == last)
            break;
    }
    cursor.endEditBlock();
    m_editor->setCurrentCharFormat(QTextCharFormat());
    updateChecks();
    m_editor->setFocus();
}

void FormatTools::insertPicture() {
    orvant::fileDialog(m_pictureDialog, m_window,
                       {.name = u"PictureDialog"_s,
                        .title = u"Вставить рисунок из файла"_s,
                        .filters = PictureFilters});
    // The focus may land in the other editor when the dialog closes, and follow() would then
    // switch m_editor. Restoring it puts the picture where the command was given.
    RichEdit *target = m_editor;
    const QString fileName = m_prompts->runFileDialog(*m_pictureDialog);
    m_editor = target;
    if (!fileName.isEmpty())
        insertPictureFile(fileName);
}

// Reads the file within a size limit, turns it into PNG or JPEG bytes, settles the displayed width
// and inserts the result. Nothing in the document changes before insertImage(), so a refusal or a
// cancel leaves the text untouched.
bool FormatTools::insertPictureFile(const QString &fileName) {
    const QString name = QFileInfo(fileName).fileName();
    // Returns false after the message, so a failing step can report and leave in one statement.
    auto refuse = [this, &name](const QString &why) {
        m_prompts->showMessage(m_window, QMessageBox::Warning, u"Внимание"_s,
                               u"Рисунок «%1» не вставлен: %2"_s.arg(name, why));
        return false;
    };
    const orvant::FileRead read = orvant::readRegularFile(fileName, orvant::MaxPictureFileBytes);
    if (!read.ok())
        return refuse(orvant::readFailureText(read, orvant::MaxPictureFileBytes) + u'.');
    Picture picture;
    if (QFileInfo(fileName).suffix().compare(u"svg"_s, Qt::CaseInsensitive) == 0 ||
        read.bytes.trimmed().startsWith("<svg") || read.bytes.contains("<svg")) {
        // A drawing becomes a PNG at its own size, as wide as the pane at most.
        QSvgRenderer renderer(read.bytes);
        if (!renderer.isValid())
            return refuse(u"файл SVG не читается."_s);
        QSize size = renderer.defaultSize();
        // A drawing that gives no size of its own is rendered as a 256 by 256 square.
        if (size.isEmpty())
            size = QSize(256, 256);
        // The height bound of 1 << 20 is there to let the width decide: 1000×500 with a fit of 400
        // becomes 400×200. The drawing is then no wider than the pane, so the question about
        // reducing does not come up for it.
        if (size.width() > fitWidth(m_editor))
            size = size.scaled(fitWidth(m_editor), 1 << 20, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory; without the fill, stray pixels would show
        // wherever the drawing paints nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        picture = {encoded(image, "png"), QString::fromLatin1(rtf::ImageKindPng), image};
    } else {
        QBuffer buffer;
        buffer.setData(read.bytes);
        QImageReader reader(&buffer);
        // Format and size are asked for before read(), so a picture with too many pixels is
        // refused without being decoded.
        const QByteArray format = reader.format();
        const QSize size = reader.size();
        // The product is taken in 64 bits: 50000×50000 is 2,500,000,000, more than an int holds.
        // If the size cannot be told beforehand, read() decides.
        if (size.isValid() && qint64(size.width()) * size.height() > rtf::MaxDecodedPixels)
            return refuse(
                u"он слишком велик (%1×%2 точек)."_s.arg(size.width()).arg(size.height()));
        QImage image = reader.read();
        if (image.isNull())
            return refuse(u"это не рисунок PNG, JPEG, GIF, BMP или SVG."_s);
        // PNG and JPEG keep their own bytes; the others are stored as PNG, which RTF holds.
        if (format == "png" || format == "jpeg")
            picture = {
                read.bytes,
                QString::fromLatin1(format == "png" ? rtf::ImageKindPng : rtf::ImageKindJpeg),
                image};
        else
            picture = {encoded(image, "png"), QString::fromLatin1(rtf::ImageKindPng), image};
    }
    QSize shown = picture.image.size();
    const int fit = fitWidth(m_editor);
    if (shown.width() > fit) {
        // 1600×900 with a fit of 800 gives 800×450. Both answers other than cancel use this as the
        // displayed size.
        const QSize smaller = shown.scaled(fit, 1 << 20, Qt::KeepAspectRatio);
        const int choice = m_prompts->ask(
            m_window, QMessageBox::Question, u"Вставить рисунок"_s,
            u"Рисунок «%1» шире поля ввода (%2×%3 точек).\n\nУменьшить его до %4×%5 (файл "
            u"базы станет меньше) или оставить как есть и только показывать меньше?"_s.arg(name)
                .arg(shown.width())
                .arg(shown.height())
                .arg(smaller.width())
                .arg(smaller.height()),
            {u"Уменьшить"_s, u"Оставить как есть"_s, u"Отмена"_s});
        // The answer is the index of the button; a negative one counts as cancel.
        if (choice == 2 || choice < 0)
            return false;
        if (choice == 0) {
            const QImage reduced =
                picture.image.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The reduced picture is encoded in the kind it already had, so kind still matches the
            // new bytes.
            const char *format = picture.kind == QLatin1String(rtf::ImageKindJpeg) ? "jpeg" : "png";
            picture = {encoded(reduced, format), picture.kind, reduced};
        }
        shown = smaller;
    }
    QTextImageFormat format;
    // Built from the final kind and bytes, so it must come after any reduction; otherwise the name
    // would stand for other data than the properties below carry.
    format.setName(rtf::pictureName(picture.kind.toLatin1() + ':' + picture.bytes));
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    format.setProperty(rtf::ImageDataProperty, picture.bytes);
    format.setProperty(rtf::ImageKindProperty, picture.kind);
    // Frees the decoded pixels before showPictures() runs; the document needs the encoded bytes
    // and the displayed size only.
    picture.image = QImage();
    m_editor->textCursor().insertImage(format);
    // Decoded for the screen within the program's budget of pictures, as a base's are.
    rtf::showPictures(*m_editor->document());
    m_editor->setFocus();
    return true;
}

void FormatTools::insertTableAsked() {
    RichEdit *target = m_editor;
    // The width counts columns and the height rows, hence the swapped order in the call below: 3
    // wide and 2 high becomes insertTable(2, 3). An empty size inserts nothing.
    const QSize size = m_prompts->pickTableSize(m_window);
    m_editor = target;
    if (size.isEmpty())
        return;
    insertTable(size.height(), size.width());
}

void FormatTools::insertTable(int rows, int columns) {
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setBorderCollapse(true);
    // Out-of-range sizes are brought to the nearest limit: 0 rows become 1 and 150 become 100. At
    // least one cell therefore exists for cellAt(0, 0) below.
    QTextTable *table = m_editor->textCursor().insertTable(std::clamp(rows, 1, 100),
                                                           std::clamp(columns, 1, 20), format);
    // Typing goes on in the first cell.
    m_editor->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    m_editor->setFocus();
}

void FormatTools::insertSymbol() {
    RichEdit *target = m_editor;
    const QString symbol = m_prompts->pickSymbol(m_window);
    m_editor = target;
    if (symbol.isEmpty())
        return;
    // The symbol takes the place of any selected text and has the character format at the caret,
    // as typed text would.
    m_editor->textCursor().insertText(symbol);
    m_editor->setFocus();
}

} // namespace orvant::editor
