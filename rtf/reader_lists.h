#pragma once

// Lists of the reader: what a text defines (Word's list and override tables, the \pn
// paragraphs of older writers) and the QTextLists a document gets from it. Internal to the
// reader.

#include "rtf/reader_state.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTextList>
#include <QVector>

class QTextCursor;

namespace orvant::rtf::reader {

// The list style of a bullet character as writers put it in \pntxtb or \leveltext.
int bulletStyle(QChar c);

// What the text says of its lists; read in the text-only pass too, which keeps the numbers
// of lists it cannot tell.
class ListTable {
public:
    // \list in \listtable: its \listid, \listlevel entries with \levelnfc and \leveltext.
    void beginList();
    void setListId(int id) { m_defListId = id; }
    void addLevel();
    void setLevelFormat(int nfc);
    QString *levelText() { return &m_levelText; }
    void beginLevelText() { m_levelText.clear(); }
    void endLevelText();
    void endList();
    // \listoverride: \lsN for \listidN.
    void beginOverride();
    void setOverrideLs(int ls) { m_overrideLs = ls; }
    void setOverrideList(int id) { m_overrideList = id; }
    void endOverride();
    // \pn: the texts before and after the number (or the bullet), kept for the paragraph.
    void beginPn();
    QString *pnBefore() { return &m_pnBefore; }
    QString *pnAfter() { return &m_pnAfter; }
    // Sets the list of the paragraph the \pn group closed within from what it said.
    void endPn(const ParaState &closed, ParaState *paragraph);
    const QPair<QString, QString> *affix(int index) const;

    // The paragraph's QTextListFormat::Style; 0 none, 1 a list whose style is unknown.
    int listStyle(const ParaState &p) const;

private:
    struct Level {
        int nfc = -1;
        QChar bullet;
    };
    QHash<int, QVector<Level>> m_listDefs; // \listid -> its levels
    QHash<int, int> m_overrides;           // \ls -> \listid
    int m_defListId = 0;
    QVector<Level> m_defLevels;
    QString m_levelText;
    QString m_pnBefore;
    QString m_pnAfter;
    QVector<QPair<QString, QString>> m_affixes;
    int m_overrideLs = 0;
    int m_overrideList = 0;
};

// The QTextLists of a document, within the limits of rtf_limits.h.
class ListBuilder {
public:
    // Puts the cursor's paragraph into the list that para, of list style style (< 0),
    // belongs to; a paragraph outside \pn lists ends their numbering.
    void add(QTextCursor &cursor, const ParaState &para, int style, const ListTable &table);
    void endPnLists() { m_pnLists.clear(); }

private:
    QTextList *addToList(QTextCursor &cursor, QHash<qint64, QPointer<QTextList>> &lists, qint64 key,
                         int style, const QTextListFormat &format);

    // The document deletes a list whose last item leaves it.
    QHash<qint64, QPointer<QTextList>> m_lists;
    QHash<qint64, QPointer<QTextList>> m_pnLists;
    QHash<int, QPointer<QTextList>> m_lastListOfStyle;
    int m_listCount = 0;
};

} // namespace orvant::rtf::reader
