// Support routines that need the desktop: message boxes, shell open, clipboard, fonts, colours.
#include "window/DesktopServices.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDate>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QStringDecoder>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <limits>

// Outside any namespace, as the resource macro requires.
static void RegisterHarvaneResources() { Q_INIT_RESOURCE(Harvane); }

void InitWindowResources() {
  static const bool done = (RegisterHarvaneResources(), true);
  (void)done;
}

// This unit is always linked into the program, so registering here at start-up makes the icon
// available to every window before any of them is built.
namespace {
[[maybe_unused]] const bool kResourcesRegistered = (InitWindowResources(), true);
}

int MsgBox(const QString& text, const QString& caption, TMessageBoxKind kind, QWidget* owner) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (kind) {
    case TMessageBoxKind::Error: icon = QMessageBox::Critical; break;
    case TMessageBoxKind::Warning: icon = QMessageBox::Warning; break;
    case TMessageBoxKind::Information: icon = QMessageBox::Information; break;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.exec();
  return 1;  // the OK button, the only one offered
}

std::string LongBuildDate(uint32_t packed) {
  const QDate date(2000 + static_cast<int>((packed >> 16) & 0xFF),
                   static_cast<int>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF));
  if (!date.isValid()) return "Unknown Date";
  return QLocale::system().toString(date, QLocale::LongFormat).toStdString();
}

bool ShellOpen(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // Addresses with a scheme ("mailto:", "https://") go to their handler as they are; anything
  // else is a local path. Either way the desktop opens it: no command line is ever built.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  const QUrl url = (!fileName.startsWith(u'/') && scheme.match(fileName).hasMatch())
                       ? QUrl(fileName, QUrl::StrictMode)
                       : QUrl::fromLocalFile(fileName);
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool CopyTextToClipboard(const QString& text) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(text);
  return true;
}

int ScreenDpi() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 96;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 96;
  const int dpi = int(std::lround(screen->logicalDotsPerInchY()));
  return dpi > 0 ? dpi : 96;
}

QFont CreateSystemFont() { return QApplication::font(); }

namespace {

// Font heights follow the logical-font rule: negative = character height in pixels.
constexpr int32_t kMaxFontHeight = 32767;

// points × dpi ÷ 72, to the nearest integer with ties to the even neighbour.
int32_t PointsToHeight(int64_t points, int dpi) {
  const double pixels = std::nearbyint(double(points) * dpi / 72.0);
  const double limited = std::fmin(std::fmax(pixels, -double(kMaxFontHeight)), double(kMaxFontHeight));
  return -int32_t(limited);
}

// The logical height of a QFont: its pixel size when set, else its point size at this dpi.
int32_t FontHeight(const QFont& font, int dpi) {
  if (font.pixelSize() > 0) return -font.pixelSize();
  return -int32_t(std::nearbyint(font.pointSizeF() * dpi / 72.0));
}

bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == ',' || c == ';'; }

// Blanks and control characters.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsTrimmed(s[first])) ++first;
  while (last > first && IsTrimmed(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// A whole-token decimal integer, optionally signed; nothing else reads as one.
bool ReadInteger(const std::string& token, int64_t& value) {
  if (token.empty() || token.size() > 12) return false;
  size_t i = (token[0] == '-' || token[0] == '+') ? 1 : 0;
  if (i == token.size()) return false;
  int64_t v = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    v = v * 10 + (token[i] - '0');
  }
  v = token[0] == '-' ? -v : v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = v;
  return true;
}

}  // namespace

std::string FontToText(const QFont& font) {
  const int dpi = ScreenDpi();
  const int32_t height = FontHeight(font, dpi);
  const long points = std::lround(std::nearbyint(-double(height) * 72.0 / dpi));
  std::string styles;
  if (font.weight() >= QFont::Bold) styles += 'b';
  if (font.italic()) styles += 'i';
  if (font.underline()) styles += 'u';
  if (font.strikeOut()) styles += 's';
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about "..." + std::string here.
  std::string text(1, '"');
  text += font.family().toStdString();
  text += "\" ";
  text += std::to_string(points);
  if (!styles.empty()) text += " " + styles;
  return text;
}

QFont TextToFont(const std::string& description) {
  const int dpi = ScreenDpi();
  int32_t height = PointsToHeight(8, dpi);
  QString face = QStringLiteral("Tahoma");
  bool bold = false, italic = false, underline = false, strikeOut = false;

  size_t pos = 0;
  const size_t n = description.size();
  while (pos < n) {
    std::string token;
    if (description[pos] == '"') {
      size_t end = description.find('"', pos + 1);
      if (end == std::string::npos) end = n;
      token = description.substr(pos + 1, end - pos - 1);
      pos = end + 1;
    } else {
      size_t end = pos;
      while (end < n && !IsSeparator(description[end])) ++end;
      token = description.substr(pos, end - pos);
      pos = end + 1;
    }
    token = Trim(token);
    if (token.empty()) continue;

    const char first = token[0];
    if (token.size() <= 4 && (first == 'b' || first == 'i' || first == 's' || first == 'u')) {
      for (char c : token) {
        if (c == 'b') bold = true;
        else if (c == 'i') italic = true;
        else if (c == 's') strikeOut = true;
        else if (c == 'u') underline = true;
      }
    } else if (first == '-' || (first >= '0' && first <= '9')) {
      int64_t size = 8;
      if (!ReadInteger(token, size)) size = 8;
      height = PointsToHeight(size, dpi);
    } else {
      face = QString::fromUtf8(token.data(), qsizetype(token.size())).left(31);
    }
  }

  QFont font;
  font.setFamily(face);
  font.setFamilies({face});
  // Height 0 asks for the face's default size; Qt has no such request, so 8 points stands in.
  font.setPixelSize(height != 0 ? std::abs(height) : std::abs(PointsToHeight(8, dpi)));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  return font;
}

QColor ColorFromSetting(uint32_t value, const QPalette& palette) {
  if (value < 0x80000000u)
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
  switch (value - 0x80000000u) {
    case 2:   // active caption
    case 13:  // highlight
      return palette.color(QPalette::Highlight);
    case 9:   // caption text
    case 14:  // highlighted text
      return palette.color(QPalette::HighlightedText);
    case 5:  // window background
      return palette.color(QPalette::Base);
    case 8:  // window text
      return palette.color(QPalette::Text);
    case 7:   // menu text
    case 17:  // grey text
    case 18:  // button text
    case 19:  // inactive caption text
    case 23:  // tooltip text
      return palette.color(QPalette::WindowText);
    default:
      return palette.color(QPalette::Window);
  }
}

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

QString BankText(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
