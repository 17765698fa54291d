// The "Directory Listing" page over a folder of 5,000 small banks: the first listing (every
// header read), then a refresh after one of the files changed, as the folder's watcher asks for
// one after each burst of changes. Prints the time until the header facts are all shown and the
// files the refresh read; best and worst of the rounds (ROUNDS, default 5).
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reader/BinaryFile.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "window/FolderBrowser.h"

namespace {

constexpr int kFiles = 5000;

// The open bank as the window tells the browser: here the reader's file, read on this thread.
std::function<std::string()> OpenFileOf(const TBankReader& reader) {
  return [&reader] { return reader.FileName(); };
}

Bytes SmallBank(int seed) {
  Fsb4BankSpec spec;
  std::string name = "s";
  name += std::to_string(seed);
  spec.Samples.push_back(Fsb4Sample(name, 2, PatternBytes(64, uint8_t(seed))));
  return BuildFsb4(spec);
}

// Lists (or refreshes) and waits until every header fact is shown; milliseconds.
double BrowseAndWait(TFolderBrowser& browser, TBrowseMode mode, const std::string& folder) {
  QElapsedTimer timer;
  timer.start();
  browser.BrowseFolder(mode, folder);
  while (browser.Probing()) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(100);
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const char* roundsText = std::getenv("ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 5;
  ScratchDir dir;
  const std::string folder = dir.Path() + "/banks/";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kFiles; ++i) WriteBytes(folder + "b" + std::to_string(i) + ".fsb", SmallBank(i));

  double firstBest = 1e300, firstWorst = 0, refreshBest = 1e300, refreshWorst = 0;
  uint64_t refreshReads = 0;
  for (int round = 0; round < rounds; ++round) {
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    const double first = BrowseAndWait(browser, TBrowseMode::GoTo, folder);
    // One file changes (a new size), as an extraction or a game update changes one.
    WriteBytes(folder + "b" + std::to_string(round) + ".fsb", SmallBank(kFiles + round));
    const uint64_t opened = FilesOpenedForReading();
    const double refresh = BrowseAndWait(browser, TBrowseMode::Refresh, std::string());
    refreshReads = FilesOpenedForReading() - opened;
    if (browser.RowCount() != kFiles + 1) std::printf("listed %d rows\n", browser.RowCount());
    firstBest = std::min(firstBest, first);
    firstWorst = std::max(firstWorst, first);
    refreshBest = std::min(refreshBest, refresh);
    refreshWorst = std::max(refreshWorst, refresh);
  }
  std::printf("folder of %d banks, %d rounds\n", kFiles, rounds);
  std::printf("first listing to all facts shown: %.1f-%.1f ms\n", firstBest, firstWorst);
  std::printf("refresh after one file changed:   %.1f-%.1f ms, %llu files read\n", refreshBest,
              refreshWorst, static_cast<unsigned long long>(refreshReads));
  return 0;
}
