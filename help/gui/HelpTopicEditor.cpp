/*
 * Lets the user edit one help topic: its type, title, header, definitions and text. Fill copies
 * the topic from the host's display into the widgets, and the change handlers write most edits
 * straight back and tell the host of them. FFilling marks text that the program sets itself, so
 * that loading a topic does not count as an edit. List rows serve as indexes into the host's
 * definitions, so ListDefs must rebuild the list after a definition is added, inserted or removed.
 */
#include "help/gui/HelpTopicEditor.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "foundation/SpecialTokens.h"
#include "help/Expression.h"
#include "help/HelpTopics.h"
#include "help/gui/HelpDisplay.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// The preview: the compiled formula centred, also when it is larger than the box.
class TPreviewBox : public QWidget {
 public:
  TPreviewBox(QWidget* parent, THelpTopicHost* frame) : QWidget(parent), FFrame(frame) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QImage& bmp = FFrame->EqBmp();
    // The offset turns negative for a large formula: a bitmap 500 wide in a box 300 wide starts at
    // -100, so both ends are cut alike.
    if (!bmp.isNull()) p.drawImage(QPoint((width() - bmp.width()) / 2, (height() - bmp.height()) / 2), bmp);
  }

 private:
  THelpTopicHost* FFrame;
};

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

std::string Text(const QPlainTextEdit* memo) {
  return memo->toPlainText().toStdString();
}

}  // namespace

// Only ASCII capitals are lowered; other bytes, such as those of UTF-8 letters, pass as they are.
// "Main Effects #2" gives "maineffects2". Headings that differ just in ASCII case, spaces or # get
// the same anchor.
std::string HeadingAnchor(std::string_view text) {
  std::string anchor;
  for (char c : Trimmed(text)) {
    if (c == ' ' || c == '#') continue;
    anchor += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return anchor;
}

// Returns the bare file name for use in the markup, or an empty string when the picture is
// missing, refused or not copied.
std::string ImportPictureFile(const std::string& source, const std::string& helpFolder,
                              const std::function<bool(const std::string& question)>& askReplace) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // canonical() needs an existing file and follows links, so the name taken below is that of the
  // real file.
  const fs::path from = fs::canonical(source, ec);
  if (ec || !fs::is_regular_file(from, ec)) return {};
  const std::string name = from.filename().string();
  // The weak form also accepts a path whose last parts do not exist.
  const fs::path folder = fs::weakly_canonical(helpFolder, ec);
  if (ec) return {};
  // Compared by real path: never a copy onto itself.
  if (from.parent_path() == folder) return name;
  const fs::path target = folder / name;
  if (fs::exists(target, ec)) {
    // Catches one file reached by two paths, such as a hard link, which the folder comparison
    // above does not see.
    if (fs::equivalent(from, target, ec)) return name;
    // Without a callback nothing is replaced. The question joins folder and name as they are, so
    // helpFolder has to end with a separator to read as a path.
    if (!askReplace || !askReplace("File \"" + helpFolder + name + "\" already exists. Replace?")) return {};
  }
  std::string bytes;
  if (!ReadFileBytes(from, bytes) || !WriteFileAtomically(target, bytes, nullptr)) return {};
  return name;
}

// Builds the widgets, then the markup menu, and connects the change handlers last, so that setting
// up the widgets triggers none of them. The host must already have its display, whose pointer the
// handlers keep; it has to stay the same object while the editor lives.
THelpTopicEditor::THelpTopicEditor(QWidget* parent, THelpTopicHost* frame) : QWidget(parent), FFrame(frame) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);

  auto* panel6 = new QWidget(this);
  auto* row6 = new QHBoxLayout(panel6);
  row6->setContentsMargins(0, 0, 0, 0);
  row6->addWidget(new QLabel(tr("Type:"), panel6));
  TypeSelCombo = new QComboBox(panel6);
  row6->addWidget(TypeSelCombo);
  Label9 = new QLabel(tr("Changed"), panel6);
  Label9->hide();
  row6->addWidget(Label9);
  row6->addStretch(1);
  Button1 = new QPushButton(tr("Save"), panel6);
  Button4 = new QPushButton(tr("Discard Changes"), panel6);
  row6->addWidget(Button1);
  row6->addWidget(Button4);
  layout->addWidget(panel6);
  auto* panel9 = new QWidget(this);
  auto* row9 = new QHBoxLayout(panel9);
  row9->setContentsMargins(0, 0, 0, 0);
  row9->addWidget(BoldLabel(tr("Title:"), panel9));
  Edit1 = new QLineEdit(panel9);
  row9->addWidget(Edit1, 1);
  layout->addWidget(panel9);

  layout->addWidget(BoldLabel(tr("Header:"), this));
  HeaderMemo = new QPlainTextEdit(this);
  HeaderMemo->setFixedHeight(75);
  layout->addWidget(HeaderMemo);

  EqPnl = new QWidget(this);
  auto* eqLayout = new QVBoxLayout(EqPnl);
  eqLayout->setContentsMargins(0, 0, 0, 0);
  eqLayout->addWidget(BoldLabel(tr("Defs + Equation"), EqPnl));
  auto* eqRow = new QHBoxLayout;
  eqLayout->addLayout(eqRow, 1);
  auto* panel3 = new QWidget(EqPnl);
  panel3->setFixedWidth(172);
  auto* col3 = new QVBoxLayout(panel3);
  col3->setContentsMargins(0, 0, 0, 0);
  Button5 = new QPushButton(tr("Add"), panel3);
  Button7 = new QPushButton(tr("Insert"), panel3);
  Button6 = new QPushButton(tr("Remove"), panel3);
  ListBox1 = new QListWidget(panel3);
  for (QWidget* w : {static_cast<QWidget*>(Button5), static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button6)})
    col3->addWidget(w);
  col3->addWidget(ListBox1, 1);
  eqRow->addWidget(panel3);
  auto* panel4 = new QWidget(EqPnl);
  auto* col4 = new QVBoxLayout(panel4);
  col4->setContentsMargins(0, 0, 0, 0);
  col4->addWidget(new QLabel(tr("Equation:"), panel4));
  EqMemo = new QPlainTextEdit(panel4);
  QFont courier("Courier New");
  courier.setPixelSize(16);
  EqMemo->setFont(courier);
  col4->addWidget(EqMemo, 1);
  col4->addWidget(new QLabel(tr("Preview:"), panel4));
  PaintBox1 = new TPreviewBox(panel4, frame);
  PaintBox1->setFixedHeight(200);
  col4->addWidget(PaintBox1);
  col4->addWidget(new QLabel(tr("Explanation:"), panel4));
  ParExMemo = new QPlainTextEdit(panel4);
  ParExMemo->setFixedHeight(86);
  col4->addWidget(ParExMemo);
  eqRow->addWidget(panel4, 1);
  EqPnl->setMinimumHeight(475);
  layout->addWidget(EqPnl, 2);

  auto* textBar = new QHBoxLayout;
  textBar->addWidget(BoldLabel(tr("Text:"), this));
  textBar->addStretch(1);
  Button3 = new QPushButton(tr("List Special Characters"), this);
  textBar->addWidget(Button3);
  layout->addLayout(textBar);
  TextMemo = new QPlainTextEdit(this);
  layout->addWidget(TextMemo, 1);

  // The markup menu: each item replaces the selection (or inserts at the caret).
  TextEditPopup = new QMenu(TextMemo);
  struct TItem {
    const char* Caption;
    QKeySequence Shortcut;
    std::function<void()> Run;
  };
  const std::string crlf = "\r\n";
  // The lambdas hold crlf by value, as they run after the constructor's local is gone. Where a
  // file is asked for, the dialog runs first and the selection is replaced after it.
  const std::vector<TItem> items = {
      {"Bold", QKeySequence("Ctrl+B"), [this] { WrapSelection("[b]", "[/b]"); }},
      {"Italic", QKeySequence("Ctrl+I"), [this] { WrapSelection("[i]", "[/i]"); }},
      {"Underline", QKeySequence("Ctrl+U"), [this] { WrapSelection("[u]", "[/u]"); }},
      {"Strikeout", QKeySequence(), [this] { WrapSelection("[s]", "[/s]"); }},
      {"-", {}, {}},
      {"Heading", QKeySequence("Ctrl+H"), [this] { InsertHeading(); }},
      {"Equation (Format)", QKeySequence("Ctrl+E"), [this] { WrapSelection("[e]", "[/e]"); }},
      {"Equation (Link)", QKeySequence("Shift+Ctrl+E"),
       [this, crlf] { WrapSelection("", crlf + "[eq=\"" + GetHelpPageLink() + "\"]"); }},
      {"Image", QKeySequence("Shift+Ctrl+I"), [this, crlf] { WrapSelection("", crlf + "[img=\"" + ImportImage() + "\"|100]"); }},
      {"Link", QKeySequence("Ctrl+L"), [this] { WrapSelection("[url]", "[/url=\"" + GetHelpPageLink() + "\"]"); }},
      {"-", {}, {}},
      {"List", QKeySequence(),
       [this, crlf] { WrapSelection(crlf + "[ul]" + crlf + "[li]" + crlf, crlf + "[/li]" + crlf + "[/ul]"); }},
      {"Numbered List", QKeySequence(),
       [this, crlf] { WrapSelection(crlf + "[ol]" + crlf + "[li]" + crlf, crlf + "[/li]" + crlf + "[/ol]"); }},
      {"List Item", QKeySequence(), [this, crlf] { WrapSelection(crlf + "[li]" + crlf, crlf + "[/li]"); }},
      {"-", {}, {}},
  };
  for (const TItem& item : items) {
    if (std::string_view(item.Caption) == "-") {
      TextEditPopup->addSeparator();
      continue;
    }
    QAction* action = TextEditPopup->addAction(tr(item.Caption));
    action->setShortcut(item.Shortcut);
    // The shortcuts work only while TextMemo has the focus, and for that the action must belong to
    // the memo as well as to the menu.
    action->setShortcutContext(Qt::WidgetShortcut);
    TextMemo->addAction(action);
    connect(action, &QAction::triggered, this, item.Run);
  }
  TextMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TextMemo, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { TextEditPopup->popup(TextMemo->mapToGlobal(at)); });

  THelpDisplay* display = frame->HelpDisplay();
  // Holds back only the change mark; what else a handler does while FFilling is set is up to that
  // handler.
  const auto changed = [this] {
    if (!FFilling) FFrame->SetHelpChanged(true);
  };
  connect(TypeSelCombo, &QComboBox::currentIndexChanged, this, [this, display, changed](int index) {
    // The index is -1 after clear(), and the first addItem() in Fill makes it 0. Without the test
    // on FFilling that would set the topic to the first type before Fill reads the real one.
    if (index < 0 || FFilling) return;
    display->SetTemplateType(StrToHelpType(TypeSelCombo->itemText(index).toStdString()));
    EqPnl->setVisible(display->GetTemplateType() == htEquation);
    changed();
  });
  connect(Edit1, &QLineEdit::textChanged, this, [this, display, changed](const QString& t) {
    display->SetTitle(t.toStdString());
    changed();
  });
  connect(HeaderMemo, &QPlainTextEdit::textChanged, this, [this, display, changed] {
    display->SetHeader(Text(HeaderMemo));
    changed();
  });
  connect(TextMemo, &QPlainTextEdit::textChanged, this, [this, display, changed] {
    display->SetSimpleTextBlock(Text(TextMemo));
    changed();
  });
  connect(EqMemo, &QPlainTextEdit::textChanged, this, [this, changed] {
    changed();
    FFrame->SetEqChanged(true);
  });
  connect(ParExMemo, &QPlainTextEdit::textChanged, this, [this, changed] {
    if (TDef* def = SelectedDef()) {
      def->SetText(Text(ParExMemo));
      changed();
    }
  });
  // itemClicked is not sent by setCurrentRow(), so code that moves the selection has to call
  // ListBox1Click itself.
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  OnChooseFile = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(this, title, QString::fromStdString(FFrame->HelpFolder()), filter).toStdString();
  };
}

void THelpTopicEditor::Fill() {
  THelpDisplay* display = FFrame->HelpDisplay();
  FFilling = true;
  // Done with FFilling set, as selecting a definition would otherwise mark the topic changed.
  ListDefs();
  TypeSelCombo->clear();
  // The order matters: the type's number is used as the row below.
  for (THelpType t : {htSimpleText, htEquation, htControl}) TypeSelCombo->addItem(QString::fromStdString(HelpTypeToStr(t)));
  TypeSelCombo->setCurrentIndex(static_cast<int>(display->GetTemplateType()));
  // The sections are fetched before a memo is filled, because the textChanged handlers write to
  // the display even while FFilling is set.
  const TSections sections{display->GetSection(skType), display->GetSection(skTitle), display->GetSection(skHeader),
                           display->GetSection(skEquation), display->GetSection(skText)};
  HeaderMemo->setPlainText(QString::fromStdString(sections[skHeader]));
  TextMemo->setPlainText(QString::fromStdString(sections[skText]));
  Edit1->setText(QString::fromStdString(sections[skTitle]));
  // The combo's handler returned early, so the panel is switched here.
  EqPnl->setVisible(display->GetTemplateType() == htEquation);
  FFilling = false;
}

void THelpTopicEditor::ListDefs() {
  const TDefs& defs = FFrame->HelpDisplay()->Defs();
  ListBox1->clear();
  for (size_t i = 0; i < defs.size(); ++i) ListBox1->addItem(QString::fromStdString(defs[i].Title()));
  if (ListBox1->count() > 0) ListBox1->setCurrentRow(ListBox1->count() - 1);
  ListBox1Click();
}

// Gives the row only if it is current, selected and has a definition. A list can keep a current
// row that is not selected, and the rows lag behind the definitions until ListDefs has run.
int THelpTopicEditor::SelectedIndex() const {
  const int row = ListBox1->currentRow();
  return row >= 0 && static_cast<size_t>(row) < FFrame->HelpDisplay()->Defs().size() && ListBox1->currentItem() &&
                 ListBox1->currentItem()->isSelected()
             ? row
             : -1;
}

// The pointer leads into the host's definitions and must not be kept past a removal.
TDef* THelpTopicEditor::SelectedDef() const {
  const int i = SelectedIndex();
  return i < 0 ? nullptr : &FFrame->HelpDisplay()->Defs()[static_cast<size_t>(i)];
}

void THelpTopicEditor::ListBox1Click() {
  const TDef* def = SelectedDef();
  // The old value is put back rather than false, because Fill calls this through ListDefs and
  // still has memos to set.
  const bool filling = FFilling;
  FFilling = true;  // the memos show the definition; only the selection counts as a change
  EqMemo->setPlainText(def ? QString::fromStdString(def->Equation()) : QString("A = 0"));
  ParExMemo->setPlainText(def ? QString::fromStdString(def->Text()) : QString("<enter text here>"));
  FFilling = filling;
  FFrame->SetEqChanged(true);
  if (def && !FFilling) FFrame->SetHelpChanged(true);
}

void THelpTopicEditor::Button5Click() {
  TDefs& defs = FFrame->HelpDisplay()->MutableDefs();
  defs.Add(std::make_unique<TDef>(" @Eq A = sum(from i = 1 to %inf, %beta_i) @EqEnd {} Explanation."));
  ListDefs();
  ListBox1->setCurrentRow(static_cast<int>(defs.size()) - 1);
  ListBox1Click();
}

void THelpTopicEditor::Button7Click() {
  TDefs& defs = FFrame->HelpDisplay()->MutableDefs();
  // The new definition goes before the selected one, or to the front when none is selected. With
  // row 2 selected it takes row 2 and the old one moves to 3; ListDefs then selects the last row,
  // so the selection is set back afterwards.
  const int at = std::max(SelectedIndex(), 0);
  defs.Insert(static_cast<size_t>(at), std::make_unique<TDef>(" @Eq Parameter @EqEnd {Parameter} Explanation."));
  ListDefs();
  ListBox1->setCurrentRow(at);
  ListBox1Click();
}

void THelpTopicEditor::Button6Click() {
  const int at = SelectedIndex();
  if (at < 0) return;
  FFrame->HelpDisplay()->MutableDefs().Remove(static_cast<size_t>(at));
  // Selects the last remaining definition, wherever the removed one stood: of four with row 1
  // removed, row 2 is selected.
  ListDefs();
}

void THelpTopicEditor::Button3Click() {
  TextMemo->textCursor().insertText(QString::fromStdString(ListAllSpecialTokens()));
}

// insertText() replaces the selection, so the selected text has to be built into the new string:
// "cat" with the bold pair becomes "[b]cat[/b]". With no selection just the two marks go in at the
// caret, which ends up behind them.
void THelpTopicEditor::WrapSelection(const std::string& before, const std::string& after) {
  QTextCursor cursor = TextMemo->textCursor();
  // The memo's selection uses U+2029 between paragraphs; the markup is written with CR LF.
  QString selected = cursor.selectedText();
  selected.replace(QChar(0x2029), QString("\r\n"));
  cursor.insertText(QString::fromStdString(before) + selected + QString::fromStdString(after));
  TextMemo->setTextCursor(cursor);
}

// The anchor is worked out before WrapSelection replaces the selection: "Main Effects" becomes
// "[h]Main Effects[/h=maineffects]".
void THelpTopicEditor::InsertHeading() {
  QString selected = TextMemo->textCursor().selectedText();
  selected.replace(QChar(0x2029), QString("\r\n"));
  WrapSelection("[h]", "[/h=" + HeadingAnchor(selected.toStdString()) + "]");
}

std::string THelpTopicEditor::GetHelpPageLink() {
  const std::string file = OnChooseFile ? OnChooseFile(tr("Get Help Page Link"), tr("DV Help Page (*.dvht)")) : "";
  // Only the file name goes into the link, not its folder; a cancelled dialog gives an empty one.
  return file.empty() ? std::string() : std::filesystem::path(file).filename().string();
}

std::string THelpTopicEditor::ImportImage() {
  const std::string file = OnChooseFile ? OnChooseFile(tr("Get Help Page Link"), tr("Windows Bitmap (*.bmp)")) : "";
  if (file.empty()) return {};
  return ImportPictureFile(file, FFrame->HelpFolder(), [this](const std::string& question) {
    return QMessageBox::warning(this, QString(), QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  });
}

void THelpTopicEditor::Button1Click() {
  FFrame->SaveTopic();
}

void THelpTopicEditor::Button4Click() {
  if (QMessageBox::question(this, QString(), tr("Discard all changes?"), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  FFrame->DiscardTopic();
}

}  // namespace vsk
