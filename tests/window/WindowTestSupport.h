// A main window over a scratch program folder for the window tests, with message boxes and
// dialogs answered by the test.
#pragma once

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QLocale>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "reader/TextFormat.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "window/BankView.h"
#include "window/FolderBrowser.h"
#include "window/LogPages.h"
#include "window/LogView.h"
#include "window/MainWindow.h"
#include "window/SampleModel.h"
#include "window/SampleTransport.h"
#include "window/SoundPanel.h"
#include "window/audio/AudioOutput.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

inline void PinLocale() {
  QLocale::setDefault(QLocale::c());
  SetThousandsSeparator(",");
  SetDecimalSeparator(".");
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PCM sample of `frames` 16-bit frames.
inline Fsb4SampleSpec PcmSample(const std::string& name, uint32_t frames, uint16_t channels = 1) {
  Fsb4SampleSpec s;
  s.Name = name;
  s.SampleCount = frames;
  s.Channels = channels;
  s.Mode = 0x10 | (channels == 2 ? 0x40 : 0x20);
  s.Data.assign(static_cast<size_t>(frames) * channels * 2, 0x11);
  return s;
}

inline Bytes SmallFsb4(const std::vector<std::string>& names) {
  Fsb4BankSpec bank;
  uint32_t frames = 100;
  for (const std::string& name : names) bank.Samples.push_back(PcmSample(name, frames += 10));
  return BuildFsb4(bank);
}

// The user and the desktop as a test plays them: each answer is a function the test sets; an
// unset one answers No or Cancel, opens nothing and starts nothing.
struct TTestDesk : IWindowDesk {
  std::function<void(const QString& text, TMessageBoxKind kind)> MessageBoxShown;
  std::function<bool(const QString& text)> QuestionAsked;
  // A box with one more button than OK: true presses that one. Unset: recorded as a plain box.
  std::function<bool(const QString& text, const QString& action)> ActionBoxShown;
  std::function<bool(QString& value)> InputValueAsked;
  std::function<bool(QString& folder)> BrowseFolderAsked;
  std::function<bool(QString& fileName)> OpenFileAsked;
  std::function<bool(QString& fileName)> SaveFileAsked;
  std::function<TUnsavedAnswer(const QString& text)> UnsavedAsked;
  // The key dialog: (bank, why it asks again) -> OK; the key typed and the "Remember" box.
  std::function<bool(const QString& fileName, const QString& problem, QString& key,
                     bool& remember)>
      KeyAsked;
  // The dialog before a replacement is encoded: (what it will do, "Don't ask again") -> go on.
  // Unset: goes on.
  std::function<bool(const QString& text, bool& dontAskAgain)> ReplacementAsked;
  std::function<void(const QString& program, const QString& argument)> ProgramStarted;
  std::function<bool(const QString& target)> ShellOpened;
  // The player's output; the desktop's device when unset.
  std::function<std::unique_ptr<IAudioOutput>()> Output;

  void MessageBox(QWidget*, const QString& text, TMessageBoxKind kind) override {
    if (MessageBoxShown) MessageBoxShown(text, kind);
  }
  bool MessageBoxWithAction(QWidget* owner, const QString& text, TMessageBoxKind kind,
                            const QString& action) override {
    if (ActionBoxShown) return ActionBoxShown(text, action);
    MessageBox(owner, text, kind);
    return false;
  }
  bool Question(QWidget*, const QString& text) override {
    return QuestionAsked && QuestionAsked(text);
  }
  bool InputValue(QWidget*, const QString&, QString& value) override {
    return InputValueAsked && InputValueAsked(value);
  }
  bool BrowseFolder(QWidget*, const QString&, QString& folder) override {
    return BrowseFolderAsked && BrowseFolderAsked(folder);
  }
  bool OpenFile(QWidget*, const QString&, const QString&, QString& fileName) override {
    return OpenFileAsked && OpenFileAsked(fileName);
  }
  bool SaveFile(QWidget*, const QString&, const QString&, QString& fileName) override {
    return SaveFileAsked && SaveFileAsked(fileName);
  }
  TUnsavedAnswer AskUnsaved(QWidget*, const QString& text) override {
    return UnsavedAsked ? UnsavedAsked(text) : TUnsavedAnswer::Cancel;
  }
  bool AskKey(QWidget*, const QString& fileName, const QString& problem, QString& key,
              bool& remember) override {
    return KeyAsked && KeyAsked(fileName, problem, key, remember);
  }
  bool ConfirmReplacement(QWidget*, const QString& text, bool& dontAskAgain) override {
    return !ReplacementAsked || ReplacementAsked(text, dontAskAgain);
  }
  void StartProgram(const QString& program, const QString& argument) override {
    if (ProgramStarted) ProgramStarted(program, argument);
  }
  bool ShellOpen(const QString& target) override { return ShellOpened && ShellOpened(target); }
  std::unique_ptr<IAudioOutput> AudioOutput() override {
    return Output ? Output() : TDesktopDesk().AudioOutput();
  }
};

class TWindowRun {
 public:
  TWindowRun() {
    Desk.MessageBoxShown = [this](const QString& text, TMessageBoxKind kind) {
      Boxes << QString::number(static_cast<uint32_t>(kind), 16) + "|" + text;
    };
  }
  ~TWindowRun() { Stop(); }

  std::string ProgramDir() const { return Dir.Path() + "/"; }
  std::string Ini() const { return Dir.File("Harvane.ini"); }

  void Start(const std::vector<std::string>& arguments = {}) {
    App = std::make_unique<THarvaneApp>();
    App->ProgramDir = ProgramDir();
    Form = std::make_unique<TMainWindow>(*App, &Desk);
    Form->createWindow(arguments);
    Form->showFromSettings();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    // A bank named on the command line opens on the worker.
    if (!arguments.empty()) QVERIFY(Idle());
  }
  void Stop() {
    if (Form) Form->close();
    Form.reset();
    App.reset();
  }
  QAction* Action(const char* name) const { return Form->findChild<QAction*>(name); }
  // Waits for the end of the open, scan or extraction running on the worker thread, if any.
  bool Idle() const {
    return QTest::qWaitFor([this] { return !Form->working(); }, 20000);
  }
  // Runs a command and waits for the work it started.
  void Run(const char* action) const {
    Action(action)->trigger();
    QVERIFY(Idle());
  }
  // Opens a bank as the command line does and waits for the end of the open (a file without a
  // bank at its start is searched); true when a bank was loaded.
  bool Open(const std::string& path) const {
    QSignalSpy opened(Form.get(), &TMainWindow::bankOpened);
    Form->OpenBank(path);
    return Idle() && !opened.isEmpty() && opened.last().at(0).toBool();
  }
  std::vector<std::string> Log(uint8_t index) const {
    std::vector<std::string> texts;
    for (const TLogEntry& line : App->Logs.Lines(index)) texts.push_back(line.Text);
    return texts;
  }
  QString Cell(int row, int column) const {
    return Model()->data(Model()->index(row, column), Qt::DisplayRole).toString();
  }

  // The window's parts and their widgets, found as a user would see them.
  template <typename T>
  T* Part(const char* name = nullptr) const {
    T* part = name != nullptr ? Form->findChild<T*>(name) : Form->findChild<T*>();
    if (part == nullptr) qFatal("no %s in the window", name != nullptr ? name : "part");
    return part;
  }
  TBankView* Bank() const { return Part<TBankView>(); }
  TSampleModel* Model() const { return Bank()->model(); }
  QTreeView* List() const { return Part<QTreeView>("Entry_ListView"); }
  TLogPages* Pages() const { return Part<TLogPages>(); }
  QListView* LogList() const { return Part<QListView>("Log_ListBox"); }
  TLogModel* LogModel() const { return qobject_cast<TLogModel*>(LogList()->model()); }
  TFolderBrowser* Browser() const { return Part<TFolderBrowser>("FolderBrowser"); }
  TSoundPanel* Sound() const { return Part<TSoundPanel>(); }
  TSamplePlayer* Player() const { return Part<TSamplePlayer>("Player"); }
  TWaveformView* Waveform() const { return Part<TWaveformView>("Waveform"); }
  TSampleTransport* Transport() const { return Part<TSampleTransport>("Transport"); }
  // The label beside the status panels that says why nothing plays.
  QLabel* SoundReason() const { return Part<QLabel>("SoundPanel"); }
  QLabel* StatusPanel(int panel) const {
    return Form->findChild<QLabel*>(QString("StatusPanel%1").arg(panel));
  }

  ScratchDir Dir;
  TTestDesk Desk;
  std::unique_ptr<THarvaneApp> App;
  std::unique_ptr<TMainWindow> Form;
  QStringList Boxes;
};
