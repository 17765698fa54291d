// The log list box: a model of placeholder rows over one of the logs and the delegate that
// draws each line with its indent, colour and weight.
#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QStyledItemDelegate>

#include "shell/Logs.h"

// Rows are placeholders: their count follows the log on screen, their text is looked up in
// the logs when drawn.
class TLogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  TLogModel(THarvaneLogs& logs, QObject* parent = nullptr);

  // More rows are appended in one step; fewer rebuild the rows.
  void SetRowCount(int count);
  // The log the rows stand for (3 and others: none).
  void SetPage(int page) { Page = page; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The line behind a row of the log on screen, or nullptr.
  const TLogEntry* Line(int row) const;

 private:
  THarvaneLogs& Logs;
  int Page = 0;
  int Rows = 0;
};

class TLogDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TLogDelegate(const TLogModel& model, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  void SetLogFont(const QFont& font);
  int ItemHeight() const { return Height; }
  QColor Back;

 private:
  const TLogModel& Model;
  QFont Font;
  QFont BoldFont;
  int Height = 18;
};
