#pragma once

// The sidebar's list: a model over the state's rows and a delegate that paints each row (no
// widget per row), so a list of thousands scrolls and filters without building anything for the
// rows off screen.

#include "ui/display_helpers.h"
#include "workbench/state/workbench_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QVariantAnimation;

namespace vantrel::workbench {

class WorkbenchLists;

class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Roles beyond the display role (the title): the rest of a row is read with row().
    enum Role { SubtitleRole = Qt::UserRole + 1, TimeRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the rows: the same number of rows only repaints, another number resets the list.
    void setRows(QList<ListRow> rows);
    const ListRow& row(int index) const { return m_rows.at(index); }
    const QList<ListRow>& rows() const { return m_rows; }

private:
    QList<ListRow> m_rows;
};

// Paints a row as the state describes it: highlight, avatar, title with its suffix, the time and
// the busy gear, the subtitle with its dot or unread badge.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SidebarDelegate(WorkbenchLists& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The digital employees' avatar styles (found again by id) and the rows' short times; forgotten
    // at every render of the list.
    void resetStyles();
    // The busy gear's angle, in degrees.
    void setGearAngle(qreal degrees) { m_gearAngle = degrees; }
    // The unread badge's text: the count, "99+" from 100 on.
    static QString badgeText(qint64 unread);

private:
    ui::DeStyle styleFor(qint64 deId) const;
    QPixmap avatarPixmap(const QString& text, const QColor& bg, const QColor& fg, bool emoji,
                         qreal dpr) const;

    WorkbenchLists& m_state;
    mutable QHash<qint64, ui::DeStyle> m_styles;
    mutable QHash<qint64, qsizetype> m_employeeIndex;
    mutable QHash<QString, QPixmap> m_avatars;
    mutable QHash<QString, QString> m_times; // server time → its short text, until the next render
    qreal m_gearAngle = 0;
};

// The list view: the state's keyboard walk on Up and Down (a held key's repeats are ignored),
// Enter opens the row under the cursor, a click taps the row.
class SidebarList : public QListView {
    Q_OBJECT
public:
    SidebarList(WorkbenchLists& state, QWidget* parent = nullptr);

    // Centres row `index` in the view over a short eased scroll.
    void scrollRowToCentre(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    WorkbenchLists& m_state;
    QPointer<QObject> m_scrollAnimation;
};

} // namespace vantrel::workbench
