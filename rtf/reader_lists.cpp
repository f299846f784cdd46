/*
 * Collects the list definitions a text gives and turns them into the QTextLists of a document.
 * ListTable is filled between paired begin and end calls; listStyle then follows a paragraph's \ls
 * to a \listid, its level and a style, where only a negative result is a real
 * QTextListFormat::Style. ListBuilder::add takes such a style and finds or creates the list the
 * paragraph joins.
 */
#include "rtf/reader_lists.h"

#include "rtf/rtf_limits.h"

#include <QTextCursor>

namespace orvant::rtf::reader {

int bulletStyle(QChar c) {
    switch (c.unicode()) {
    case u'o':
    case 0x25CB:
    case 0x25E6:
    case 0xF06F:
        return QTextListFormat::ListCircle;
    case 0x00A7: // Wingdings square
    case 0xF0A7:
    case 0x25A0:
    case 0x25AA:
    case 0xF06E:
        return QTextListFormat::ListSquare;
    default:
        return QTextListFormat::ListDisc;
    }
}

void ListTable::beginList() {
    m_defListId = 0;
    m_defLevels.clear();
}

void ListTable::addLevel() {
    if (m_defLevels.size() < 9)
        m_defLevels.append(Level());
}

void ListTable::setLevelFormat(int nfc) {
    if (!m_defLevels.isEmpty())
        m_defLevels.last().nfc = nfc;
}

void ListTable::endLevelText() {
    // The level's text: its length, then the bullet or the text around the number.
    if (!m_defLevels.isEmpty() && m_levelText.size() > 1)
        m_defLevels.last().bullet = m_levelText.at(1);
}

void ListTable::endList() {
    // An id still at the 0 of beginList is not stored, so an override that names no list finds
    // nothing and listStyle answers 1. A repeated id replaces the earlier levels.
    if (m_defListId != 0)
        m_listDefs.insert(m_defListId, m_defLevels);
}

void ListTable::beginOverride() {
    m_overrideLs = 0;
    m_overrideList = 0;
}

void ListTable::endOverride() {
    if (m_overrideLs != 0)
        m_overrides.insert(m_overrideLs, m_overrideList);
}

void ListTable::beginPn() {
    m_pnBefore.clear();
    m_pnAfter.clear();
}

// The end of the \pn group restores the state around it, so what the group set is copied to the
// paragraph here.
void ListTable::endPn(const ParaState &closed, ParaState *paragraph) {
    paragraph->pnType = closed.pnType;
    paragraph->pnStyle = closed.pnStyle;
    paragraph->pnLevel = closed.pnLevel;
    const QString bullet = m_pnBefore.trimmed();
    paragraph->pnBullet = bullet.isEmpty() ? 0 : bulletStyle(bullet.front());
    paragraph->pnAffix = -1;
    // No prefix and the suffix "." is how Qt shows numbers by default, so pnAffix stays -1 for it.
    // The pair "(" and ")" is stored, at index 0 if it is the first. Past MaxListAffixes, numbers
    // get the default look.
    if (closed.pnType != 1 && (!m_pnBefore.isEmpty() || m_pnAfter != QLatin1String(".")) &&
        m_affixes.size() < MaxListAffixes) {
        m_affixes.append({m_pnBefore, m_pnAfter});
        paragraph->pnAffix = int(m_affixes.size() - 1);
    }
}

const QPair<QString, QString> *ListTable::affix(int index) const {
    return index >= 0 && index < m_affixes.size() ? &m_affixes.at(index) : nullptr;
}

int ListTable::listStyle(const ParaState &p) const {
    // An old-style type decides before \ls is looked at, and a continuation (3) gets no list at
    // all.
    switch (p.pnType) {
    case 1:
        return p.pnBullet < 0 ? p.pnBullet : int(QTextListFormat::ListDisc);
    case 2:
    case 4:
        return p.pnStyle < 0 ? p.pnStyle : 1;
    case 3:
        return 0;
    default:
        break;
    }
    if (p.ls <= 0)
        return 0;
    auto it = m_overrides.constFind(p.ls);
    if (it == m_overrides.constEnd())
        return 1;
    auto def = m_listDefs.constFind(*it);
    if (def == m_listDefs.constEnd() || p.ilvl >= def->size())
        return 1;
    switch (def->at(p.ilvl).nfc) {
    case 0:
        return QTextListFormat::ListDecimal;
    case 1:
        return QTextListFormat::ListUpperRoman;
    case 2:
        return QTextListFormat::ListLowerRoman;
    case 3:
        return QTextListFormat::ListUpperAlpha;
    case 4:
        return QTextListFormat::ListLowerAlpha;
    case 23:
        return bulletStyle(def->at(p.ilvl).bullet);
    default:
        return 1;
    }
}

void ListBuilder::add(QTextCursor &cursor, const ParaState &para, int style,
                      const ListTable &table) {
    const bool old = para.pnType != 0;
    const int level = old ? para.pnLevel : para.ilvl;
    // \ls3 at level 1 gives 3 * 256 + 1 = 769. Old-style lists have no number of their own, so
    // their style tells them apart.
    const qint64 key = old ? (qint64(style) << 8 | level) : (qint64(para.ls) << 8 | level);
    QTextListFormat format;
    format.setStyle(QTextListFormat::Style(style));
    format.setIndent(level + 1);
    if (old) {
        if (const auto *affix = table.affix(para.pnAffix)) {
            if (!affix->first.isEmpty())
                format.setNumberPrefix(affix->first);
            // Set even when empty, since Qt shows "." where the property is missing.
            format.setNumberSuffix(affix->second);
        }
    }
    addToList(cursor, old ? m_pnLists : m_lists, key, style, format);
}

// Puts the cursor's paragraph into the list of key, or into a new one of format.
QTextList *ListBuilder::addToList(QTextCursor &cursor, QHash<qint64, QPointer<QTextList>> &lists,
                                  qint64 key, int style, const QTextListFormat &format) {
    // Null for an unknown key and also for a list the document has deleted; both cases need
    // another list.
    QTextList *list = lists.value(key);
    // At the limit, a paragraph without a list joins the latest one of its style, and the key is
    // kept for that list from then on.
    if (!list && m_listCount >= MaxLists)
        list = m_lastListOfStyle.value(style);
    if (list && list->count() < MaxListItems) {
        list->add(cursor.block());
        lists.insert(key, list);
        return list;
    }
    if (m_listCount >= MaxLists)
        return nullptr; // the paragraph stays outside any list
    ++m_listCount;
    // A list that is not null here is full: the new one copies its format and takes over its key,
    // but counts its items afresh.
    list = cursor.createList(list ? list->format() : format);
    lists.insert(key, list);
    m_lastListOfStyle.insert(style, list);
    return list;
}

} // namespace orvant::rtf::reader
