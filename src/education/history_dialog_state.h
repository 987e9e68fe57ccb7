#pragma once

// The practice history: the learner's attempts, newest first, in pages of 20 loaded as the list
// nears its end, optionally only the wrong ones, grouped under day headings.

#include "education_api/education_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class HistoryDialogState : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Within this distance of the list's end a scroll asks for the next page.
    static constexpr int kLoadAheadPx = 200;

    struct Group {
        QString label;
        QList<RecentAttempt> items;
    };

    HistoryDialogState(std::shared_ptr<core::Session> session, std::optional<QString> subject, QString grade,
                       std::optional<QString> track, Clock clock = {}, QObject* parent = nullptr);

    // The next page, unless one is loading or the server has no more.
    void loadMore();
    // Switches the filter: the list starts again from the first page of the new filter. A page
    // of the old filter still on its way is dropped.
    void toggleWrong(bool value);
    // The list scrolled to `value` of `maximum`.
    void scrolled(int value, int maximum);

    const QList<RecentAttempt>& items() const { return m_items; }
    bool onlyWrong() const { return m_onlyWrong; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    qint64 total() const { return m_total; }
    qint64 offset() const { return m_offset; }
    QList<Group> groups() const;

    // "今天", "昨天", "3月5日", or "更早" for a time that does not parse.
    static QString dateLabel(const QString& createdAt, const QDateTime& now);
    QString dateLabel(const QString& createdAt) const;
    // The row's texts.
    static QString rowTitle(const RecentAttempt& attempt);
    static QString rowSubtitle(const RecentAttempt& attempt);

signals:
    void changed();

private:
    std::shared_ptr<core::Session> m_session;
    std::optional<QString> m_subject;
    QString m_grade;
    std::optional<QString> m_track;
    Clock m_clock;
    QList<RecentAttempt> m_items;
    bool m_onlyWrong = false;
    bool m_loading = false;
    bool m_hasMore = true;
    qint64 m_total = 0;
    qint64 m_offset = 0;
    int m_generation = 0; // a page asked for under an older filter is dropped
};

} // namespace vantrel::education
