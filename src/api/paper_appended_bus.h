#pragma once

#include "api/json.h"

#include <QObject>
#include <functional>

namespace vantrel::api {

// The process-wide broadcast of "paper_appended" payloads from the DE reply streams to the open
// paper views. A payload reaches every listener that was listening when it was published, in the
// order of publication, shortly after publish() returns (never during it). Nothing is buffered:
// a listener added later does not see earlier payloads.
class PaperAppendedBus : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const Json& payload)>;

    static void publish(const Json& payload);
    // Listens until unlisten(id) or until `context` is destroyed; gives the listener's id.
    static int listen(QObject* context, Listener listener);
    static void unlisten(int id);

private:
    explicit PaperAppendedBus(QObject* parent = nullptr);
    static PaperAppendedBus& instance();
    void deliver(const QList<int>& ids, const Json& payload);

    struct Entry {
        int id;
        QObject* context;
        Listener listener;
    };
    QList<Entry> m_listeners;
    int m_nextId = 1;
};

} // namespace vantrel::api
