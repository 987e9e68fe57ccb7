#pragma once

// The diagnosis's state: the report (an overview of counts and rates and the focus list) loaded
// once, and the start of a diagnostic practice, which gives a paper, the points the bank cannot
// cover, or a failure.

#include "api/json.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

using api::Json;

class DiagnosisDialogState : public QObject {
    Q_OBJECT
public:
    struct Tile {
        QString label;
        QString value;
    };
    struct FocusChip {
        QString text;
        QString reason; // "weak", "observing" or anything else (not practised)
    };
    static constexpr int kFocusShown = 10;

    explicit DiagnosisDialogState(std::shared_ptr<core::Session> session, QObject* parent = nullptr);

    // Asks for the report, once.
    void load();
    // Asks the server for a diagnostic paper: paperReady, or a message.
    void start();

    bool loading() const { return m_loading; }
    bool starting() const { return m_starting; }
    const std::optional<Json>& report() const { return m_report; }
    const std::optional<QString>& message() const { return m_message; }

    // The six tiles, when the report's "overview" is a map.
    std::optional<QList<Tile>> tiles() const;
    // The first ten focus items, in the server's order.
    QList<FocusChip> focus() const;
    bool hasFocus() const;
    bool canStart() const { return !m_loading && !m_starting && hasFocus(); }

    static QList<Tile> tilesOf(const Json& overview);
    static FocusChip focusChipOf(const Json& item);
    // The message of a start reply without a paper; none when it names no gaps.
    static std::optional<QString> gapsMessage(const Json& reply);

signals:
    void changed();
    // The diagnostic paper to open (the dialog closes).
    void paperReady(qint64 paperId);

private:
    std::shared_ptr<core::Session> m_session;
    bool m_loading = true;
    bool m_loadStarted = false;
    bool m_starting = false;
    std::optional<Json> m_report;
    std::optional<QString> m_message;
};

} // namespace vantrel::education
