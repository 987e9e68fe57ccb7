/*
 * Builds the rows of a conversation timeline: message bubbles, approval cards and a load-more
 * button. MessageRow works in two steps. show() stores the message and its look, reuses or trims
 * its BodyView children, adds or removes the typing dots, and rebuilds thumbnails only when the
 * attachments differ. layoutFor(width) then places every child from top to bottom, records the
 * bubble rectangle and column for painting and for the context menu, and returns the height used.
 * estimate() predicts that height from fixed line sizes without laying anything out. ApprovalCard
 * emits decided from its buttons, and each row's layoutFor returns its height for a given width.
 */
#include "workbench/timeline_rows.h"

#include "core/approval_decisions.h"
#include "ui/status_tag.h"
#include "ui/text.h"
#include "ui/theme.h"
#include "workbench/attachment_thumb.h"
#include "workbench/body_view.h"
#include "workbench/typing_dots.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace vantrel::workbench {

namespace theme = ui::theme;

namespace {

constexpr int kPadX = 14; // the body box's inner margins
constexpr int kPadY = 10;
constexpr int kDotsGap = 8;     // text to typing dots
constexpr int kGap = 6;         // between the parts of a bubble, and between attachments
constexpr int kTimeGap = 4;     // above the time line
constexpr int kStripGap = 12;   // above the exercise strip
constexpr qreal kColumn = 0.76; // the bubble's column, of the row's width

// Makes the small themed "AI" label. A MessageRow uses two of them, one after the sender name and
// one before the time, and show() sets whether each is visible.
QLabel* aiChip(QWidget* parent) {
    auto* chip = new QLabel(QStringLiteral("AI"), parent);
    chip->setObjectName(QStringLiteral("aiChip"));
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3; font-size: %4;"
                                       " font-weight: 700; padding: 0 %5; }")
                            .arg(theme::css(theme::color::ai), theme::css(theme::color::aiBackground),
                                 theme::px(theme::radius::small), theme::px(theme::font::caption),
                                 theme::px(theme::space::xs)));
    return chip;
}

} // namespace

// Creates the children that every row has, once. Body views, typing dots and thumbnails are
// created later by show() as needed, and the failure label stays hidden until a look carries a
// sendFailure.
MessageRow::MessageRow(std::shared_ptr<api::ApiClient> api, MenuBuilder menu, AttachmentOpener openAttachment,
                       QWidget* parent)
    : QWidget(parent), m_api(std::move(api)), m_menu(std::move(menu)), m_openAttachment(std::move(openAttachment)) {
    setObjectName(QStringLiteral("messageRow"));
    m_sender = ui::label(QString(), ui::text::hint.weighted(600), this);
    m_sender->setObjectName(QStringLiteral("senderLabel"));
    m_senderChip = aiChip(this);
    m_attachments = new QWidget(this);
    m_attachments->setObjectName(QStringLiteral("messageAttachments"));
    m_timeChip = aiChip(this);
    m_time =
        ui::label(QString(), ui::TextLook{ui::theme::color::textCaption, ui::theme::font::tiny, 400}, this);
    m_time->setObjectName(QStringLiteral("messageTime"));
    m_failure =
        ui::label(QString(), ui::TextLook{ui::theme::color::error, ui::theme::font::caption, 400}, this);
    m_failure->setObjectName(QStringLiteral("sendFailure"));
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failure->hide();
}

// A streaming message always gets a body so the typing dots have a bubble to sit in. Otherwise the
// body appears only when the content has something besides whitespace.
bool MessageRow::bodyShown(const api::Message& message, bool streaming) {
    return streaming || !message.content.trimmed().isEmpty();
}

// Gives the text width inside the bubble: the column minus both horizontal paddings, never below
// 40. For example, width 500 gives floor(380) − 28 = 352, while width 60 gives 45 − 28 = 17, which
// is raised to 40.
qreal MessageRow::bodyMaxWidth(int width) {
    return std::max(40.0, std::floor(width * kColumn) - 2 * kPadX);
}

// Mirrors layoutFor's vertical steps using fixed guesses: 18 for the sender line, 13 for the dots,
// one thumbnail line, 16 for the failure and 14 for the time line. For example, a sender label, a
// body 40.2 high, no streaming, no attachments and no failure give 24 + 61 + 18 = 103.
int MessageRow::estimate(const api::Message& message, const MessageLook& look, qreal bodyHeight) {
    int h = 0;
    if (look.senderLabel)
        h += 18 + kGap;
    if (bodyShown(message, look.streaming))
        h += int(std::ceil(bodyHeight)) + 2 * kPadY + (look.streaming ? kDotsGap + 13 : 0);
    if (!message.attachments.isEmpty())
        h += kGap + theme::size::thumbnail;
    if (look.sendFailure)
        h += kTimeGap + 16;
    // The time line is always counted, matching layoutFor, which reserves it even when the time
    // text is empty.
    return h + kTimeGap + 14;
}

void MessageRow::show(const api::Message& message, quint64 revision, const MessageLook& look,
                      QList<std::shared_ptr<RenderedBody>> parts) {
    // An m_revision of all ones counts as "never shown", so the first call builds the thumbnails.
    // After that they are rebuilt only when the attachment list compares unequal to the stored
    // one.
    const bool attachmentsChanged = m_revision == ~quint64(0) || message.attachments != m_message.attachments;
    m_message = message;
    m_revision = revision;
    m_look = look;

    m_sender->setVisible(bool(look.senderLabel));
    if (look.senderLabel)
        m_sender->setText(*look.senderLabel + QStringLiteral("："));
    // The sender chip needs both a sender label and an AI sender.
    m_senderChip->setVisible(look.senderLabel && look.senderIsAi);

    // Without a body, the parts list is emptied so that the loop below deletes every body view.
    if (!bodyShown(message, look.streaming))
        parts.clear();
    // Body views are matched to parts by index. Extras are deleted from the end, missing ones are
    // appended, and an existing view gets setBody only when its part pointer changed, so an
    // unchanged part keeps its widget.
    while (m_bodies.size() > parts.size())
        delete m_bodies.takeLast();
    for (int i = 0; i < parts.size(); ++i) {
        if (i == m_bodies.size()) {
            auto* view = new BodyView(parts[i], this);
            // The object name is chosen only when a view is created. A reused view keeps the name
            // it was created with.
            view->setObjectName(look.mine ? QStringLiteral("myBody") : QStringLiteral("messageBody"));
            view->show();
            m_bodies.append(view);
        } else if (m_bodies[i]->body() != parts[i]) {
            m_bodies[i]->setBody(parts[i]);
        }
    }
    // m_hasBody is what decides whether layoutFor builds a bubble and whether paintEvent has
    // anything to draw.
    m_hasBody = bodyShown(message, look.streaming);
    if (m_hasBody && look.streaming) {
        if (!m_dots) {
            // The dots' colour is fixed when they are created; they are recreated only after a
            // show() without streaming has removed them.
            m_dots = new TypingDots(look.mine ? theme::color::textOnBrand : theme::color::brand, this);
            m_dots->setObjectName(QStringLiteral("typingDots"));
            m_dots->show();
        }
    } else if (m_dots) {
        delete m_dots;
        m_dots = nullptr;
    }
    // This must run after m_message is assigned, because rebuildAttachments reads the attachments
    // from it.
    if (attachmentsChanged)
        rebuildAttachments();
    m_timeChip->setVisible(look.aiChipInTime);
    m_time->setText(look.time);
    m_time->setVisible(!look.time.isEmpty());
    m_failure->setVisible(bool(look.sendFailure));
    m_failure->setAlignment(look.mine ? Qt::AlignRight : Qt::AlignLeft);
    m_failure->setText(look.sendFailure.value_or(QString()));
    // show() only repaints here; children keep their old positions until the next layoutFor call.
    update();
}

// Thumbnails are children of m_attachments, so the positions layoutFor gives them are relative to
// that container. The opener is passed on only when one was supplied.
void MessageRow::rebuildAttachments() {
    qDeleteAll(m_thumbs);
    m_thumbs.clear();
    for (const api::Attachment& a : m_message.attachments) {
        auto* thumb = new AttachmentThumb(a, m_api, false, {}, m_attachments);
        if (m_openAttachment)
            thumb->setOpener(m_openAttachment);
        thumb->show();
        m_thumbs.append(thumb);
    }
    m_attachments->setVisible(!m_thumbs.isEmpty());
}

// Reparents the strip into this row and shows it. Passing the current strip again does nothing,
// and passing null only clears the pointer, so layoutFor stops placing a strip.
void MessageRow::setStrip(QWidget* strip) {
    if (m_strip == strip)
        return;
    m_strip = strip;
    if (strip) {
        strip->setParent(this);
        strip->show();
    }
}

// A running y stacks the parts in order: sender line, bubble, thumbnails, time line, failure, then
// strip. m_look.mine pushes every part to the right edge, and the return value is the final y.
int MessageRow::layoutFor(int width) {
    const bool right = m_look.mine;
    const int column = int(std::floor(width * kColumn));
    int y = 0;
    if (m_look.senderLabel) {
        const QSize label = m_sender->sizeHint();
        // A long sender name is cut to the column width.
        int labelW = std::min(label.width(), column);
        // The label sits before its chip on either side.
        const QSize chip = !m_senderChip->isHidden() ? m_senderChip->sizeHint() : QSize();
        // A default QSize is invalid, so a hidden chip adds neither width nor a gap.
        const int lineW = labelW + (chip.isValid() ? kGap + chip.width() : 0);
        const int lineX = right ? width - lineW : 0;
        m_sender->setGeometry(lineX, y, labelW, label.height());
        if (chip.isValid())
            m_senderChip->setGeometry(lineX + labelW + kGap, y + (label.height() - chip.height()) / 2,
                                      chip.width(), chip.height());
        y += label.height() + kGap;
    }
    // The box is reset first so that a row without a body paints nothing.
    m_box = QRect();
    if (m_hasBody) {
        const qreal maxText = bodyMaxWidth(width);
        // Each part shrink-wrapped; laid out at that width a text may wrap otherwise than at the
        // widest, so its height is taken there.
        QList<QSize> sizes;
        int textW = 0;
        int textH = 0;
        for (BodyView* view : m_bodies) {
            const QSizeF size = view->body()->sizeFor(maxText);
            const int w = int(std::ceil(size.width()));
            // A part with zero width keeps its reported height without asking heightFor.
            const int h = w > 0 ? int(std::ceil(std::max(size.height(), view->body()->heightFor(w))))
                                : int(std::ceil(size.height()));
            sizes.append(QSize(w, h));
            textW = std::max(textW, w);
            textH += h;
        }
        // The bubble is as wide as the widest text or the dots, whichever is larger, and at least
        // 8. For example, a streaming message with no text and dots 30 wide gets inner 30 and a
        // box 58 wide.
        int inner = std::max(textW, m_dots ? m_dots->sizeHint().width() : 0);
        inner = std::max(inner, 8);
        int boxH = textH + 2 * kPadY;
        // The gap above the dots is added only when there is text above them.
        if (m_dots)
            boxH += (textH > 0 ? kDotsGap : 0) + m_dots->sizeHint().height();
        const int boxW = inner + 2 * kPadX;
        const int boxX = right ? width - boxW : 0;
        m_box = QRect(boxX, y, boxW, boxH);
        int partY = y + kPadY;
        for (int i = 0; i < m_bodies.size(); ++i) {
            // Every part gets the shared textW width so all parts start at the same left edge.
            // Sizes are kept at least 1×1.
            m_bodies[i]->setGeometry(boxX + kPadX, partY, std::max(textW, 1), std::max(sizes[i].height(), 1));
            partY += sizes[i].height();
        }
        if (m_dots) {
            const QSize d = m_dots->sizeHint();
            // The dots sit at the bubble's right inner edge in my own messages and at the left
            // inner edge otherwise.
            m_dots->setGeometry(right ? boxX + boxW - kPadX - d.width() : boxX + kPadX,
                                y + kPadY + textH + (textH > 0 ? kDotsGap : 0), d.width(), d.height());
        }
        y += boxH;
    }
    if (!m_thumbs.isEmpty()) {
        y += kGap;
        // A wrapping row within the column, aligned to the bubble's side.
        QList<QList<QWidget*>> lines{{}};
        QList<int> lineWidths{0};
        for (QWidget* t : m_thumbs) {
            const int w = t->sizeHint().width();
            // Thumbnails wrap greedily. A new line starts when the gap plus the next width would
            // pass the column, but never while the current line is empty. For example, with a
            // column of 380 and thumbnails 120 wide, the line grows to 120, 246 and 372, and the
            // fourth (498) starts a new line.
            if (!lines.last().isEmpty() && lineWidths.last() + kGap + w > column) {
                lines.append(QList<QWidget*>());
                lineWidths.append(0);
            }
            lineWidths.last() += (lines.last().isEmpty() ? 0 : kGap) + w;
            lines.last().append(t);
        }
        int ay = 0;
        int areaW = 0;
        for (int l = 0; l < lines.size(); ++l) {
            // On the right side, each line begins at column minus its own width inside the
            // container, so its right edge meets the column's edge.
            int x = right ? column - lineWidths[l] : 0;
            int lineH = 0;
            for (QWidget* t : lines[l]) {
                const QSize s = t->sizeHint();
                // A thumbnail's width is clipped to the column, but x still advances by its full
                // hinted width.
                t->setGeometry(x, ay, std::min(s.width(), column), s.height());
                x += s.width() + kGap;
                lineH = std::max(lineH, s.height());
            }
            areaW = std::max(areaW, lineWidths[l]);
            // The gap is added only between lines, not after the last one.
            ay += lineH + (l + 1 < lines.size() ? kGap : 0);
        }
        // The container covers the whole column on the bubble's side and is as tall as its lines.
        m_attachments->setGeometry(right ? width - column : 0, y, column, ay);
        y += ay;
    }
    // The time line's gap and height are always reserved. An empty time label still has a size
    // hint, even though it is hidden.
    y += kTimeGap;
    {
        const QSize time = m_time->sizeHint();
        const QSize chip = !m_timeChip->isHidden() ? m_timeChip->sizeHint() : QSize();
        // The time chip comes before the time text, and both are centred vertically on the taller
        // of the two.
        const int lineW = time.width() + (chip.isValid() ? chip.width() + kGap : 0);
        const int lineH = std::max(time.height(), chip.isValid() ? chip.height() : 0);
        int x = right ? width - lineW : 0;
        if (chip.isValid()) {
            m_timeChip->setGeometry(x, y + (lineH - chip.height()) / 2, chip.width(), chip.height());
            x += chip.width() + kGap;
        }
        m_time->setGeometry(x, y + (lineH - time.height()) / 2, time.width(), time.height());
        y += lineH;
    }
    if (m_look.sendFailure) {
        // Under the time line, on the bubble's side, wrapped within its column.
        y += kTimeGap;
        // The failure text gets its one-line width plus 2, capped at the column. Its height then
        // comes from heightForWidth at that width, so longer text wraps.
        const int natural = m_failure->fontMetrics().horizontalAdvance(m_failure->text()) + 2;
        const int w = std::max(1, std::min(natural, column));
        const int h = m_failure->heightForWidth(w);
        m_failure->setGeometry(right ? width - w : 0, y, w, h);
        y += h;
    }
    // m_column runs from the top of the row through the failure line and leaves out the strip.
    // contextMenuEvent uses it to decide where the menu opens.
    m_column = QRect(right ? width - column : 0, 0, column, y);
    if (m_strip) {
        // The strip uses the full row width, not the column.
        const int stripH =
            m_strip->hasHeightForWidth() ? m_strip->heightForWidth(width) : m_strip->sizeHint().height();
        if (!m_strip->isHidden() && stripH > 0) {
            y += kStripGap;
            m_strip->setGeometry(0, y, width, stripH);
            y += stripH;
        } else {
            // A hidden or zero-height strip is squeezed to height 0 at the current y, and no strip
            // gap is added.
            m_strip->setGeometry(0, y, width, 0);
        }
    }
    return y;
}

// Paints only the bubble background: a shadow shifted down by 1 pixel, then the fill. Text, dots
// and other children draw over it.
void MessageRow::paintEvent(QPaintEvent*) {
    if (m_box.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal r = theme::radius::card;
    QPainterPath shadow;
    shadow.addRoundedRect(QRectF(m_box).translated(0, 1), r, r);
    painter.fillPath(shadow, theme::color::shadow);
    QPainterPath box;
    box.addRoundedRect(QRectF(m_box), r, r);
    painter.fillPath(box, m_look.mine ? theme::color::brand : theme::color::surface);
}

// The menu callback receives the message only for clicks inside the column. Any other click goes
// to the default handling.
void MessageRow::contextMenuEvent(QContextMenuEvent* event) {
    // Anywhere in the column: a message without text (a voice recording) has attachments only.
    if (m_menu && m_column.contains(event->pos())) {
        m_menu(m_message, this, event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

// ---- the approval card -----------------------------------------------------------------------

ApprovalCard::ApprovalCard(const api::Approval& approval, const core::ApprovalDecisions& decisions,
                           QWidget* parent)
    : QFrame(parent), m_id(approval.id) {
    setObjectName(QStringLiteral("approvalCard"));
    setStyleSheet(
        QStringLiteral("QFrame#approvalCard { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(theme::css(theme::color::attentionBackground), theme::css(theme::color::attentionBorder),
                 theme::px(theme::radius::card)));
    // The card is a vertical stack: a heading row with the status tag, an optional title and
    // description, the buttons, and the reason field.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::space::l, theme::space::l, theme::space::l, theme::space::l);
    column->setSpacing(theme::space::s);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(theme::space::m);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("approvalHeading"));
    m_heading->setStyleSheet(
        QStringLiteral("font-weight: 700; font-size: %1; color: %2; background: transparent;")
            .arg(theme::px(theme::font::input), theme::css(theme::color::textTitle)));
    headingRow->addWidget(m_heading);
    // A decided approval's status, in place of its buttons.
    m_tag = new QLabel(this);
    m_tag->setObjectName(QStringLiteral("approvalStatus"));
    m_tag->setTextFormat(Qt::PlainText);
    m_tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    headingRow->addWidget(m_tag);
    headingRow->addStretch();
    column->addLayout(headingRow);
    if (approval.title && !approval.title->isEmpty()) {
        auto* title = new QLabel(*approval.title, this);
        title->setObjectName(QStringLiteral("approvalTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setStyleSheet(
            QStringLiteral("font-weight: 600; font-size: %1; color: %2; background: transparent;")
                .arg(theme::px(theme::font::body), theme::css(theme::color::textTitle)));
        column->addWidget(title);
    }
    if (approval.description && !approval.description->isEmpty()) {
        auto* description = new QLabel(*approval.description, this);
        description->setObjectName(QStringLiteral("approvalDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setStyleSheet(
            QStringLiteral("font-size: %1; color: %2; background: transparent;")
                .arg(theme::px(theme::font::body), theme::css(theme::color::textHint)));
        column->addWidget(description);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::space::m);
    auto* approve = m_approve = new QPushButton(QStringLiteral("批准"), this);
    approve->setObjectName(QStringLiteral("approveButton"));
    approve->setCursor(Qt::PointingHandCursor);
    approve->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3;"
                       " padding: %4 %5; font-size: %6; }")
            .arg(theme::css(theme::color::brand), theme::css(theme::color::textOnBrand),
                 theme::px(theme::radius::control), theme::px(theme::space::s), theme::px(theme::space::xl),
                 theme::px(theme::font::body)));
    auto* reject = m_reject = new QPushButton(QStringLiteral("拒绝"), this);
    reject->setObjectName(QStringLiteral("rejectButton"));
    reject->setCursor(Qt::PointingHandCursor);
    reject->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2;"
                                         " border-radius: %3; padding: %4 %5; font-size: %6; }")
                              .arg(theme::css(theme::color::surface), theme::css(theme::color::danger),
                                   theme::px(theme::radius::control), theme::px(theme::space::s),
                                   theme::px(theme::space::xl), theme::px(theme::font::body)));
    buttons->addWidget(approve);
    buttons->addWidget(reject);
    buttons->addStretch();
    column->addLayout(buttons);
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("rejectReason"));
    m_reason->setPlaceholderText(QStringLiteral("拒绝理由（可选）"));
    m_reason->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %3;"
                       " padding: %4; font-size: %5; }")
            .arg(theme::css(theme::color::surface), theme::css(theme::color::divider),
                 theme::px(theme::radius::control), theme::px(theme::space::s),
                 theme::px(theme::font::body)));
    column->addWidget(m_reason);
    // Approving sends no reason. Rejecting sends the field's text, which may be empty.
    connect(approve, &QPushButton::clicked, this,
            [this] { emit decided(m_id, api::Decision::Approved, std::nullopt); });
    connect(reject, &QPushButton::clicked, this,
            [this] { emit decided(m_id, api::Decision::Rejected, m_reason->text()); });
    // decisions is captured by reference. The lambda runs once now and later from the
    // inFlightChanged connection, which Qt drops when either the card or decisions is destroyed.
    const auto showBusy = [this, &decisions] {
        const bool busy = decisions.inFlight(m_id);
        m_approve->setEnabled(!busy);
        m_reject->setEnabled(!busy);
    };
    showBusy();
    // All approvals share one inFlightChanged signal, so it is filtered down to this card's id.
    connect(&decisions, &core::ApprovalDecisions::inFlightChanged, this, [this, showBusy](qint64 id) {
        if (id == m_id)
            showBusy();
    });
    // This call must come after the buttons and reason field exist, because showApproval sets
    // their visibility.
    showApproval(approval);
}

bool ApprovalCard::showApproval(const api::Approval& approval) {
    // The heading starts empty, so the first call always fills the card. Later calls do nothing
    // and return false when the status is unchanged.
    if (!m_heading->text().isEmpty() && approval.status == m_status)
        return false;
    m_status = approval.status;
    // Only the exact status "pending" shows the buttons and reason field. Any other status hides
    // them and shows the tag from ui::approvalTag instead.
    const bool pending = m_status == u"pending";
    m_heading->setText(pending ? QStringLiteral("🔐 需要你审批") : QStringLiteral("🔐 审批"));
    const ui::Pill tag = ui::approvalTag(m_status);
    m_tag->setText(tag.text);
    m_tag->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3; padding: %4 %5;"
                                        " font-size: %6; }")
                             .arg(theme::css(tag.foreground), theme::css(tag.background),
                                  theme::px(theme::radius::pill), theme::px(theme::space::xxs),
                                  theme::px(theme::space::m), theme::px(theme::font::small)));
    m_tag->setVisible(!pending);
    m_approve->setVisible(pending);
    m_reject->setVisible(pending);
    m_reason->setVisible(pending);
    return true;
}

int ApprovalCard::layoutFor(int width) {
    // Uses the height for this width when the layout supports it, and falls back to the size hint
    // when that is missing or not positive.
    const int h = hasHeightForWidth() ? heightForWidth(width) : -1;
    return h > 0 ? h : sizeHint().height();
}

// ---- "加载更早的消息" -------------------------------------------------------------------------

LoadMoreRow::LoadMoreRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadMoreRow"));
    m_button = new QPushButton(QStringLiteral("加载更早的消息"), this);
    m_button->setObjectName(QStringLiteral("loadMoreButton"));
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: %2; border: none; background: transparent;"
                       " padding: %3; }")
            .arg(theme::css(theme::color::brand), theme::px(theme::font::body), theme::px(theme::space::s)));
    // Passes the button's click on as the row's own clicked signal.
    connect(m_button, &QPushButton::clicked, this, &LoadMoreRow::clicked);
}

int LoadMoreRow::layoutFor(int width) {
    const QSize s = m_button->sizeHint();
    // Centres the button horizontally. In a row narrower than the button, x becomes negative and
    // the button overhangs both sides equally. The row is exactly as tall as the button.
    m_button->setGeometry((width - s.width()) / 2, 0, s.width(), s.height());
    return s.height();
}

} // namespace vantrel::workbench
