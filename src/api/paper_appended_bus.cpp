/*
 * Keeps one process-wide list of listeners and delivers each published payload to them through a
 * queued call on the bus object. publish() takes a snapshot of the listener ids at that moment, so
 * a listener added before delivery is skipped and one removed before delivery is not called.
 * listen() also removes its entry when the context is destroyed.
 */
#include "api/paper_appended_bus.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vantrel::api {

PaperAppendedBus::PaperAppendedBus(QObject* parent) : QObject(parent) {}

PaperAppendedBus& PaperAppendedBus::instance() {
    // Created at first use and kept for the whole process.
    static PaperAppendedBus* bus = new PaperAppendedBus;
    return *bus;
}

void PaperAppendedBus::publish(const Json& payload) {
    PaperAppendedBus& bus = instance();
    QList<int> ids;
    ids.reserve(bus.m_listeners.size());
    for (const Entry& e : bus.m_listeners)
        ids.append(e.id);
    // With no listeners, nothing is queued and the payload is simply dropped.
    if (ids.isEmpty())
        return;
    QMetaObject::invokeMethod(
        &bus, [&bus, ids, payload] { bus.deliver(ids, payload); }, Qt::QueuedConnection);
}

int PaperAppendedBus::listen(QObject* context, Listener listener) {
    PaperAppendedBus& bus = instance();
    // Ids only grow, so a removed id is never reused for a later listener.
    const int id = bus.m_nextId++;
    bus.m_listeners.append(Entry{id, context, std::move(listener)});
    if (context)
        QObject::connect(context, &QObject::destroyed, &bus, [id] { unlisten(id); });
    return id;
}

void PaperAppendedBus::unlisten(int id) {
    PaperAppendedBus& bus = instance();
    // Removing an id that is not present does nothing.
    bus.m_listeners.removeIf([id](const Entry& e) { return e.id == id; });
}

void PaperAppendedBus::deliver(const QList<int>& ids, const Json& payload) {
    for (int id : ids) {
        // Looked up each time: an earlier listener may have removed this one.
        auto it = std::find_if(m_listeners.cbegin(), m_listeners.cend(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == m_listeners.cend())
            continue;
        const Listener listener = it->listener; // copy: the listener may unlisten itself
        listener(payload);
    }
}

} // namespace vantrel::api
