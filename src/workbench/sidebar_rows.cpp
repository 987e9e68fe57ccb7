/*
 * Draws the sidebar's list of rows without a widget per row. The model holds the state's ListRow
 * values, the delegate paints each row into its rect, and the list view turns clicks and keys into
 * calls on the shared WorkbenchLists state. The delegate also reads that state for the keyboard
 * cursor, the clock, the edition and the employees. It keeps caches of fonts, employee styles,
 * short times and avatar pixmaps, and resetStyles clears all but the pixmaps. The view centres a
 * row with an eased animation on its scroll bar, and a new centring first deletes any animation
 * still running.
 */
#include "workbench/sidebar_rows.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "workbench/state/workbench_lists.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace vantrel::workbench {

using namespace ui::theme;

namespace {

// Length in milliseconds of the animation in scrollRowToCentre.
constexpr int kScrollMs = 200; // the walk's eased scroll to the cursor's row

// The few fonts of the rows, made once (painting asks for them for every row).
const QFont& fontOf(int pixels, bool bold = false) {
    // Lives for the whole program: each size and weight is built the first time it is asked for
    // and reused after that.
    static QHash<int, QFont> fonts;
    // Doubling the size leaves the low bit free for bold, so 14 px regular gives 28 and 14 px bold
    // gives 29, and no two keys collide.
    const int key = pixels * 2 + (bold ? 1 : 0);
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        QFont f;
        f.setFamilies(font::families());
        f.setPixelSize(pixels);
        f.setBold(bold);
        it = fonts.insert(key, f);
    }
    return *it;
}

// Server text on one line.
QString oneLine(QString text) {
    // Each newline, carriage return or tab becomes one space, so the length is unchanged and
    // elision measures a single line.
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

// ---- model --------------------------------------------------------------------------------------

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent (a row) has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // Guards against an index that is older than the last setRows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ListRow& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Screen readers get the same title that is painted.
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case TimeRole:
        return r.time;
    default:
        return {};
    }
}

void SidebarModel::setRows(QList<ListRow> rows) {
    // With the same count the rows are swapped in place and dataChanged covers all of them, so the
    // view repaints without a reset. For example, 40 rows to 40 keeps the view as it is, while 40
    // rows to 39 resets it.
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        // With zero rows, index(-1) would be invalid, so no signal is sent.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// ---- delegate -----------------------------------------------------------------------------------

SidebarDelegate::SidebarDelegate(WorkbenchLists& state, QObject* parent)
    : QStyledItemDelegate(parent), m_state(state) {}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Width is the rect's once the view gives one, and the sidebar width before that. Height is
    // always the fixed row height, which setUniformItemSizes relies on.
    return {option.rect.width() > 0 ? option.rect.width() : size::sidebarWidth, size::sidebarRowHeight};
}

void SidebarDelegate::resetStyles() {
    // Clearing the id index as well makes the next styleFor rebuild it from the employees as they
    // are then. Avatar pixmaps stay cached.
    m_styles.clear();
    m_times.clear();
    m_employeeIndex.clear();
}

QString SidebarDelegate::badgeText(qint64 unread) {
    return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

// A missing id gets the default style, which is cached too, so later paints of that row skip the
// lookup.
ui::DeStyle SidebarDelegate::styleFor(qint64 deId) const {
    if (const auto it = m_styles.constFind(deId); it != m_styles.cend())
        return *it;
    // The id → position index is built lazily, only when it is empty.
    if (m_employeeIndex.isEmpty()) {
        for (qsizetype i = 0; i < m_state.employees().size(); ++i)
            m_employeeIndex.insert(m_state.employees().at(i).id, i);
    }
    ui::DeStyle style = ui::deDefaultStyle();
    // The position is checked against the current list in case it has shrunk since the index was
    // built.
    if (const auto at = m_employeeIndex.constFind(deId);
        at != m_employeeIndex.cend() && *at < m_state.employees().size())
        style = ui::deAvatarFor(m_state.employees().at(*at));
    m_styles.insert(deId, style);
    return style;
}

// Colour emoji are decoded bitmaps, slow to draw: each avatar is drawn once and reused.
QPixmap SidebarDelegate::avatarPixmap(const QString& text, const QColor& bg, const QColor& fg, bool emoji,
                                      qreal dpr) const {
    // The key holds the text, both colours, the emoji flag and the pixel ratio, so the same avatar
    // on a screen of another scale gets its own pixmap.
    const QString key =
        QStringLiteral("%1|%2|%3|%4|%5").arg(text).arg(bg.rgba()).arg(fg.rgba()).arg(emoji).arg(dpr);
    if (const auto it = m_avatars.constFind(key); it != m_avatars.cend())
        return *it;
    const int a = size::sidebarAvatar;
    // Sized in device pixels: for example, a 36 px avatar at ratio 1.5 gives 54×54.
    // setDevicePixelRatio lets the painter keep working in a×a.
    QPixmap pixmap(QSize(a, a) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawEllipse(QRectF(0, 0, a, a));
    // An emoji is drawn three pixels above the title size and not bold; letters use the heading
    // size in bold.
    p.setFont(fontOf(emoji ? font::title + 3 : font::heading, !emoji));
    p.setPen(fg);
    p.drawText(QRect(0, 0, a, a), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.end();
    // Past 512 entries the whole cache is dropped, and later paints redraw what they need.
    if (m_avatars.size() > 512) // letters of many colleagues: keep the cache small
        m_avatars.clear();
    m_avatars.insert(key, pixmap);
    return pixmap;
}

void SidebarDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const ListRow& row = model->row(index.row());
    const int i = index.row();
    // With no keyboard cursor (-1) the row's own selected flag decides. While the walk is on, only
    // the cursor's row is highlighted.
    const bool highlighted = m_state.rowCursor() == -1 ? row.selected : i == m_state.rowCursor();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRect r = option.rect;

    // Background.
    const QRectF card =
        QRectF(r).adjusted(space::s + 0.5, space::xxs + 0.5, -space::s - 0.5, -space::xxs - 0.5);
    // The card is inset by half a pixel so its 1 px border falls on pixel centres. A plain row
    // gets only a divider under it, inset by space::l at each end.
    if (highlighted) {
        p->setPen(Qt::NoPen);
        p->setBrush(color::brandTint);
        p->drawRoundedRect(card, radius::control, radius::control);
    } else if (row.isEntry) {
        p->setPen(QPen(color::brandBorder, 1));
        p->setBrush(color::brandTintSubtle);
        p->drawRoundedRect(card, radius::control, radius::control);
    } else {
        p->setPen(QPen(color::divider, 1));
        p->drawLine(QPointF(r.left() + space::l, r.bottom() + 0.5),
                    QPointF(r.right() - space::l, r.bottom() + 0.5));
    }

    // Avatar.
    const int a = size::sidebarAvatar;
    // Centred vertically in the row.
    const QRect avatar(r.left() + space::l + space::xs, r.top() + (r.height() - a) / 2, a, a);
    QColor avatarBg = color::secondaryTint;
    QColor avatarFg = color::textOnBrand;
    QString avatarText = row.avatar.text;
    bool emoji = row.avatar.emoji;
    // A digital employee's style sets the colours and the emoji, whatever row.avatar holds.
    if (row.deId) {
        const ui::DeStyle style = styleFor(*row.deId);
        avatarBg = QColor::fromRgba(style.bg);
        avatarFg = QColor::fromRgba(style.accent); // glyphs that draw in one colour
        avatarText = style.emoji;
        emoji = true;
    } else if (!emoji) {
        avatarBg = color::secondary;
    } else {
        avatarFg = color::textTitle;
        if (row.isEntry)
            avatarBg = color::surface;
    }
    // Colours given in row.avatar override every choice above, including an employee's style.
    if (row.avatar.background.isValid())
        avatarBg = row.avatar.background;
    if (row.avatar.foreground.isValid())
        avatarFg = row.avatar.foreground;
    // The ratio comes from the painted device, so the pixmap matches the screen it lands on.
    p->drawPixmap(avatar.topLeft(),
                  avatarPixmap(avatarText, avatarBg, avatarFg, emoji, p->device()->devicePixelRatioF()));

    // The text column.
    const int left = avatar.right() + 1 + space::l;
    const int right = r.right() - space::l - space::xs;
    const int lineH = (a) / 2;
    const QRect line1(left, avatar.top(), right - left, lineH);
    const QRect line2(left, avatar.top() + lineH, right - left, a - lineH);

    // First line, right end: the time, then the busy gear.
    int end = line1.right();
    // `end` moves left from the right edge. Each item placed there subtracts its width plus a gap,
    // and the title gets what remains.
    if (row.busy) {
        const int g = size::sidebarGear;
        // Translating to the centre before rotating makes the gear spin in place. The save and
        // restore undo the transform.
        const QPointF centre(end - g / 2.0, line1.center().y() + 0.5);
        p->save();
        p->translate(centre);
        p->rotate(m_gearAngle);
        ui::icon(QStringLiteral("gear"), color::brand, g).paint(p, QRect(-g / 2, -g / 2, g, g));
        p->restore();
        end -= g + space::xs;
    }
    if (!row.time.isEmpty()) {
        // Cached by the raw server time until resetStyles, so the text formatted against clockNow
        // at the first paint stays until then.
        auto cached = m_times.constFind(row.time);
        if (cached == m_times.cend())
            cached = m_times.insert(row.time, ui::fmtListTime(row.time, m_state.clockNow()));
        const QString when = *cached;
        // An empty short time takes no room.
        if (!when.isEmpty()) {
            const QFont f = fontOf(font::caption);
            const QFontMetrics fm(f);
            const int w = fm.horizontalAdvance(when);
            p->setFont(f);
            p->setPen(color::textCaption);
            p->drawText(QRect(end - w, line1.top(), w, line1.height()), Qt::AlignRight | Qt::AlignVCenter,
                        when);
            end -= w + space::m;
        }
    }

    // Title, and the owner after " -" in the standard edition.
    {
        const QFont tf = fontOf(font::input, true);
        const QFontMetrics tfm(tf);
        // Clamped at 0 when the time and the gear take the whole width.
        const int room = std::max(0, end - line1.left());
        const QString title = tfm.elidedText(oneLine(row.title), Qt::ElideRight, room);
        p->setFont(tf);
        p->setPen(highlighted ? color::textAccent : color::textTitle);
        p->drawText(QRect(line1.left(), line1.top(), room, line1.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        const int used = tfm.horizontalAdvance(title);
        // The suffix is drawn only outside the edu edition and only when the elided title leaves
        // room. It starts where the title's text ends and is elided into what is left.
        if (row.suffix && !row.suffix->isEmpty() && !m_state.isEduEdition() && used < room) {
            const QFont sf = fontOf(font::small);
            const QFontMetrics sfm(sf);
            const int sroom = room - used;
            const QString suffix =
                sfm.elidedText(QStringLiteral(" -") + oneLine(*row.suffix), Qt::ElideRight, sroom);
            p->setFont(sf);
            p->setPen(color::textCaption);
            p->drawText(QRect(line1.left() + used, line1.top(), sroom, line1.height()),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, suffix);
        }
    }

    // Second line: the subtitle, then the dot or the unread badge at its right end.
    int end2 = line2.right();
    // The dot takes precedence: a row with a dot and an unread count shows only the dot.
    if (row.dot) {
        const int d = size::unreadDot;
        p->setPen(Qt::NoPen);
        p->setBrush(color::unreadBadge);
        p->drawEllipse(QRectF(end2 - d, line2.center().y() - d / 2.0 + 1, d, d));
        end2 -= d + space::m;
    } else if (row.unread > 0) {
        const QString count = badgeText(row.unread);
        const QFont bf = fontOf(font::caption, true);
        const QFontMetrics bfm(bf);
        const int h = size::sidebarBadge;
        // At least as wide as it is tall, so a single digit makes a circle and "99+" makes a wider
        // pill padded by space::s on each side.
        const int w = std::max(h, bfm.horizontalAdvance(count) + space::s * 2);
        const QRectF badge(end2 - w, line2.center().y() - h / 2.0 + 1, w, h);
        p->setPen(Qt::NoPen);
        p->setBrush(color::unreadBadge);
        p->drawRoundedRect(badge, h / 2.0, h / 2.0);
        p->setFont(bf);
        p->setPen(color::textOnBrand);
        p->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, count);
        end2 -= w + space::m;
    }
    const QFont subFont = fontOf(font::small);
    const QFontMetrics subFm(subFont);
    const int subRoom = std::max(0, end2 - line2.left());
    p->setFont(subFont);
    // Placeholder subtitles get their own colour.
    p->setPen(row.subtitleIsPlaceholder ? color::textPlaceholder : color::textHint);
    p->drawText(QRect(line2.left(), line2.top(), subRoom, line2.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                subFm.elidedText(oneLine(row.subtitle), Qt::ElideRight, subRoom));
    p->restore();
}

// ---- list ---------------------------------------------------------------------------------------

SidebarList::SidebarList(WorkbenchLists& state, QWidget* parent) : QListView(parent), m_state(state) {
    setObjectName(QStringLiteral("sidebarList"));
    // The view takes one row's size for all of them, which matches the delegate's fixed height.
    setUniformItemSizes(true);
    // Highlighting comes from the state (selected or rowCursor), not from the view's selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    // Wheel and scroll-bar steps move a third of a row.
    verticalScrollBar()->setSingleStep(size::sidebarRowHeight / 3);
    // A click taps the row, the same call that Enter makes.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_state.tapRow(index.row());
    });
}

void SidebarList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        // Repeats of a held key are ignored, so each press moves the walk one row. Ignored events
        // go on to the parent.
        if (event->isAutoRepeat()) {
            event->ignore();
            return;
        }
        // The walk reports whether it took the key. When it did not, the key goes on to the
        // parent.
        if (m_state.onListKey(key == Qt::Key_Down ? 1 : -1))
            event->accept();
        else
            event->ignore();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // Enter acts on the cursor's row, or else on the first selected row. With neither, it
        // falls through to the switch below, which ignores it.
        int at = m_state.rowCursor();
        if (at < 0) {
            for (int i = 0; i < m_state.rows().size(); ++i) {
                if (m_state.rows().at(i).selected) {
                    at = i;
                    break;
                }
            }
        }
        if (at >= 0 && at < m_state.rows().size()) {
            m_state.tapRow(at);
            event->accept();
            return;
        }
    }
    // Page and Home/End keys scroll; nothing else moves the walk.
    switch (key) {
    // These go to the scroll area's handler rather than QListView's, so the view's own current
    // index is not moved.
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    // Every other key goes on to the parent.
    default:
        event->ignore();
    }
}

void SidebarList::scrollRowToCentre(int index) {
    if (!model() || index < 0 || index >= model()->rowCount())
        return;
    const QRect rect = visualRect(model()->index(index, 0));
    if (!rect.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The current value plus the row centre's distance from the viewport's middle, clamped to the
    // bar's range. For example, value 200 with the centre at y 500 in a 400-high viewport gives
    // 200 + 500 − 200 = 500.
    const int target = std::clamp(bar->value() + rect.center().y() - viewport()->height() / 2, bar->minimum(),
                                  bar->maximum());
    // A running scroll is deleted first so two animations never drive the bar at once. Deleting it
    // leaves the bar where that scroll had reached.
    if (m_scrollAnimation)
        delete m_scrollAnimation.data();
    // Already in place: no animation is started.
    if (target == bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    m_scrollAnimation = animation;
    // DeleteWhenStopped frees the animation when it ends, and the QPointer then turns null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vantrel::workbench
