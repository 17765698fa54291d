// The log list box's model of placeholder rows and its line painter.
#include "window/LogView.h"

#include <QFontInfo>
#include <QPainter>
#include <cstdlib>

#include "window/DesktopServices.h"

TLogModel::TLogModel(THarvaneLogs& logs, QObject* parent)
    : QAbstractListModel(parent), Logs(logs) {}

void TLogModel::SetRowCount(int count) {
  if (count == Rows) return;
  if (count > Rows) {
    // Lines only ever come at the end: the new rows are inserted in one step.
    beginInsertRows(QModelIndex(), Rows, count - 1);
    Rows = count;
    endInsertRows();
    return;
  }
  beginResetModel();
  Rows = count < 0 ? 0 : count;
  endResetModel();
}

int TLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows; }

const TLogEntry* TLogModel::Line(int row) const {
  if (Page < 0 || Page >= kLogCount || row < 0) return nullptr;
  const auto& lines = Logs.Logs[static_cast<size_t>(Page)];
  if (static_cast<size_t>(row) >= lines.size()) return nullptr;
  return &lines[static_cast<size_t>(row)];
}

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows) return {};
  // The text is offered for accessibility and copying; drawing reads the line itself.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    const TLogEntry* line = Line(index.row());
    if (line == nullptr) return {};
    if (role == Qt::ToolTipRole) return {};
    return BankText(line->Text);
  }
  return {};
}

TLogDelegate::TLogDelegate(const TLogModel& model, QObject* parent)
    : QStyledItemDelegate(parent), Model(model) {}

void TLogDelegate::SetLogFont(const QFont& font) {
  Font = font;
  BoldFont = font;
  BoldFont.setBold(true);
  // The absolute font height in pixels plus 5.
  Height = std::abs(QFontInfo(font).pixelSize()) + 5;
}

void TLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const TLogEntry* line = Model.Line(index.row());
  if (line == nullptr) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QRect rect = option.rect;
  painter->save();
  painter->fillRect(rect, selected ? option.palette.highlight().color() : Back);
  QColor color(static_cast<int>(line->Color & 0xFF), static_cast<int>((line->Color >> 8) & 0xFF),
               static_cast<int>((line->Color >> 16) & 0xFF));
  painter->setPen(selected ? option.palette.highlightedText().color() : color);
  painter->setFont((line->Flags & logBold) ? BoldFont : Font);
  const int x = rect.left() + 4 + 16 * line->Indent;
  const QRect textRect(x, rect.top() + 1, std::max(0, rect.right() - x), rect.height() - 1);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    BankText(line->Text));
  painter->restore();
}

QSize TLogDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const TLogEntry* line = Model.Line(index.row());
  int width = 0;
  if (line != nullptr)
    width = 8 + 16 * line->Indent + QFontMetrics(BoldFont).horizontalAdvance(
                                        BankText(line->Text));
  return QSize(width, Height);
}
