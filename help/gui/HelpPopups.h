#pragma once
// The two pop-up windows of the help: the parameter pop-up, a borderless window beside the
// mouse that shows one parameter page of the help folder and sizes itself to it, and the
// bibliography pop-up, which shows bibliography pages of the help folder and refuses every
// other address. Formulas drawn as SVG inside the pages are shown through Qt SVG.

#include <QFrame>
#include <QPointer>
#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "help/PopupSizing.h"

namespace vsk {

// A browser of help pages whose inline SVG pictures are rendered as images.
class THelpPopupBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit THelpPopupBrowser(QWidget* parent);
  // Shows the page of a local file; the page's markup as read stays at hand for the sizing.
  bool ShowPage(const QString& path);
  const QString& Markup() const { return FMarkup; }
  // Refuses an address by returning false; set by the window that holds the browser.
  std::function<bool(const QUrl&)> OnBeforeNavigate;

 protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QString FMarkup;
};

class TPopupDisplay : public QWidget {
  Q_OBJECT

 public:
  TPopupDisplay();
  ~TPopupDisplay() override;
  THelpPopupBrowser* WebBrowser1 = nullptr;
  // Shows the page at the given screen position (an empty path hides the window).
  void ShowPage(const QString& path, QPoint globalPos);
  // Sizes the window to the page shown; nothing without a document.
  void SizeToPage();
  TPopupContentSize ContentSize() const { return FContent; }
  // Line height and text width in the pop-up face, "Times New Roman" at 12 points.
  static int LineHeight();
  static int TextWidth(const QString& text);

 private:
  QFrame* FPanel = nullptr;
  TPopupContentSize FContent;
};

class TBibPopupDisp : public QWidget {
  Q_OBJECT

 public:
  TBibPopupDisp();
  ~TBibPopupDisp() override;
  THelpPopupBrowser* WebBrowser1 = nullptr;
  // Navigates to a page; false when the address is refused.
  bool Navigate(const QUrl& url);
  // How "External links deactivated." is shown; a non-modal message box by default.
  std::function<void(const QString&)> OnMessage;

 private:
  bool BeforeNavigate(const QUrl& url);
};

// The program's pop-ups, created at first use; empty once a pop-up was destroyed.
TPopupDisplay* PopupDisplay();
TBibPopupDisp* BibPopupDisp();

}  // namespace vsk
