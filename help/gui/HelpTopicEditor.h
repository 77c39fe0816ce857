#pragma once
// The edit view of a topic browser frame: the topic shown edited in place (type, title, header,
// text, and for equation topics its formula definitions with a live preview), a markup menu on
// the text, and Save and Discard. It writes into the help display's working copy of the topic.

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

namespace vsk {

class THelpDisplay;
class TDef;

// What the editor asks of the help frame it edits in: the help folder and display, the formula's
// preview picture, the change marks, and the saving or discarding of the edited topic.
class THelpTopicHost {
 public:
  virtual ~THelpTopicHost() = default;
  virtual const std::string& HelpFolder() const = 0;
  virtual THelpDisplay* HelpDisplay() const = 0;
  virtual const QImage& EqBmp() const = 0;
  virtual void SetHelpChanged(bool Value) = 0;
  virtual void SetEqChanged(bool Value) = 0;
  virtual bool SaveTopic() = 0;
  virtual void DiscardTopic() = 0;
};

class THelpTopicEditor : public QWidget {
  Q_OBJECT

 public:
  THelpTopicEditor(QWidget* parent, THelpTopicHost* frame);

  // Fills the controls from the display's topic (the frame showed a topic text).
  void Fill();
  void ListDefs();
  // The definition selected in the list, or none.
  TDef* SelectedDef() const;
  int SelectedIndex() const;

  void Button1Click();  // Save
  void Button4Click();  // Discard
  void Button5Click();  // Add
  void Button7Click();  // Insert
  void Button6Click();  // Remove
  void Button3Click();  // List Special Characters
  void ListBox1Click();
  // Replaces the text memo's selection as the markup menu's items do.
  void WrapSelection(const std::string& before, const std::string& after);
  void InsertHeading();
  // The link dialog: the chosen topic file's name, empty when cancelled.
  std::string GetHelpPageLink();
  // The picture import: the picture's name in the help folder, empty when none.
  std::string ImportImage();

  // Dialogs the tests answer: the file chosen in an open dialog (empty: cancelled).
  std::function<std::string(const QString& title, const QString& filter)> OnChooseFile;

  QComboBox* TypeSelCombo;
  QLabel* Label9;
  QPushButton* Button1;
  QPushButton* Button4;
  QLineEdit* Edit1;
  QPlainTextEdit* HeaderMemo;
  QWidget* EqPnl;
  QPushButton* Button5;
  QPushButton* Button7;
  QPushButton* Button6;
  QListWidget* ListBox1;
  QPlainTextEdit* EqMemo;
  QWidget* PaintBox1;
  QPlainTextEdit* ParExMemo;
  QPushButton* Button3;
  QPlainTextEdit* TextMemo;
  QMenu* TextEditPopup;

 private:
  THelpTopicHost* FFrame;
  bool FFilling = false;
};

// The anchor of a heading: the text trimmed, without blanks and "#", in lower case.
std::string HeadingAnchor(std::string_view text);

// Copies a picture into the help folder under its name, unless it lies there already (by its
// real path). An existing file of that name is replaced only when `askReplace` agrees, through a
// temporary name. The result is the name, or empty when nothing may be used.
std::string ImportPictureFile(const std::string& source, const std::string& helpFolder,
                              const std::function<bool(const std::string& question)>& askReplace);

}  // namespace vsk
