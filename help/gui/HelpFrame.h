#pragma once
// The help frame that windows embed: the HTML help page of the control under the mouse, the
// transient messages of its feed, a status line, and optionally three status lights with a
// warning and a log icon. Senders reach it through the feed functions (foundation/HelpFeed.h)
// from any thread; everything it draws is drawn by its 100 ms timer on the GUI thread.

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/HelpFeed.h"
#include "help/EquationView.h"
#include "help/TransientMessages.h"

namespace vsk {

class THelpFrame;

// The address of a page that lies inside the help folder by its real path: no way out through
// "..", symbolic links, an absolute path or another scheme. Every help browser applies it.
bool InsideHelpFolder(const QUrl& url);

// Makes a hint's tool-tip show its short part only: a hint "short|long" carries the control's
// help key behind the bar, which is no text for the user. Installed before the help filters that
// read the hint, so that they see the tool-tip event first. It also lets every window of the
// program show its tips while another window is the active one.
void InstallShortHintFilter();

// The frame's browser: shows only pages that lie inside the help folder.
class THelpBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit THelpBrowser(THelpFrame* frame);
  QVariant loadResource(int type, const QUrl& name) override;

 protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

 private:
  THelpFrame* FFrame;
};

// The four icons of a frame in one size: warning, error, information, log.
struct THelpIcons {
  enum { Warning, Error, Information, Log };
  std::array<QImage, 4> Images;
  int Width() const { return Images[0].width(); }
  int Height() const { return Images[0].height(); }
};
// 22 × 21 pixels on screens more than 2000 pixels high, 16 × 15 otherwise.
const THelpIcons& HelpIcons(bool large);

class THelpFrame : public QFrame, public IHelpFeedReceiver {
  Q_OBJECT

 public:
  explicit THelpFrame(QWidget* parent = nullptr, TTransientMessageStore::TClock clock = {});
  ~THelpFrame() override;

  // IHelpFeedReceiver: any thread.
  std::string Feed() const override;
  void SetStatus(TStatus status) override { FStatus.store(status); }
  void SetHasWarnings(bool hasWarnings) override { FHasWarnings.store(hasWarnings ? 1 : 0); }
  void SetStatusMessage(const std::string& text) override;
  void PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text, float displaySeconds,
                            std::span<const int32_t> clearIDs) override;

  void SetFeed(const std::string& feed);
  TStatus Status() const { return static_cast<TStatus>(FStatus.load()); }
  bool HasWarnings() const { return FHasWarnings.load() != 0; }
  std::string StatusMessage() const;
  bool HasStatusLights() const { return FHasStatusLights; }
  void SetHasStatusLights(bool on);
  bool HelpEnabled() const { return FHelpEnabled; }
  void SetHelpEnabled(bool on);
  void SetWarningClick(std::function<void()> click) { FWarningClick = std::move(click); }
  void SetLogClick(std::function<void()> click) { FLogClick = std::move(click); }

  // Shows the help page of a topic key, whether its file exists or not.
  void SetHint(const QString& key);
  // Runs one timer tick at once; the timer goes on ticking afterwards.
  void ForceRefresh() {
    Tick();
    FTimer.start();
  }

  // Context help: the control under the mouse (at the screen point) shows its hint (called by
  // the application's hint filter for every frame).
  void HintShown(QWidget* control, QPoint globalPos);

  // Where links lead, the help's pop-ups by default: the bibliography page of an "[intref]"
  // link, the parameter page under the mouse (an empty path hides it).
  std::function<void(const QString& page)> OnBibliography;
  std::function<void(const QString& page, QPoint globalPos)> OnParameterPage;

  // What the frame shows, for its owner and the tests.
  QString HintURL() const { return FHintURL; }
  QString HintCore() const { return FHintCore; }
  bool HasHint() const { return FHasHint; }
  THelpBrowser* Browser() const { return FBrowser; }
  std::array<QColor, 3> LightColors() const { return FLgtClr; }
  size_t MessageCount() const;
  bool MessagesShown() const;
  QWidget* MessageArea() const { return FPanel3; }

  // The browser navigates here; false refuses the address.
  bool AcceptNavigation(const QUrl& url);

  // The edit button: the HTML page editor for the key shown, modally; then the page reloads.
  QPushButton* EditButton() const { return EdtBtn; }
  void EdtBtnClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class THelpPaintBox;
  void Tick();
  void DrawLights();
  void DrawStatusLine();
  void DrawTransientArea();
  void LinkHovered(const QUrl& url);
  void LightsMouse(QPoint pos, bool click);
  const THelpIcons& Icons() const;

  // Guards the feed name, the status message and the transient messages.
  mutable std::mutex FLock;
  std::string FFeed;
  std::string FStatusMessage;
  TTransientMessageStore FTransientMessages;

  std::atomic<int32_t> FStatus{slNone};
  std::atomic<int32_t> FHasWarnings{0};
  bool FHasStatusLights = false;
  bool FHelpEnabled = true;
  bool FHasHint = false;
  bool FOverLog = false;
  bool FOverWarnings = false;
  QString FHintURL;
  QString FHintCore;
  std::string FPassTo;
  std::array<QColor, 3> FLgtClr{QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 0)};
  std::function<void()> FWarningClick;
  std::function<void()> FLogClick;

  QPushButton* EdtBtn = nullptr;
  QWidget* FLightsPanel = nullptr;
  QWidget* FMainPnl = nullptr;
  THelpBrowser* FBrowser = nullptr;
  QWidget* FPanel3 = nullptr;
  QWidget* FStatusPanel = nullptr;
  QImage FDBBmp, FDBBmpBottom, FDBBmpRight, LgtMap;
  // What the lights and the status line show now: each is drawn again only when it changes.
  struct TLightsShown {
    std::array<QColor, 3> Colors;
    bool Warnings = false;
    QSize Size;
    QColor Panel;
    bool operator==(const TLightsShown&) const = default;
  } FLightsShown;
  struct TStatusShown {
    std::string Message;
    QSize Size;
    QColor Panel;
    bool operator==(const TStatusShown&) const = default;
  } FStatusShown;
  bool FNoMessagesDrawn = false;
  QTimer FTimer;
};

// A control's hint at a point of the screen: that of the item it draws there (a THintAtPoint),
// its own dynamic property "hint" ("short|long") or a tool-tip written as such a hint, else the
// first of its parents', else empty.
QString GetHint(const QWidget* control, QPoint globalPos);
// Gives a control its hint: the property, and the short part as its tool tip.
void SetHint(QWidget* control, const QString& hint);

// A picture of a control with its surroundings: 1.4 times its size, teal where its window does
// not reach, the control's top-left corner at a fifth of its size from the picture's corner. An
// item that a control draws itself (THintAtPoint) stands for the control where its hint was
// last shown.
QImage GetControlMap(QWidget* control);

// The formula picture of an equation file for text in the application's font.
QImage GetViewMapFromEquationFile(const QString& fileName, int* centerLine = nullptr);

}  // namespace vsk
