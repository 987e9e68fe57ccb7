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

    // A DE conversation (session 70) with these entries on screen as its newest page, laid out;
    // `beforeId`: the cursor of the page before it.
    void showDe(const QList<workbench::ChatEntryRef>& entries, bool hasMore = false,
                std::optional<qint64> beforeId = std::nullopt) {
        auto& s = state();
        const api::DigitalEmployee de = employee(7, QStringLiteral("小析"));
        s.lists().setEmployees({de});
        s.conversation().open(
            {workbench::ConvKind::De, de, std::nullopt, std::nullopt, 70, QStringLiteral("70")}, false);
        s.conversation().putPageInFront(entries, hasMore, beforeId);
        s.notify();
        settle();
        QTest::qWait(20);
        settle();
    }
    void showGroup(const QList<workbench::ChatEntryRef>& entries, std::optional<qint64> convId = 9) {
        auto& s = state();
        api::Group g;
        g.id = 9;
        g.name = QStringLiteral("产品组");
        g.type = QStringLiteral("all");
        s.conversation().open({.kind = workbench::ConvKind::Group, .group = g, .convId = convId}, false);
        s.conversation().putPageInFront(entries, false, std::nullopt);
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
