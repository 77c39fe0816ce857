/*
 * Edits the source held inside each help page. A key names the file FPath + key + ".html";
 * LoadPage takes the source out of that page into Memo2, and MakeCurrent parses Memo2 and writes
 * the page back. FHelpKW decides which page the editor's text is saved to, so the save question
 * has to come before the key changes. FOldText holds the source as last loaded or saved, and a
 * difference from Memo2 counts as unsaved. The preview is written beside the real page under a
 * name starting with "~", and its browser replaces inline SVG by drawn pictures with links of
 * their own.
 */
#include "help/gui/EditHelpPage.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "help/HelpTopics.h"
#include "help/PageTemplate.h"
#include "help/gui/HelpPopups.h"
#include "help/gui/HelpResources.h"
#include "platform/FileRead.h"
#include "platform/Text.h"

namespace vsk {

namespace {
// The role in column 0 under which a tree node keeps its TNodeImage number.
constexpr int kImageRole = Qt::UserRole + 1;
// The parameter pop-up keeps this far from the mouse pointer.
constexpr int kPopupOffset = 10;

void SetImage(QTreeWidgetItem* node, int image) {
  if (node) node->setData(0, kImageRole, image);
}

// The parameter page a link names: the part of its file name (behind the last "\" or ":")
// after its first "/."; empty for any other link.
QString ParameterOfLink(const QUrl& link) {
  const QString text = link.toString();
  // Without a "\" or ":" both searches give -1 and the whole text is kept. For "help:Key/.Gain"
  // the name is "Key/.Gain", the marker stands at 3, and the text from 5 on, "Gain", is the
  // parameter.
  const QString name = text.mid(std::max(text.lastIndexOf('\\'), text.lastIndexOf(':')) + 1);
  const qsizetype marker = name.indexOf(QStringLiteral("/."));
  return marker < 0 ? QString() : name.mid(marker + 2);
}

// A formula of a page as the preview shows it: its SVG drawn, and the places of its links in the
// picture's pixels.
struct TFormulaPicture {
  QImage Picture;
  // The areas count from the picture's top left corner, so a document position needs that corner
  // subtracted first.
  std::vector<std::pair<QRectF, QUrl>> Links;
};

// The SVG of a formula drawn at the size of its view box (at most 4000 pixels each way). Its links
// (anchors with an "xlink:href", which the page leaves undeclared) become groups of their own,
// whose areas are taken from the drawing.
TFormulaPicture DrawFormula(QString Svg) {
  static const QRegularExpression anchor(QStringLiteral("<a\\s+xlink:href\\s*=\\s*\"([^\"]*)\"\\s*>"));
  std::vector<QUrl> links;
  // Each opening anchor is overwritten by a group, so the search can go on one character further
  // and ends when none is left. The number in a group's id is the index of its address in links,
  // which joins the two again after drawing.
  for (auto m = anchor.match(Svg); m.hasMatch(); m = anchor.match(Svg, m.capturedStart() + 1)) {
    const QString id = QStringLiteral("vsk-link-%1").arg(links.size());
    links.emplace_back(m.captured(1));
    Svg.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<g id=\"%1\">").arg(id));
  }
  // The opening tags are groups by now; the closing tags have to follow, or the SVG would no
  // longer be well-formed.
  Svg.replace(QStringLiteral("</a>"), QStringLiteral("</g>"));
  TFormulaPicture formula;
  QSvgRenderer renderer(SvgWithoutOutsideReferences(Svg.toUtf8()));
  const QRectF box = renderer.viewBoxF();
  // Width and height are bounded separately, so the two scales below can differ: a view box of
  // 8000 by 1000 is drawn at 4000 by 1000, with sx 0.5 and sy 1.
  const QSize size = box.size().toSize().boundedTo(QSize(4000, 4000));
  if (!renderer.isValid() || size.isEmpty()) {
    formula.Picture = SafeSvgPicture({});
    return formula;
  }
  formula.Picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the page's ground has to show through where the formula
  // draws nothing.
  formula.Picture.fill(Qt::transparent);
  QPainter painter(&formula.Picture);
  renderer.render(&painter, QRectF(QPointF(0, 0), size));
  const double sx = size.width() / box.width(), sy = size.height() / box.height();
  for (size_t i = 0; i < links.size(); ++i) {
    const QString id = QStringLiteral("vsk-link-%1").arg(i);
    if (!renderer.elementExists(id)) continue;
    // The bounds leave out the transforms of the enclosing elements, so these are applied before
    // scaling. With a view box that starts at x 10 and sx 0.5, a link at x 210 lands at pixel 100.
    const QRectF r = renderer.transformForElement(id).mapRect(renderer.boundsOnElement(id));
    formula.Links.emplace_back(
        QRectF((r.x() - box.x()) * sx, (r.y() - box.y()) * sy, r.width() * sx, r.height() * sy), links[i]);
  }
  return formula;
}

// The preview of a page. Each formula of the page (inline SVG, which the text engine shows as
// its bare glyphs) is shown as its picture; its links are reported as the link under the mouse
// as the page's own links are. A parameter link is only pointed at; a click on it leaves the
// page.
class TPagePreview : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  // The page's HTML has to come through here before its pictures: rewriting it fills FFormulas,
  // from which the requests for the pictures are then answered by key.
  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String(kFormulaScheme)) {
      const auto it = FFormulas.find(name.toString());
      return it != FFormulas.end() ? QVariant(it->second.Picture) : QVariant(SafeSvgPicture({}));
    }
    QVariant data = QTextBrowser::loadResource(type, name);
    // Only a page that was read arrives as a byte array; any other result is passed on unchanged.
    if (type == QTextDocument::HtmlResource && data.userType() == QMetaType::QByteArray)
      return FormulasAsPictures(QString::fromUtf8(data.toByteArray())).toUtf8();
    return data;
  }

 protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override {
    // Returning here swallows the click on a parameter link. Local files are exempt because a path
    // through a hidden folder, such as "/home/.docs/Key.html", contains "/." as well and would be
    // taken for a parameter.
    if (!name.isLocalFile() && !ParameterOfLink(name).isEmpty()) return;
    QTextBrowser::doSetSource(name, type);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The base class goes first, since it sets the cursor and reports the text's links itself; run
    // later, it could undo the hand cursor set for a formula's link.
    QTextBrowser::mouseMoveEvent(e);
    const QUrl link = FormulaLinkAt(e->position());
    if (!link.isEmpty()) viewport()->setCursor(Qt::PointingHandCursor);
    // The signal is sent once for each change of link, not for each movement inside the same area.
    if (link == FFormulaLink) return;
    FFormulaLink = link;
    // Off a formula's link and onto a link of the text, the text engine has told its link.
    if (link.isEmpty() && !anchorAt(e->position().toPoint()).isEmpty()) return;
    // The mouse has left a formula's link for ground without a link. The empty link sent next is
    // what makes PreviewLinkHovered hide the pop-up.
    if (link.isEmpty()) viewport()->setCursor(Qt::ArrowCursor);
    emit highlighted(link);
  }

 private:
  static constexpr char kFormulaScheme[] = "vsk-formula";

  QString FormulasAsPictures(QString Html) {
    // Keys are numbered from 0 on each page, so the former page's pictures must go first. The
    // remembered link goes too, or the same address on the new page would pass for no change.
    FFormulas.clear();
    FFormulaLink.clear();
    // The lazy match ends at the first "</svg>", so two formulas on a page stay two, and the
    // character class lets a formula run over several lines.
    static const QRegularExpression svg(QStringLiteral("<svg[\\s\\S]*?</svg>"));
    int index = 0;
    for (auto m = svg.match(Html); m.hasMatch(); m = svg.match(Html, m.capturedStart() + 1)) {
      const QString key = QStringLiteral("%1:%2").arg(kFormulaScheme).arg(index++);
      TFormulaPicture& formula = FFormulas[key] = DrawFormula(m.captured());
      // The tag states the picture's own pixel size, so that it is shown unscaled and the link
      // areas fit it.
      Html.replace(m.capturedStart(), m.capturedLength(),
                   QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">")
                       .arg(key)
                       .arg(formula.Picture.width())
                       .arg(formula.Picture.height()));
    }
    return Html;
  }

  // The link of the formula picture under the point of the viewport; empty off every link.
  QUrl FormulaLinkAt(QPointF Pos) const {
    // The mouse position counts from the viewport and the layout from the top of the document, so
    // the scroll offsets are added.
    const QPointF at = Pos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // Off every image the layout gives an empty name, which is no key of the map.
    const auto it = FFormulas.find(layout->imageAt(at));
    if (it == FFormulas.end()) return {};
    const QPointF corner = PictureCorner(it->first, it->second.Picture.size());
    for (const auto& [area, link] : it->second.Links)
      if (area.contains(at - corner)) return link;
    return {};
  }

  // The top left corner of the picture in the document: on its line's base line.
  QPointF PictureCorner(const QString& Key, QSize Size) const {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
      for (auto f = block.begin(); !f.atEnd(); ++f) {
        const QTextCharFormat format = f.fragment().charFormat();
        if (!format.isImageFormat() || format.toImageFormat().name() != Key) continue;
        // The block's layout counts text positions from the start of the block, a fragment from
        // the start of the document.
        const int offset = f.fragment().position() - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(offset);
        if (!line.isValid()) return {};
        const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft();
        // The picture stands on the base line, so its top lies its height above that. With the
        // line at y 20, an ascent of 50 and a picture 40 high, the top is at y 30 within the
        // block.
        return origin + QPointF(line.cursorToX(offset), line.y() + line.ascent() - Size.height());
      }
    return {};
  }

  std::map<QString, TFormulaPicture> FFormulas;  // by the pictures' addresses
  // The formula link reported last; empty while the mouse is on none.
  QUrl FFormulaLink;
};
}  // namespace

TEditHelpPage::TEditHelpPage(QWidget* parent) : QDialog(parent) {
  setWindowTitle("EditHelpPage");
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);
  QMenu* file = menu->addMenu(tr("File"));
  connect(file->addAction(tr("Save")), &QAction::triggered, this, [this] { Save2Click(); });
  connect(file->addAction(tr("Save and Close")), &QAction::triggered, this, [this] {
    // If the page cannot be written, the dialog stays open with its text.
    if (MakeCurrent() >= 0) {
      FOldText = Memo2->toPlainText().toStdString();
      accept();
    }
  });
  QMenu* edit = menu->addMenu(tr("Edit"));
  connect(edit->addAction(tr("New Text")), &QAction::triggered, this, [this] { NewPage(false); });
  connect(edit->addAction(tr("New Equation")), &QAction::triggered, this, [this] { NewPage(true); });
  QMenu* view = menu->addMenu(tr("View"));
  connect(view->addAction(tr("Update")), &QAction::triggered, this, [this] { UpdatePreview(); });
  QMenu* revision = menu->addMenu(tr("Revision"));
  connect(revision->addAction(tr("Add Revision Tag")), &QAction::triggered, this, [this] { AddRevisionTag(false); });
  connect(revision->addAction(tr("Add ToDo Revision Tag")), &QAction::triggered, this, [this] { AddRevisionTag(true); });

  Edit1 = new QLineEdit(this);
  layout->addWidget(Edit1);
  auto* split = new QSplitter(this);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  TreeView1 = new QTreeWidget(left);
  TreeView1->setHeaderHidden(true);
  MakeAll = new QPushButton(tr("Make All"), left);
  leftLayout->addWidget(TreeView1, 1);
  leftLayout->addWidget(MakeAll);
  auto* middle = new QSplitter(Qt::Vertical, split);
  Memo2 = new QPlainTextEdit(middle);
  Memo1 = new QPlainTextEdit(middle);
  WebBrowser1 = new TPagePreview(split);
  layout->addWidget(split, 1);
  connect(WebBrowser1, &QTextBrowser::highlighted, this,
          [this](const QUrl& link) { PreviewLinkHovered(link); });

  connect(MakeAll, &QPushButton::clicked, this, [this] { MakeAllClick(); });
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    // Set while the code itself moves the selection, so that no save question and no reload
    // follow.
    if (FBlockTreeChange) return;
    // FHelpKW still names the page being left, so a Yes writes the text there; the key moves on
    // only afterwards.
    if (!AskSave(before)) {
      // Cancel keeps the node that was selected.
      FBlockTreeChange = true;
      TreeView1->setCurrentItem(before);
      FBlockTreeChange = false;
      return;
    }
    if (now) {
      SetHelpKW(now->text(0).toStdString());
      LoadHint();
    } else {
      SelectKeyword();
    }
  });
}

// A Now left at its default, the clock's epoch, counts as not set.
std::chrono::system_clock::time_point TEditHelpPage::Time() const {
  return Now == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : Now;
}

// Gives -1 for no node. A node without a stored number reads as 0, which is niGroup, so pages are
// the nodes above 0.
int TEditHelpPage::ImageOf(const QTreeWidgetItem* node) {
  return node ? node->data(0, kImageRole).toInt() : -1;
}

bool TEditHelpPage::SourceChanged() const {
  return Memo2->toPlainText().toStdString() != FOldText;
}

// The node only receives the new picture and may be null; the page written is the one FHelpKW
// names. With No, the changed text is simply not written.
bool TEditHelpPage::AskSave(QTreeWidgetItem* node) {
  if (!SourceChanged()) return true;
  const auto answer = QMessageBox::question(this, QString(), tr("Save changes?"),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) {
    const int state = MakeCurrent();
    if (state >= 0) SetImage(node, ImageOfState(state));
  }
  return true;
}

// Value has to end with a path separator, because file names are made by plain joining: "help/"
// and "Gain" give "help/Gain.html".
void TEditHelpPage::SetPath(const std::string& Value) {
  // The selection handler can set another key while the tree is rebuilt, so this one is held here
  // and put back at the end.
  const std::string key = FHelpKW;
  FPath = Value;
  TreeView1->clear();
  // By name, as the folder lists them where the pages were made: a page comes before the
  // pages of its group and so becomes that group.
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code the iterator does not throw: a folder that cannot be read leaves the tree
  // empty.
  for (std::filesystem::directory_iterator it(FPath, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".html") names.push_back(it->path().stem().string());
  std::sort(names.begin(), names.end());
  for (const std::string& stem : names) {
    const std::string name(Trimmed(stem));
    // This drops the "~" pages that UpdatePreview writes and the parameter pages that belong to
    // another page.
    if (name.empty() || name.starts_with("~") || name.find("_PARAM_") != std::string::npos) continue;
    const bool templ = name.find("HelpTemplate") != std::string::npos;
    if (name.find('_') == std::string::npos && !templ && name.find("HelpOnHelp") == std::string::npos) {
      auto* node = new QTreeWidgetItem(TreeView1, {QString::fromStdString(name)});
      SetImage(node, niNotMade);
      continue;
    }
    const size_t bar = name.find('_');
    // "Gain_Left" goes to the group "Gain" and "HelpTemplateText" to "Templates". "HelpOnHelp"
    // gets a group of its own name with the page as its child.
    const std::string group = bar != std::string::npos ? name.substr(0, bar) : templ ? "Templates" : name;
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
      if (TreeView1->topLevelItem(i)->text(0).toStdString() == group) parent = TreeView1->topLevelItem(i);
    if (!parent) parent = new QTreeWidgetItem(TreeView1, {QString::fromStdString(group)});
    // A page node met earlier turns into a group here: "Gain" sorts before "Gain_Left", enters as
    // a page and then loses its page picture, so SelectKeyword passes it over.
    SetImage(parent, niGroup);
    SetImage(new QTreeWidgetItem(parent, {QString::fromStdString(name)}), niNotMade);
  }
  FHelpKW = key;
  Edit1->setText(QString::fromStdString(FPath + FHelpKW + ".html"));
  SelectKeyword();
}

// Without a matching page node the selection stays where it is. The flag ends up false whatever it
// was before, so a call from a blocked stretch would lift that block.
void TEditHelpPage::SelectKeyword() {
  FBlockTreeChange = true;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
    if (ImageOf(*it) > 0 && (*it)->text(0).toStdString() == FHelpKW) TreeView1->setCurrentItem(*it);
  FBlockTreeChange = false;
}

// Changes the key alone. Memo2 keeps the former page's text until LoadHint runs, so a save between
// the two would put that text under the new key.
void TEditHelpPage::SetHelpKW(const std::string& Value) {
  FHelpKW = Value;
  Edit1->setText(QString::fromStdString(FPath + FHelpKW + ".html"));
  SelectKeyword();
}

// With always set, a missing file leaves Memo1 alone and the source is taken from what it shows;
// otherwise a missing file empties both editors.
void TEditHelpPage::LoadPage(const std::string& FileName, bool always) {
  std::string bytes;
  const bool exists = ReadFileBytes(FileName, bytes);
  if (!exists && !always) {
    // A key without a page has no source: nothing of another page is offered under its name.
    Memo1->clear();
    Memo2->clear();
    FOldText.clear();
    return;
  }
  if (exists) Memo1->setPlainText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  std::string source;
  if (PageSource(Memo1->toPlainText().toStdString(), source)) {
    Memo2->setPlainText(QString::fromStdString(source));
    // Read back from the editor because it turns "\r\n" into "\n"; compared with the raw source,
    // the text would count as changed right after loading.
    FOldText = Memo2->toPlainText().toStdString();
  }
}

void TEditHelpPage::LoadHint() {
  Edit1->setText(QString::fromStdString(FPath + FHelpKW + ".html"));
  LoadPage(FPath + FHelpKW + ".html", false);
}

// The key is not touched, so a save writes the template's source under the current key.
void TEditHelpPage::LoadTemplate(const std::string& FileName) {
  LoadPage(FileName, true);
}

int TEditHelpPage::MakeCurrent() {
  const std::string source = Memo2->toPlainText().toStdString();
  const auto page = TPageTemplate::Parse(source, Time());
  // On failure FOldText keeps its old value, so changed text still counts as unsaved.
  if (!page->Make(FPath, FHelpKW)) return -1;
  // What is saved is the source as it was loaded from now on.
  FOldText = source;
  // A to-do mark outranks the age of the last revision: a page with both reports 2.
  return page->HasToDo() ? 2 : page->IsLastRevCurrent() ? 0 : 1;
}

void TEditHelpPage::Save2Click() {
  const int state = MakeCurrent();
  if (state >= 0) SetImage(TreeView1->currentItem(), ImageOfState(state));
}

// Works on the unsaved text and leaves FOldText alone, so a preview never counts as a save. The
// "~" keeps the real page from being overwritten.
void TEditHelpPage::UpdatePreview() {
  const std::string source = Memo2->toPlainText().toStdString();
  Memo1->setPlainText(QString::fromStdString(MakePage(source)));
  TPageTemplate::Parse(source, Time())->Make(FPath, "~" + FHelpKW);
  WebBrowser1->setSource(QUrl::fromLocalFile(QString::fromStdString(FPath + "~" + FHelpKW + ".html")));
}

void TEditHelpPage::PreviewLinkHovered(const QUrl& Link) {
  TPopupDisplay* popup = PopupDisplay();
  if (!popup) return;
  const QString parameter = ParameterOfLink(Link);
  // The name comes from a link in the page and becomes part of a file name below, so only a plain
  // page name is accepted.
  if (parameter.isEmpty() || !IsPlainPageName(parameter.toStdString())) {
    popup->hide();
    return;
  }
  const QPoint mouse = QCursor::pos();
  popup->ShowPage(QString::fromStdString(FPath + "~" + FHelpKW + "_PARAM_") + parameter + ".html", mouse);
  // The pop-up can stay hidden after ShowPage, and then there is nothing to place.
  if (popup->isHidden()) return;
  // Beside the pointer, towards the middle of the screen.
  const QScreen* screen = QGuiApplication::screenAt(mouse);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect();
  const bool left = mouse.x() < area.left() + area.width() / 2;
  const bool upper = mouse.y() < area.top() + area.height() / 2;
  // On a screen 1920 wide that starts at 0, a pointer at x 400 puts the pop-up at 410; at x 1500 a
  // pop-up 300 wide goes to 1190, ending 10 short of the pointer.
  popup->move(left ? mouse.x() + kPopupOffset : mouse.x() - kPopupOffset - popup->width(),
              upper ? mouse.y() + kPopupOffset : mouse.y() - kPopupOffset - popup->height());
}

// Each page passes through the editor itself, key first, then source, then writing, so the editor
// is left showing the last page handled.
void TEditHelpPage::MakeAllClick() {
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    QTreeWidgetItem* node = *it;
    // Group nodes have no page of their own: nothing to make.
    std::error_code ec;
    // The file decides, not the node's picture: a group whose name is also a page is made too.
    if (!std::filesystem::is_regular_file(FPath + node->text(0).toStdString() + ".html", ec)) continue;
    SetHelpKW(node->text(0).toStdString());
    LoadHint();
    const int state = MakeCurrent();
    if (state >= 0) SetImage(node, ImageOfState(state));
  }
}

void TEditHelpPage::AddRevisionTag(bool toDo) {
  // The system clock counts in UTC, so the tag carries the UTC day, which near midnight can differ
  // from the local one.
  const auto today = std::chrono::floor<std::chrono::days>(Time());
  const std::chrono::year_month_day ymd{today};
  char date[16];
  std::snprintf(date, sizeof date, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  // The tag goes on top of the source. FOldText is not updated, so the text now counts as changed.
  Memo2->setPlainText(QString::fromStdString("@REV " + std::string(date) + (toDo ? " TODO" : "") + "\r\n") +
                      Memo2->toPlainText());
  UpdatePreview();
}

void TEditHelpPage::NewPage(bool equation) {
  const std::string file = FPath + (equation ? "HelpTemplate.html" : "HelpTemplateText.html");
  std::error_code ec;
  // Without this test LoadPage would go on with a missing template and take the source from
  // whatever Memo1 shows.
  if (!std::filesystem::is_regular_file(file, ec)) return;
  LoadTemplate(file);
  UpdatePreview();
}

void TEditHelpPage::closeEvent(QCloseEvent* e) {
  if (!AskSave(TreeView1->currentItem())) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

}  // namespace vsk
