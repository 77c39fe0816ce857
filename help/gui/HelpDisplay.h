#pragma once
// The panel that shows one help topic: a title bar with five buttons, and below it scrolling
// regions whose kind follows the topic's type (text; a large formula with hover explanations
// above the text; a picture of the control at the left of the text), with the header and the
// footer links. Each region paints through its own off-screen picture. GUI thread only.

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "help/Expression.h"
#include "help/FormattedText.h"
#include "help/HelpCheck.h"
#include "help/HelpTopics.h"

namespace vsk {

class THelpDisplay;

// A link was clicked; FileName is the link text.
using TOnOpenNewHelpPage =
    std::function<void(QWidget* Sender, TNewHelpwindowRequest Request, const std::string& FileName)>;
using TDisplayEvent = std::function<void(QObject* Sender)>;

enum TRegionAlign : uint8_t { raTop, raBottom, raLeft, raRight, raClient };

// One scrolling region of the display.
class TScrollingHelpRegion : public QWidget {
  Q_OBJECT

 public:
  TScrollingHelpRegion(THelpDisplay* AParent, bool AIsSecondaryHelpWindow);
  ~TScrollingHelpRegion() override;

  virtual void Draw(QPainter& ACanvas, const QRect& R);
  virtual int GetClientMapHeight();
  virtual int MinClientWidth();
  virtual int MaxClientWidth();
  virtual int MinClientHeight();
  virtual int MaxClientHeight();
  virtual void Refresh();

  void ScrollInView(int YPos);
  void PerformScroll(int& Pos);
  float AlignScalePrc() const { return FAlignScalePrc; }
  void SetAlignScalePrc(float v) { FAlignScalePrc = v; }
  TRegionAlign Align() const { return FAlign; }
  void SetAlign(TRegionAlign a) { FAlign = a; }
  bool IsSecondaryHelpWindow() const { return FIsSecondaryHelpWindow; }
  void SetIsSecondaryHelpWindow(bool v) { FIsSecondaryHelpWindow = v; }
  int FrameWd() const { return FFrameWd; }
  void SetColor(const QColor& c) { FColor = c; }
  // Adds the item under the context menu's top-level item named `name`.
  void AddMyPopup(const QString& name, QAction* item);

  QScrollBar* VertScroll() const { return FVertScroll; }
  int ClientFirstLine() const { return FClientFirstLine; }
  const TLinkRects& LinkRects() const { return FLinkRects; }
  const std::string& NextLink() const { return FNextLink; }
  QMenu* Popup() const { return FPopup; }
  const TOnOpenNewHelpPage& OnOpenNewHelpPage() const;
  THelpDisplay* Display() const { return FDisplay; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  virtual void CreatePopup();
  void ScaleClientMap();
  int TextHeight() const;
  int ScrollBarWidth() const;
  int ParentClientWidth() const;
  int ParentClientHeight() const;

  THelpDisplay* FDisplay;
  int FFrameWd = 0;
  QImage FClientMap;
  QScrollBar* FVertScroll = nullptr;
  int FClientFirstLine = 0;
  int FScrollMax = -1;  // the content height the scroll bar was set up for
  int FPageSize = -1;
  float FAlignScalePrc = 0;
  TLinkRects FLinkRects;
  std::string FNextLink;
  QMenu* FPopup = nullptr;
  bool FIsSecondaryHelpWindow = false;
  TRegionAlign FAlign = raClient;
  QColor FColor;
};

// A region of help markup; the header, links and explanation regions are text regions too.
class TTextContainer : public TScrollingHelpRegion {
  Q_OBJECT

 public:
  using TScrollingHelpRegion::TScrollingHelpRegion;
  const std::string& Text() const { return FText; }
  void SetText(std::string Value);
  void SetSingleIndent(int Value) { FSingleIndent = Value; }
  void Draw(QPainter& ACanvas, const QRect& R) override;
  int GetClientMapHeight() override;
  int MinClientWidth() override;
  int MinClientHeight() override;
  // Scrolls so that the heading whose anchor is `URLString` comes to the top.
  void ResolveInternalLink(const std::string& URLString);
  QMenu* LinkMenu() const { return FPoppy; }
  // Lays the text out again at the next paint (its pictures were read anew).
  void Relayout() {
    FLaidOut = false;
    update();
  }
  // How often the text was laid out, for checks that it is laid out only when it changes.
  int LayoutCount() const { return FLayoutCount; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::string FText;
  TFormattedStringList FParseText;
  int FSingleIndent = 0;
  int FMaxHgt = 0;
  QMenu* FPoppy = nullptr;
  std::string FMenuLink;
  // What the last layout was made for.
  int FLaidOutWidth = -1;
  QFont FLaidOutFont;
  bool FLaidOut = false;
  int FLayoutCount = 0;
};

// The main formula of an equation topic drawn large, with the explanation of the term under
// the mouse beside that term's formula, and the formula's exports in the context menu.
class TEquationContainer : public TScrollingHelpRegion {
  Q_OBJECT

 public:
  TEquationContainer(THelpDisplay* AParent, bool AIsSecondaryHelpWindow);
  ~TEquationContainer() override;
  void SetDefs(const TDefs* Value) { FDefs = Value; }
  void Draw(QPainter& ACanvas, const QRect& R) override;
  int GetClientMapHeight() override;
  int MinClientWidth() override;
  int MinClientHeight() override;
  void PrepareFont(int Factor);
  int HoverDevIdx() const { return FHoverDevIdx; }
  TTextContainer* DetailsContainer() const { return FDetailsContainer; }

  // The four exports of the main formula; nothing when there is none.
  void CopyLibreOfficeMath();
  void CopyLaTeX();
  bool ExportSVG(const QString& path, std::string* error = nullptr);
  bool ExportBitmap(const QString& path, std::string* error = nullptr);

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void CreatePopup() override;

 private:
  TExpression* MainFormula() const;
  void AskAndExport(bool svg);
  int FHoverDevIdx = -1;
  int FDetailsHgt = 0;
  int FDetailsWd = 0;
  QPointer<TTextContainer> FDetailsContainer;
  const TDefs* FDefs = nullptr;
  QFont FClientMapFont;
};

// A fixed picture, centred at the top and framed.
class TSinglePictureContainer : public TScrollingHelpRegion {
  Q_OBJECT

 public:
  using TScrollingHelpRegion::TScrollingHelpRegion;
  void SetSinglePicture(const QImage& Value) { FSinglePicture = Value.copy(); }
  const QImage& SinglePicture() const { return FSinglePicture; }
  void Draw(QPainter& ACanvas, const QRect& R) override;
  int GetClientMapHeight() override;
  int MinClientWidth() override;
  int MaxClientWidth() override;

 protected:
  QImage FSinglePicture;
};

// The picture of the control a control topic is about.
class TControlContainer : public TSinglePictureContainer {
  Q_OBJECT

 public:
  using TSinglePictureContainer::TSinglePictureContainer;
  void SetHintControl(QWidget* Value) { FHintControl = Value; }
  void Refresh() override;
  void UpdatePicture();

 private:
  QPointer<QWidget> FHintControl;
};

class THelpDisplay : public QWidget {
  Q_OBJECT

 public:
  // `AImages` (glyphs of the title buttons by tag) is not owned.
  THelpDisplay(QWidget* AParent, const std::vector<QImage>* AImages, TDisplayEvent AOnCloseAll,
               TDisplayEvent AOnSearchHelp, bool AIsSecondaryWindow);
  ~THelpDisplay() override;

  void SetHelpTemplate(const std::string& Value);
  const std::string& HelpTemplate() const { return FHelpTemplate; }
  void Refresh();
  void SetLinks(const std::string& Value) { FLinks = Value; }
  void SetHintControl(QWidget* Value) { FHintControl = Value; }
  void SetIsSecondaryHelpWindow(bool Value);
  bool IsSecondaryHelpWindow() const { return FIsSecondaryHelpWindow; }
  void SetOnOpenNewHelpPage(TOnOpenNewHelpPage e) { FOnOpenNewHelpPage = std::move(e); }
  const TOnOpenNewHelpPage& OnOpenNewHelpPage() const { return FOnOpenNewHelpPage; }
  void SetOnBack(TDisplayEvent e) { FOnBack = std::move(e); }
  void SetOnForward(TDisplayEvent e) { FOnForward = std::move(e); }
  void SetOnSearchHelp(TDisplayEvent e) { FOnSearchHelp = std::move(e); }
  void SetOnCloseAll(TDisplayEvent e) { FOnCloseAll = std::move(e); }
  void SetImages(const std::vector<QImage>* Value) { FImages = Value; }

  std::string GetTitle() const { return GetSection(skTitle); }
  std::string GetHeader() const { return GetSection(skHeader); }
  std::string GetSimpleTextBlock() const { return GetSection(skText); }
  std::string GetEquation() const { return GetSection(skEquation); }
  // The working copy of the topic's sections, which the topic editor writes; the regions show
  // them when the topic is set again.
  std::string GetSection(TSectionKind Kind) const { return FSections[Kind]; }
  THelpType GetTemplateType() const { return StrToHelpType(GetSection(skType)); }
  void SetTitle(const std::string& Value) { FSections[skTitle] = Value; }
  void SetHeader(const std::string& Value) { FSections[skHeader] = Value; }
  void SetSimpleTextBlock(const std::string& Value) { FSections[skText] = Value; }
  void SetTemplateType(THelpType Value) { FSections[skType] = HelpTypeToStr(Value); }
  // The equation section made from the definitions.
  void MakeDefs();
  // The whole topic text from the sections; empties the picture cache and repaints every help
  // window, so that replaced pictures show their new content.
  std::string MakeTemplate();
  TDefs& MutableDefs() { return *FDefs; }
  // The completeness check of every control of the hint control's window, sorted by severity.
  void CheckThisWindow(THelpCheckItems& Results) const;
  static void CheckThisControl(QWidget* Control, THelpCheckItems& Items);
  QWidget* HintControl() const { return FHintControl; }
  THelpType HelpType() const { return FHelpType; }
  const TDefs& Defs() const { return *FDefs; }
  TTextContainer* GetFirstTextContainer() const;
  TTextContainer* HeaderViewer() const { return FHeaderViewer; }
  const std::vector<TScrollingHelpRegion*>& Regions() const { return FContainers; }
  void HideSearchBtn() { FSearchHelp->hide(); }
  void Customize();

  QWidget* TitleBar() const { return FTitlePnl; }
  QToolButton* CloseAllButton() const { return FCloseAllHelp; }
  QToolButton* CustomizeButton() const { return FCustomize; }
  QToolButton* SearchButton() const { return FSearchHelp; }
  QToolButton* BackButton() const { return FBack; }
  QToolButton* ForwardButton() const { return FFwd; }
  QColor TitleColor() const;

  // The regions' background: three quarters of the panel colour.
  static QColor RegionColor();
  static QColor PanelColor();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetHelpType(THelpType Value);
  TScrollingHelpRegion* New(std::unique_ptr<TScrollingHelpRegion> region, TRegionAlign AAlign,
                            float AAlignScalePrc);
  void ClearRegions();
  void ParentResize();
  void LayoutTitleBar();
  void PaintTitleBar(QPainter& p);

  std::string FHelpTemplate;
  TSections FSections;
  THelpType FHelpType = htSimpleText;
  QPointer<QWidget> FHintControl;
  std::vector<TScrollingHelpRegion*> FContainers;  // children, freed by ClearRegions
  TOnOpenNewHelpPage FOnOpenNewHelpPage;
  std::string FLinks;
  QWidget* FTitlePnl = nullptr;
  TTextContainer* FHeaderViewer = nullptr;
  QToolButton* FCustomize = nullptr;
  QToolButton* FCloseAllHelp = nullptr;
  QToolButton* FSearchHelp = nullptr;
  QToolButton* FBack = nullptr;
  QToolButton* FFwd = nullptr;
  TDisplayEvent FOnCloseAll;
  std::unique_ptr<TDefs> FDefs;
  TDisplayEvent FOnSearchHelp;
  const std::vector<QImage>* FImages = nullptr;
  bool FIsSecondaryHelpWindow = false;
  TDisplayEvent FOnBack;
  TDisplayEvent FOnForward;
  friend class TTitleBar;
};

}  // namespace vsk
