// The chat panel's place in the frame: the empty conversation's hint until the chat panel view is
// built here.
#include "workbench/chat_panel_slot.h"

#include "ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::workbench {

using namespace ui::theme;

QWidget* createChatPanelView(WorkbenchScreen&, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("chatPanelView"));
    panel->setStyleSheet(QStringLiteral("QFrame#chatPanelView { background: %1; }").arg(css(color::windowBackground)));
    auto* layout = new QVBoxLayout(panel);
    auto* hint = new QLabel(QStringLiteral("请选择左侧会话，或发条消息开始 👋"), panel);
    hint->setObjectName(QStringLiteral("chatPlaceholder"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: %2;").arg(css(color::textHint), px(font::input)));
    layout->addWidget(hint);
    return panel;
}

} // namespace vantrel::workbench
