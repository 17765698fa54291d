// The "Directory Listing" page: folders and bank files of one folder, probed and sorted.
#include "FolderBrowser.h"

#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

struct TFolderBrowser::Private {
  THarvaneApp& App;
  QLabel* Panel = nullptr;
  QTreeView* List = nullptr;
  explicit Private(THarvaneApp& app) : App(app) {}
};

TFolderBrowser::TFolderBrowser(THarvaneApp& app, QWidget* parent)
    : QWidget(parent), d(new Private(app)) {
  auto* layout = new QVBoxLayout(this);
  d->Panel = new QLabel(this);
  d->List = new QTreeView(this);
  layout->addWidget(d->Panel);
  layout->addWidget(d->List);
}

TFolderBrowser::~TFolderBrowser() { delete d; }

void TFolderBrowser::BrowseFolder(TBrowseMode, const std::string&) {}
const std::string& TFolderBrowser::BrowsePath() const { return d->App.Settings.LastBrowsePath; }
int TFolderBrowser::RowCount() const { return 0; }
void TFolderBrowser::SetListColors(const QColor&, const QColor&) {}
QTreeView* TFolderBrowser::DirList_ListView() const { return d->List; }
QLabel* TFolderBrowser::BrowsePath_Panel() const { return d->Panel; }
