#pragma once

// The reception panel's list of visitor sessions or leads: a model over the state's list and a
// delegate that paints the rows, so that only the rows on screen are drawn.

#include "api/reception_records.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

namespace vantrel::panels {

class ReceptionQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Gives whether anything changed (an unchanged reload leaves the rows alone).
    bool setItems(const QList<api::ReceptionSession>& items, bool leads);
    // The row of this session id shows as selected ("" selects none).
    void setSelectedSessionId(const QString& sessionId);
    const QList<api::ReceptionSession>& items() const { return m_items; }
    bool leads() const { return m_leads; }
    const QString& selectedSessionId() const { return m_selected; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<api::ReceptionSession> m_items;
    bool m_leads = false;
    QString m_selected;
};

class ReceptionQueueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kAvatar = 36;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vantrel::panels
