#pragma once

// The states of the wrong-answer book (its entries, marking one mastered, fetching one to redo)
// and of bank compose (the bank, the selection in the order ticked, the addition to a paper).

#include "education_api/education_records.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class WrongBookDialogState : public QObject {
    Q_OBJECT
public:
    explicit WrongBookDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    void load(); // once
    // "已掌握": the entry leaves the list only when the server confirms.
    void resolve(qint64 id);
    // "重做": fetches the exercise; redoReady when there is one.
    void redo(qint64 exerciseId);

    bool loading() const { return m_loading; }
    const QList<WrongQuestion>& entries() const { return m_entries; }
    const std::optional<QString>& error() const { return m_error; }

    static QString title(const WrongQuestion& entry);    // the stem, or "(习题)"
    static QString subtitle(const WrongQuestion& entry); // "数学 · 单选 · 错 2/3 次"

signals:
    void changed();
    void redoReady(const vantrel::education::Exercise& exercise);

private:
    std::shared_ptr<core::Session> m_session;
    bool m_loading = true;
    bool m_loadStarted = false;
    QList<WrongQuestion> m_entries;
    std::optional<QString> m_error;
};

class BankComposeDialogState : public QObject {
    Q_OBJECT
public:
    BankComposeDialogState(std::shared_ptr<core::Session> session, qint64 paperId, QObject* parent = nullptr);

    void load(); // once
    // Ticking adds the id at the end of the selection; unticking removes it.
    void setChecked(qint64 id, bool checked);
    void clear();
    // "追加到本卷": added(notice) when the server accepted the addition.
    void compose();

    qint64 paperId() const { return m_paperId; }
    bool loading() const { return m_loading; }
    bool composing() const { return m_composing; }
    const QList<Exercise>& exercises() const { return m_exercises; }
    const QList<qint64>& selected() const { return m_selected; }
    bool isChecked(qint64 id) const { return m_selected.contains(id); }
    const std::optional<QString>& error() const { return m_error; }
    bool canCompose() const { return !m_loading && !m_exercises.isEmpty(); }

    static QString title(const Exercise& exercise);
    static QString subtitle(const Exercise& exercise); // "数学 · 单选 · 函数"
    static QString addedNotice(const api::Json& reply);

signals:
    void changed();
    void added(const QString& notice);

private:
    std::shared_ptr<core::Session> m_session;
    qint64 m_paperId;
    bool m_loading = true;
    bool m_loadStarted = false;
    bool m_composing = false;
    QList<Exercise> m_exercises;
    QList<qint64> m_selected;
    std::optional<QString> m_error;
};

} // namespace vantrel::education
