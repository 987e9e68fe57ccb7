/*
 * Edits the server address with a live preview of the address it will really use. The dialog holds
 * a ServerSettingsState: every change of the field goes into it, and its changed signal redraws
 * the preview from ApiClient::normalizeServer. Save emits saved with the trimmed text and then
 * accepts the dialog; cancel only rejects it, emitting nothing.
 */
#include "core/screens/server_settings_dialog.h"

#include "api/api_client.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::core {

using namespace ui::theme;

ServerSettingsState::ServerSettingsState(QString initial, QObject* parent)
    : QObject(parent), m_text(std::move(initial)) {}

void ServerSettingsState::setText(const QString& text) {
    m_text = text;
    emit changed();
}

// The untrimmed text goes to normalizeServer, so the preview relies on it for any blank handling.
QString ServerSettingsState::previewText() const {
    return QStringLiteral("实际使用：") + api::ApiClient::normalizeServer(m_text);
}

ServerSettingsDialog::ServerSettingsDialog(const QString& serverText, QWidget* parent)
    : QDialog(parent), m_state(serverText) {
    setObjectName(QStringLiteral("serverSettingsDialog"));
    setWindowTitle(QStringLiteral("服务器设置"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    auto* titleIcon = new QLabel(this);
    titleIcon->setPixmap(ui::icon(QStringLiteral("server"), color::brand, 20).pixmap(20, 20));
    auto* title = new QLabel(QStringLiteral("服务器设置"), this);
    QFont tf = title->font();
    tf.setPointSize(tf.pointSize() + 3);
    tf.setWeight(QFont::DemiBold);
    tf.setFamilies(font::titleFamilies());
    title->setFont(tf);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);

    auto* note =
        new QLabel(QStringLiteral("SaaS 用户无需修改。私有化部署的企业可在此填写自己的服务器地址。"), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::textSecondary)));
    layout->addWidget(note);
    layout->addSpacing(space::m);
    layout->addWidget(new QLabel(QStringLiteral("服务器地址"), this));

    m_field = new QLineEdit(serverText, this);
    m_field->setObjectName(QStringLiteral("serverField"));
    // The placeholder shows the default server while the field is empty, which is the address a
    // blank entry falls back to.
    m_field->setPlaceholderText(api::ApiClient::defaultServer());
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    layout->addWidget(m_field);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("serverPreview"));
    // Plain text, so whatever address is typed appears literally in the preview.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setStyleSheet(QStringLiteral("color: %1;").arg(css(color::textHint)));
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_preview);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("saveButton"));
    // As the default button, Enter in the field saves.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addSpacing(space::m);
    layout->addLayout(buttons);

    auto render = [this] { m_preview->setText(m_state.previewText()); };
    connect(&m_state, &ServerSettingsState::changed, this, render);
    // textChanged fires for every change, typed or set in code, so the preview follows each
    // keystroke.
    connect(m_field, &QLineEdit::textChanged, &m_state, &ServerSettingsState::setText);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Emitted before accept so listeners get the text while the dialog is still open.
    connect(save, &QPushButton::clicked, this, [this] {
        emit saved(m_state.savedText());
        accept();
    });
    render();
}

} // namespace vantrel::core
