/*
 * Builds a message view under one object name, either by rendering raw text as a Message-kind body
 * or from an already rendered shared body.
 */
#include "workbench/message_body.h"

namespace vantrel::workbench {

MessageBody::MessageBody(const QString& text, QWidget* parent)
    : BodyView(RenderedBody::create(RenderedBody::Kind::Message, text), parent) {
    setObjectName(QStringLiteral("messageBody"));
}

MessageBody::MessageBody(std::shared_ptr<RenderedBody> body, QWidget* parent)
    : BodyView(std::move(body), parent) {
    setObjectName(QStringLiteral("messageBody"));
}

} // namespace vantrel::workbench
