#pragma once

// The state of the exercise strip under a chat message: the message's exercises, from its payload
// or from at most one server load (assistant messages with an id only), and what the strip shows.

#include "api/chat_records.h"
#include "education_api/education_records.h"

#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::core {
class Session;
}

namespace vantrel::education {

class ExerciseStripState : public QObject {
    Q_OBJECT
public:
    enum class Display {
        Nothing, // no exercise and not loading: the strip takes no space
        Spinner, // loading
        Paper,   // every exercise belongs to one paper: the inline paper view
        Chip,    // "老师出了 N 道题 · 点击作答", which opens the sheet
    };

    ExerciseStripState(api::Message message, std::shared_ptr<core::Session> session,
                       QObject* parent = nullptr);

    // The first show: the payload's exercises, else (assistant messages) the server load.
    void start();
    // The message changed (while its reply streams, and at its end).
    void setMessage(const api::Message& message);

    const api::Message& message() const { return m_message; }
    const QList<Exercise>& exercises() const { return m_exercises; }
    bool loading() const { return m_loading; }
    bool loadedOnce() const { return m_loadedOnce; }
    Display display() const;
    // The paper of the inline paper view.
    std::optional<qint64> paperId() const;

    // The payload's exercises with an id above 0, in order.
    static QList<Exercise> payloadExercises(const api::Message& message);

signals:
    void changed();

private:
    bool takePayload(const api::Message& message);
    QCoro::Task<> load();

    api::Message m_message;
    std::shared_ptr<core::Session> m_session;
    QList<Exercise> m_exercises;
    bool m_loading = false;
    bool m_loadedOnce = false;
    int m_generation = 0; // a load overtaken by the payload's exercises is dropped
};

} // namespace vantrel::education
