// Construction of the workbench's state and the helpers every area of it uses.
#include "workbench/state/workbench_screen_state.h"

#include "core/app_state.h"

namespace vantrel::workbench {

// The areas are built before m_app, m_session and m_services, which are declared after them, so
// those members are not yet set while an area's constructor runs.
WorkbenchScreenState::WorkbenchScreenState(core::AppState& app, std::shared_ptr<core::Session> session,
                                           Services services, QObject* parent)
    : QObject(parent), m_lists(new WorkbenchLists(*this)), m_frame(new WorkbenchFrame(*this)),
      m_questions(new AgentQuestions(*this)), m_conversation(new OpenConversation(*this)),
      m_composer(new WorkbenchComposer(*this)), m_replies(new Replies(this)), m_app(app),
      m_session(std::move(session)), m_services(std::move(services)) {
    // A Services whose clock was left empty falls back to the local time, so clockNow() and now()
    // can always call it.
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTime(); };
    m_events = makeEvents();
    // A DE's busy change reaches the lists' busyMarkChanged only while mounted.
    connect(m_replies, &Replies::busyChanged, this, [this](qint64 deId) {
        if (m_mounted)
            emit m_lists->busyMarkChanged(deId);
    });
}

// dispose() leaves the state unmounted, so after an explicit dispose the destructor does not run
// it a second time.
WorkbenchScreenState::~WorkbenchScreenState() {
    if (m_mounted)
        dispose();
}

bool WorkbenchScreenState::isEduEdition() const {
    return m_session->edition() == QStringLiteral("education");
}

QString WorkbenchScreenState::now() const {
    return clockNow().toString(QStringLiteral("HH:mm"));
}

QString WorkbenchScreenState::messageTime(const QDateTime& at) {
    return at.toString(Qt::ISODate);
}

void WorkbenchScreenState::notify() {
    // After dispose nothing is emitted, so late results never reach the views.
    if (!m_mounted)
        return;
    emit m_conversation->conversationChanged();
    emit m_lists->listsChanged();
    emit m_frame->frameChanged();
}

void WorkbenchScreenState::notifyEntry(const ChatEntryRef& entry) {
    if (m_mounted)
        emit m_conversation->entryChanged(entry);
}

void WorkbenchScreenState::askFromDashboard(const QString& text) {
    if (!m_mounted)
        return;
    // The text is put in the composer so that send() takes it as if the user had typed it.
    m_composer->setText(text);
    send();
}

void WorkbenchScreenState::showNotice(const QString& text, int durationMs) {
    if (m_mounted)
        emit notice(text, durationMs);
}

} // namespace vantrel::workbench
