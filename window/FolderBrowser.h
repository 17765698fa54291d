// The "Directory Listing" page: the folders and bank files of one folder with their header
// facts, the open bank marked, banks opened by double click or Enter.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "shell/Settings.h"

class QLabel;
class QTreeView;

enum class TBrowseMode { Refresh, GoTo, Parent };
enum class TDirEntryKind { Folder, Parent, Bank, OpenBank };

class TFolderBrowser : public QWidget {
  Q_OBJECT

 public:
  // BrowsePath is settings.LastBrowsePath (always ending in "/"); the sort state is
  // settings.SortMethodBrowse; settings outlive the browser. openBankFile tells the file of the
  // bank the window shows (empty for none), asked on the window's thread: the reader itself
  // may be opening another file on a worker meanwhile.
  TFolderBrowser(TSettings& settings, std::function<std::string()> openBankFile,
                 QWidget* parent = nullptr);
  ~TFolderBrowser() override;

  void BrowseFolder(TBrowseMode mode, const std::string& text = {});
  const std::string& BrowsePath() const;
  int RowCount() const;
  // True while the header facts of the listed banks are being read.
  bool Probing() const;
  // Background and text colours of the list (BackColor / TextColor resolved by the window).
  void SetListColors(const QColor& back, const QColor& text);

  QTreeView* FolderView() const;
  QLabel* PathPanel() const;

 signals:
  // A bank row was double-clicked or Enter was pressed on it: the window clears the
  // "Sound Bank" log and opens the bank. The path is the file name's bytes as the folder holds
  // them, so names that are not valid UTF-8 still open.
  void OpenBankRequested(const QByteArray& path);
  // "Directory Listing (%d)" after every listing.
  void CaptionChanged(const QString& caption);

 private:
  // What a double click or Enter does with the selected row.
  void OpenSelected();

  struct Private;
  Private* d;
};
