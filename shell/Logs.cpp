// The three logs as data: lines, captions, remembered selections, message-box requests and
// the log file.
#include "shell/Logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "reader/TextFormat.h"
#include "shell/Support.h"

namespace {

const std::array<const char*, kPageCount> kBaseCaptions = {"Sound Bank", "Sample", "Extraction",
                                                           "Directory Listing"};

}  // namespace

THarvaneLogs::THarvaneLogs() = default;

std::string THarvaneLogs::BaseCaption(int page) {
  if (page < 0 || page >= kPageCount) return std::string();
  return kBaseCaptions[static_cast<size_t>(page)];
}

void THarvaneLogs::AddLogLine(uint8_t logIndex, const std::string& text, int32_t indent,
                              uint32_t color, uint32_t flags) {
  if (logIndex >= kLogCount || KeepNoLines) return;
  if (LineSink) {
    LineSink(logIndex, TLogEntry{text, indent, color, flags});
    return;
  }
  if (OtherThreadLine && std::this_thread::get_id() != OwnerThread) {
    OtherThreadLine(logIndex, TLogEntry{text, indent, color, flags});
    return;
  }
  // Lines carry bank names: control characters in them are shown escaped, in the window, the
  // log file and message boxes alike.
  std::vector<TLogEntry>& log = Logs[logIndex];
  log.push_back(TLogEntry{EscapeControlCharacters(text), indent, color, flags});
  if (View != nullptr) {
    View->LogLineAdded(logIndex);
    View->SetPageCaption(logIndex, PageCaption(logIndex));
  }

  if (ConsoleMode || View == nullptr) return;
  if (flags & logInfoBox)
    View->ShowMessageBox(log.back().Text, TMessageBoxKind::Information);
  else if (flags & logWarningBox)
    View->ShowMessageBox(log.back().Text, TMessageBoxKind::Warning);
  else if (flags & logErrorBox)
    View->ShowMessageBox(log.back().Text, TMessageBoxKind::Error);
}

void THarvaneLogs::AddLogLines(uint8_t logIndex, std::vector<TLogEntry> lines) {
  if (logIndex >= kLogCount || KeepNoLines) return;
  const bool elsewhere = LineSink || (OtherThreadLine && std::this_thread::get_id() != OwnerThread);
  std::vector<TLogEntry>& log = Logs[logIndex];
  size_t added = 0;
  auto tell = [&] {
    if (added == 0 || View == nullptr) return;
    View->LogLinesAdded(logIndex, added);
    View->SetPageCaption(logIndex, PageCaption(logIndex));
    added = 0;
  };
  for (TLogEntry& line : lines) {
    const bool box = (line.Flags & (logInfoBox | logWarningBox | logErrorBox)) != 0;
    if (elsewhere || (box && !ConsoleMode && View != nullptr)) {
      tell();
      AddLogLine(logIndex, line.Text, line.Indent, line.Color, line.Flags);
      continue;
    }
    line.Text = EscapeControlCharacters(line.Text);
    log.push_back(std::move(line));
    ++added;
  }
  tell();
}

void THarvaneLogs::ClearLog(uint8_t logIndex) {
  if (logIndex >= kLogCount) return;
  if (View != nullptr) View->LogCleared(logIndex);
  Logs[logIndex].clear();
  if (View != nullptr) View->SetPageCaption(logIndex, PageCaption(logIndex));
}

void THarvaneLogs::RefreshLogView() {
  if (ConsoleMode || SuspendLogRefresh || View == nullptr) return;
  View->RefreshLogView();
}

std::string THarvaneLogs::PageCaption(int page) const {
  if (page < 0 || page >= kPageCount) return std::string();
  if (page >= kLogCount || Logs[page].empty()) return BaseCaption(page);
  return Format("%s (%d)", kBaseCaptions[static_cast<size_t>(page)],
                static_cast<int>(Logs[page].size()));
}

bool THarvaneLogs::AppendLogToFile(uint8_t logIndex, const std::string& fileName) const {
  if (logIndex >= kLogCount || fileName.empty()) return false;
  // Only a regular file is appended to: a link, folder, named pipe or device at the name is
  // refused before it is opened. Read-only: no write permission bit at all (as the read-only
  // attribute, whoever runs us), or not writable by this user.
  struct stat info {};
  if (lstat(fileName.c_str(), &info) == 0 &&
      (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0 || access(fileName.c_str(), W_OK) != 0))
    return false;
  // Whatever came to stand at the name meanwhile: never a link followed, never a wait for a
  // pipe's reader, and the file looked at again once open.
  const int fd = open(fileName.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  std::string text;
  for (const TLogEntry& line : Logs[logIndex]) {
    text.append(static_cast<size_t>(std::max(0, line.Indent)), '\t');
    text += line.Text;
    text += "\r\n";
  }
  if (!Logs[logIndex].empty()) text += "\r\n";
  bool written = true;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written;
}

TFsbLogProc THarvaneLogs::BankLogProc() {
  return [this](const std::string& text, int32_t indent, TLogTone tone, TLogSeverity severity) {
    const TLogLook look = LogLook(tone, severity);
    AddLogLine(logSoundBank, text, indent, look.Color, look.Flags);
  };
}

TFsbLogProc THarvaneLogs::ExtractLogProc() {
  return [this](const std::string& text, int32_t indent, TLogTone tone, TLogSeverity severity) {
    const TLogLook look = LogLook(tone, severity);
    AddLogLine(logExtraction, text, indent, look.Color, look.Flags);
  };
}
