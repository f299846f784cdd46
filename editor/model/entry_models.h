#pragma once

#include "base/base_model.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <vector>

namespace orvant::editor {

// The text of a list entry: one line, line breaks as blanks, pictures left out, at most
// MaxEntryChars characters of it. A list shows a few dozen of them, and Qt's view lays out the
// whole string to elide it: a question of megabytes cost seconds in every paint of the list.
inline constexpr qsizetype MaxEntryChars = 1000;
QString entryText(const orvant::RichText &text);

// Entry texts made when a row is first asked for and kept until its text changes, so opening
// a large base reads only the rows on screen.
class EntryCache {
public:
    void reset(int rows) { m_texts.assign(std::size_t(rows), std::nullopt); }
    void insert(int at, int count) { m_texts.insert(m_texts.begin() + at, std::size_t(count), {}); }
    void remove(int at, int count) {
        m_texts.erase(m_texts.begin() + at, m_texts.begin() + at + count);
    }
    void move(int from, int to);
    void forget(int row) { m_texts[std::size_t(row)].reset(); }
    const QString &text(int row, const orvant::RichText &source) const;
    int size() const { return int(m_texts.size()); }

private:
    mutable std::vector<std::optional<QString>> m_texts;
};

class BaseEditor;

// The questions of the base, one row each.
class QuestionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit QuestionListModel(BaseEditor *editor);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // A drag within the list: the editor moves the row (one edit), the view keeps it selected.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

    // What else a row shows: a function of the row and a role (tool tip, decoration, colour…)
    // that answers before the model's own data; an invalid QVariant leaves the role to the
    // model. Call refreshAnnotations() when what it answers changes.
    using Annotation = std::function<QVariant(int row, int role)>;
    void setAnnotation(Annotation annotation);
    void refreshAnnotations();

private:
    friend class BaseEditor;
    BaseEditor *m_editor;
    EntryCache m_cache;
    Annotation m_annotation;
};

// The answers of one question of the base (the one the window shows), with the tick on the
// right one. The window decides when the tick shows: not after an answer was deleted until
// the question is shown again. When the question it shows leaves the base, the list keeps its
// entries on screen, detached, until another question is shown.
class AnswerListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit AnswerListModel(BaseEditor *editor);

    // Shows the answers of quest with the tick at its right answer; -1 empties the list.
    void showQuestion(int quest);
    int question() const { return m_quest; }
    // Whether the entries are those of a question that is no longer in the base.
    bool isDetached() const { return m_quest < 0 && !m_detached.empty(); }
    void setTickShown(bool shown);
    bool tickShown() const { return m_tickShown; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // A tick the user toggles is not stored here: it asks the window through tickToggled.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // A drag within the list: the editor moves the row (one edit), the view keeps it selected.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

signals:
    void tickToggled(int row);

private:
    friend class BaseEditor;
    const orvant::TDataBase *quest() const;
    void detach();
    void refreshTicks();

    BaseEditor *m_editor;
    int m_quest = -1;
    bool m_tickShown = true;
    EntryCache m_cache;
    // The entries of a question that has gone, as they were shown.
    std::vector<QString> m_detached;
    std::vector<bool> m_detachedTicks;
};

} // namespace orvant::editor
