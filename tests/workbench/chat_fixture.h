#pragma once

// Shared by the chat panel's view tests: the screen of frame_fixture.h with a conversation put
// into its state, and helpers to find the timeline's rows and the composer's parts.

#include "frame_fixture.h"

#include "workbench/chat_panel.h"
#include "workbench/composer.h"
#include "workbench/mention_popup.h"
#include "workbench/timeline_rows.h"
#include "workbench/timeline_view.h"

#include <QPushButton>

namespace vantrel::test {

class ChatFixture : public FrameFixture {
protected:
    workbench::ChatPanel* panel() const {
        return find<workbench::ChatPanel>(QStringLiteral("chatPanelView"));
    }
    workbench::TimelineView* timeline() const { return panel()->timeline(); }
    workbench::Composer* composer() const { return panel()->composer(); }
    workbench::ComposerInput* input() const { return composer()->input(); }

    static api::DigitalEmployee employee(qint64 id, const QString& name) {
        api::DigitalEmployee e;
        e.id = id;
        e.name = name;
        return e;
    }
    static api::Message message(const QString& role, const QString& content, const QString& at = QString(),
                                std::optional<qint64> id = std::nullopt) {
        return api::Message(id, role, content, at.isEmpty() ? std::nullopt : std::optional<QString>(at));
    }

    // A DE conversation with these entries on screen, laid out.
    void showDe(const QList<workbench::ChatEntryRef>& entries, bool hasMore = false) {
        auto& s = state();
        s.kind = workbench::ConvKind::De;
        s.currentDe = employee(7, QStringLiteral("小析"));
        s.lists().setEmployees({*s.currentDe});
        s.convId = 70;
        s.deSessionId = QStringLiteral("70");
        s.entries = entries;
        s.hasMore = hasMore;
        s.notify();
        settle();
        QTest::qWait(20);
        settle();
    }
    void showGroup(const QList<workbench::ChatEntryRef>& entries, std::optional<qint64> convId = 9) {
        auto& s = state();
        s.kind = workbench::ConvKind::Group;
        api::Group g;
        g.id = 9;
        g.name = QStringLiteral("产品组");
        g.type = QStringLiteral("all");
        s.currentGroup = g;
        s.convId = convId;
        s.entries = entries;
        s.notify();
        settle();
        QTest::qWait(20);
        settle();
    }
    // The rows built now, of a type.
    template <typename T> QList<T*> rows() const {
        QList<T*> out;
        for (int i = 0; i < timeline()->rowCount(); ++i) {
            if (auto* w = qobject_cast<T*>(timeline()->rowWidget(i)))
                out << w;
        }
        return out;
    }
    static void waitFrame() {
        QTest::qWait(25);
        settle();
    }
};

} // namespace vantrel::test
