// The About box: program title, author, contact links, build date, readme and changelog.
#include "window/AboutBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "shell/Support.h"
#include "window/DesktopServices.h"

namespace {

// Builds a modal dialog on each call and blocks until it is closed. Program texts sit beside a
// clickable icon, above a band of buttons. Clicks on the icon, the contact labels and the Readme
// button end in ShellOpen, and holding Shift swaps readme and changelog on the icon and that
// button. The dialog lives on the stack and owns its child widgets, so they go with it when the
// function returns.
const char* const kAuthorLine = "Written by Kovrin\nFree software for sound designers and modders";
const char* const kMailAddress = "kovrin@example.org";
const char* const kWebAddress = "https://example.org/hv";

// 0x00BBGGRR colours of the texts.
constexpr uint32_t kTitleColor = 0x804000;
// Blue is the high byte here, so 0xFF0000 is pure blue, not red; the title's 0x804000 is red 0,
// green 64, blue 128.
constexpr uint32_t kContactColor = 0xFF0000;
constexpr uint32_t kBuildColor = 0x505050;

QColor RgbSetting(uint32_t value) { return ColorFromSetting(value, QPalette()); }

// A static text (or picture) that reports clicks.
class TClickLabel : public QLabel {
 public:
  TClickLabel(QWidget* parent, std::function<void()> onClick)
      : QLabel(parent), OnClick(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Acts on release, not press. Qt sends the release to the widget where the button went down, so
  // dragging off the label before letting go cancels the click.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      OnClick();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> OnClick;
};

QLabel* TextLabel(QLabel* label, const QString& text, uint32_t color) {
  label->setText(text);
  // Plain text keeps a title with angle brackets or ampersands from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, RgbSetting(color));
  label->setPalette(palette);
  return label;
}

QString ProgramFile(const char* name) {
  return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name);
}

// Asks the system which keys are held right now, instead of using the state of the last event Qt
// handled.
bool ShiftHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

}  // namespace

void ShowAboutBox(QWidget* owner, uint32_t buildValue, const QString& title) {
  InitWindowResources();
  QDialog box(owner);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(QStringLiteral("About ") + title);
  box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  QPalette boxPalette = box.palette();
  boxPalette.setColor(QPalette::Window, box.palette().color(QPalette::Base));
  box.setPalette(boxPalette);
  box.setAutoFillBackground(true);

  auto* icon = new TClickLabel(&box, [] {
    ShellOpen(ProgramFile(ShiftHeld() ? "readme.txt" : "changelog.txt"));
  });
  icon->setObjectName(QStringLiteral("Icon"));
  icon->setPixmap(QIcon(QStringLiteral(":/icons/harvane.png")).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* titleLabel = TextLabel(new QLabel(&box), title, kTitleColor);
  titleLabel->setObjectName(QStringLiteral("Title"));
  QFont titleFont(QStringLiteral("Verdana"));
  titleFont.setPixelSize(19);
  titleFont.setBold(true);
  titleLabel->setFont(titleFont);

  auto* author = TextLabel(new QLabel(&box), QString::fromUtf8(kAuthorLine), kTitleColor);
  author->setObjectName(QStringLiteral("Author"));

  TClickLabel* mail = nullptr;
  // The pointer variable is captured by reference because it gets its value only after the
  // constructor, which takes the lambda, has returned. At most the first 23 characters of the
  // label's text are opened.
  mail = new TClickLabel(&box, [&mail] { ShellOpen(QStringLiteral("mailto:") + mail->text().left(23)); });
  TextLabel(mail, QString::fromLatin1(kMailAddress), kContactColor)->setObjectName(QStringLiteral("Mail"));
  TClickLabel* web = nullptr;
  web = new TClickLabel(&box, [&web] { ShellOpen(web->text().left(23)); });
  TextLabel(web, QString::fromLatin1(kWebAddress), kContactColor)->setObjectName(QStringLiteral("Web"));

  auto* build = TextLabel(
      new QLabel(&box),
      QStringLiteral("Compiled on ") + QString::fromStdString(LongBuildDate(buildValue)),
      kBuildColor);
  build->setObjectName(QStringLiteral("Build"));

  auto* separator = new QFrame(&box);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);

  // The band behind the buttons, filled with the button face colour.
  auto* band = new QWidget(&box);
  band->setObjectName(QStringLiteral("Band"));
  QPalette bandPalette = band->palette();
  bandPalette.setColor(QPalette::Window, box.palette().color(QPalette::Button));
  band->setPalette(bandPalette);
  band->setAutoFillBackground(true);
  band->setFixedHeight(35);

  auto* readme = new QPushButton(QStringLiteral("&Readme"), band);
  readme->setObjectName(QStringLiteral("Readme"));
  // Push buttons in a dialog are auto-default, so this one would take Enter over from Close on
  // getting the focus.
  readme->setAutoDefault(false);
  const QFileInfo readmeInfo(ProgramFile("readme.txt"));
  // Checked once, while the box is built; a folder of that name does not count as a readme.
  readme->setEnabled(readmeInfo.exists() && !readmeInfo.isDir());
  QObject::connect(readme, &QPushButton::clicked, &box, [] {
    ShellOpen(ProgramFile(ShiftHeld() ? "changelog.txt" : "readme.txt"));
  });
  auto* close = new QPushButton(QStringLiteral("&Close"), band);
  close->setObjectName(QStringLiteral("Close"));
  close->setDefault(true);
  QObject::connect(close, &QPushButton::clicked, &box, &QDialog::accept);

  auto* bandLayout = new QHBoxLayout(band);
  bandLayout->setContentsMargins(9, 4, 9, 4);
  bandLayout->addWidget(readme);
  bandLayout->addStretch(1);
  bandLayout->addWidget(close);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(titleLabel);
  texts->addWidget(author);
  texts->addSpacing(4);
  texts->addWidget(mail);
  texts->addWidget(web);
  texts->addSpacing(6);
  texts->addWidget(build);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(12, 12, 12, 8);
  top->setSpacing(14);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);

  auto* layout = new QVBoxLayout(&box);
  // No outer margins, so that the separator and the band reach the dialog's edges; the upper part
  // has margins of its own.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(separator);
  layout->addWidget(band);
  box.setMinimumWidth(340);

  close->setFocus(Qt::OtherFocusReason);
  // Runs a nested event loop until the box closes. The mail and web variables must stay in scope
  // until then, as their click handlers refer to them.
  box.exec();
}
