#pragma once

// The question sheet's column: a model over every question's text and options, a delegate that
// paints them (no widget per option) and the list that walks them, so that a question with
// thousands of options opens as fast as one with three. Row heights are measured once per width.

#include "api/json.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class QTextLayout;

namespace vantrel::workbench {

// One row of the column: a question's text, or one of its options.
struct QuestionRow {
    int question = 0;
    int position = -1; // the option's place in its question, from 0; -1: the question's text
    QString text;      // the question's text, or the option's label (line feeds as line breaks)
    QString value;     // the option's value
    bool isOption() const { return position >= 0; }
};

class QuestionOptionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NumberRole = Qt::UserRole + 1, SelectedRole, ValueRole };
    // `questions` as AgentQuestions::normalizeQuestions gives them; `chosen` tells whether
    // an option's value is chosen for its question.
    QuestionOptionsModel(const QList<api::Json>& questions,
                         std::function<bool(int question, const QString& value)> chosen,
                         QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QuestionRow& row(int index) const { return m_rows.at(index); }
    // The row of option `position` of question `question`; -1 when there is none.
    int rowOf(int question, int position) const;
    int optionCount(int question) const;
    // The answers changed: the options repaint.
    void choicesChanged();

private:
    QList<QuestionRow> m_rows;
    QList<int> m_textRows; // the row of each question's text
    QList<int> m_counts;   // each question's number of options
    std::function<bool(int, const QString&)> m_chosen;
};

// Paints a question's text (14 px, weight 600) or an option: a rounded box, the numbered circle
// and the wrapped label, marked while chosen, ringed while it has the keyboard.
class QuestionOptionsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QuestionOptionsDelegate(QListView* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of a row at a width of the column (remembered until the width changes).
    int rowHeight(const QuestionRow& row, int index, int width) const;

private:
    QListView* m_list;
    mutable int m_width = -1;
    mutable QHash<int, int> m_heights; // by row, at m_width
};

// The list: Up and Down move among the options, Space and Enter choose the current one, a click
// chooses the option under it.
class QuestionOptionsList : public QListView {
    Q_OBJECT
public:
    QuestionOptionsList(QuestionOptionsModel* model, QWidget* parent = nullptr);

    QuestionOptionsModel* optionsModel() const { return m_model; }
    // The height of every row at `width`, counted until it passes `limit`.
    int contentHeight(int width, int limit) const;

signals:
    void optionTapped(int question, const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void measureRows();
    void tapRow(int row);
    int nextOption(int from, int step) const;

    QuestionOptionsModel* m_model;
    QuestionOptionsDelegate* m_delegate;
    int m_laidOutWidth = -1;
};

} // namespace vantrel::workbench
