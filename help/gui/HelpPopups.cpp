/*
 * Shows help pages in two top-level windows, each built around a text browser that reads local
 * pages itself and turns their inline SVG into pictures. An address has to pass the window's
 * OnBeforeNavigate check before its page is loaded, whether it comes from code or from a clicked
 * link. The parameter window loads a page, measures its text, resizes and then appears; the
 * bibliography window navigates and reports refused addresses through OnMessage. Both are made at
 * first use and shared through pointers that go empty when a window dies.
 */
#include "help/gui/HelpPopups.h"

#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QVBoxLayout>

#include "help/HelpTopics.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpResources.h"

namespace vsk {

namespace {

QFont PopupFont() {
  QFont f(QStringLiteral("Times New Roman"));
  f.setPointSize(12);
  return f;
}

// Set once and never reset: a pop-up that was destroyed is not made again, and callers of
// PopupDisplay() and BibPopupDisp() get null from then on.
bool GParameterMade = false, GBibMade = false;
QPointer<TPopupDisplay>& ParameterPopup() {
  static QPointer<TPopupDisplay> popup;
  return popup;
}
QPointer<TBibPopupDisp>& BibPopup() {
  static QPointer<TBibPopupDisp> popup;
  return popup;
}

}  // namespace

// --- the browser ---------------------------------------------------------------------------

THelpPopupBrowser::THelpPopupBrowser(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(true);
  setOpenExternalLinks(false);
}

// Runs for ShowPage, setSource and clicked links alike. A refused address returns before anything
// is touched, so the old page and its markup stay. A non-local address goes on to the base class
// with the markup left empty.
void THelpPopupBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
  if (OnBeforeNavigate && !OnBeforeNavigate(name)) return;
  FMarkup.clear();
  if (name.isLocalFile()) {
    QFile file(name.toLocalFile());
    if (file.open(QIODevice::ReadOnly)) FMarkup = QString::fromUtf8(file.readAll());
  }
  // Inline SVG becomes a picture resource of the document, which the text engine can show.
  static const QRegularExpression svg(QStringLiteral("<svg[\\s\\S]*?</svg>"));
  // The replacements go into a copy; FMarkup keeps the SVG text, which SizeToPage passes on.
  QString html = FMarkup;
  int index = 0;
  // The search resumes one character into the tag just inserted, which cannot match again. With a
  // match at 10 the new tag starts at 10 and the next search at 11, so the loop moves on although
  // the text has changed length.
  for (auto m = svg.match(html); m.hasMatch(); m = svg.match(html, m.capturedStart() + 1)) {
    const QImage picture = SafeSvgPicture(m.captured().toUtf8());
    const QUrl key(QStringLiteral("vsk-svg:%1").arg(index++));
    document()->addResource(QTextDocument::ImageResource, key, picture);
    html.replace(m.capturedStart(), m.capturedLength(),
                 QStringLiteral("<img src=\"%1\">").arg(key.toString()));
  }
  if (!name.isLocalFile()) {
    QTextBrowser::doSetSource(name, type);
    return;
  }
  document()->setMetaInformation(QTextDocument::DocumentUrl, name.toString());
  setHtml(html);
  // Keep the address for relative links and resources.
  document()->setBaseUrl(name);
}

QVariant THelpPopupBrowser::loadResource(int type, const QUrl& name) {
  if (name.scheme() == QLatin1String("vsk-svg")) return document()->resource(type, name);
  // Pictures and styles of a page come from the help folder only.
  return LoadHelpResource(type, document()->baseUrl().resolved(name));
}

bool THelpPopupBrowser::ShowPage(const QString& path) {
  const QUrl url = QUrl::fromLocalFile(path);
  // Asked here as well as in doSetSource, since that one returns nothing and the caller has to
  // learn of a refusal. A file that cannot be read still gives true, with an empty page.
  if (OnBeforeNavigate && !OnBeforeNavigate(url)) return false;
  doSetSource(url, QTextDocument::HtmlResource);
  return true;
}

// --- the parameter pop-up ------------------------------------------------------------------

TPopupDisplay::TPopupDisplay() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  resize(500, 50);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPanel = new QFrame(this);
  FPanel->setFrameShape(QFrame::Box);
  FPanel->setLineWidth(1);
  layout->addWidget(FPanel);
  auto* inner = new QVBoxLayout(FPanel);
  inner->setContentsMargins(1, 1, 1, 1);
  WebBrowser1 = new THelpPopupBrowser(FPanel);
  WebBrowser1->setFrameShape(QFrame::NoFrame);
  // No scroll bars: SizeToPage fits the window to the text instead.
  WebBrowser1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  WebBrowser1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The window takes the size of its page, however small.
  WebBrowser1->setMinimumSize(1, 1);
  FPanel->setMinimumSize(1, 1);
  setMinimumSize(1, 1);
  // Only pages of the help folder.
  WebBrowser1->OnBeforeNavigate = [](const QUrl& url) { return InsideHelpFolder(url); };
  inner->addWidget(WebBrowser1);
}

TPopupDisplay::~TPopupDisplay() {
  ParameterPopup() = nullptr;
}

int TPopupDisplay::LineHeight() {
  return QFontMetrics(PopupFont()).height();
}
int TPopupDisplay::TextWidth(const QString& text) {
  return QFontMetrics(PopupFont()).horizontalAdvance(text);
}

void TPopupDisplay::SizeToPage() {
  // An empty document keeps the window size and FContent of the page before.
  if (WebBrowser1->document()->isEmpty()) return;
  QString plain = WebBrowser1->document()->toPlainText();
  plain.replace(QChar::ParagraphSeparator, QChar('\n'));
  plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const std::string text = plain.toStdString();
  FContent = PopupContentSize(
      text, WebBrowser1->Markup().toStdString(),
      [](std::string_view line) {
        return TextWidth(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
      },
      LineHeight());
  // The extra pixels leave room for the frame around the browser: content of 300 by 40 gives a
  // window of 308 by 44.
  if (WebBrowser1->size() != QSize(FContent.Width, FContent.Height))
    resize(FContent.Width + 8, FContent.Height + 4);
}

void TPopupDisplay::ShowPage(const QString& path, QPoint globalPos) {
  if (path.isEmpty() || !WebBrowser1->ShowPage(path)) {
    hide();
    return;
  }
  // Sizing needs the loaded document, so it follows the load. The offset keeps the window off the
  // given point: for (100, 200) it opens at (112, 212).
  SizeToPage();
  move(globalPos + QPoint(12, 12));
  show();
}

// --- the bibliography pop-up ---------------------------------------------------------------

TBibPopupDisp::TBibPopupDisp() : QWidget(nullptr, Qt::Tool) {
  setWindowTitle(QStringLiteral("BibPopupDisp"));
  resize(1000, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Box);
  layout->addWidget(panel);
  auto* inner = new QVBoxLayout(panel);
  inner->setContentsMargins(1, 1, 1, 1);
  WebBrowser1 = new THelpPopupBrowser(panel);
  WebBrowser1->OnBeforeNavigate = [this](const QUrl& url) { return BeforeNavigate(url); };
  inner->addWidget(WebBrowser1);
  OnMessage = [this](const QString& text) {
    // The box is freed when closed, and open() returns at once, so the refusal does not wait for
    // the user.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
}

TBibPopupDisp::~TBibPopupDisp() {
  BibPopup() = nullptr;
}

bool TBibPopupDisp::BeforeNavigate(const QUrl& url) {
  // Only pages whose real path lies in the help folder: a word in the address proves nothing.
  if (InsideHelpFolder(url)) return true;
  if (OnMessage) OnMessage(QStringLiteral("External links deactivated."));
  return false;
}

bool TBibPopupDisp::Navigate(const QUrl& url) {
  // A refusal ends here, before setSource would ask the same check again, so its message appears
  // once.
  if (!BeforeNavigate(url)) return false;
  WebBrowser1->setSource(url);
  return true;
}

TPopupDisplay* PopupDisplay() {
  if (!GParameterMade) {
    GParameterMade = true;
    ParameterPopup() = new TPopupDisplay;
  }
  return ParameterPopup();
}

TBibPopupDisp* BibPopupDisp() {
  if (!GBibMade) {
    GBibMade = true;
    BibPopup() = new TBibPopupDisp;
  }
  return BibPopup();
}

}  // namespace vsk
