/*
 * Turns two text fields into the location of a new workspace and refuses input that cannot name
 * one. Execute stores the source first, because the preview, the fallback folder and the final
 * call all read it from FSource. Each change of either edit runs UpdateFullPathName, which
 * rewrites the preview and switches the OK button on or off. An empty path edit stands for the
 * default folder, and EffectiveBasePath resolves this for the preview and for the final call
 * alike. The workspace is requested only after the modal loop has ended with OK.
 */
#include "overview/gui/NewSampleDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <system_error>

#include "foundation/gui/ControlHint.h"

namespace vsk {

std::function<std::optional<std::string>(const std::string&)> TNewSampleDialog::OnSelectDirDialog;

namespace {

// Strips every trailing slash but keeps a lone root: "/data//" becomes "/data", while "/" stays
// "/". An empty path stays empty, which EffectiveBasePath relies on to detect a missing entry.
std::string WithoutTrailingDelimiter(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The characters no file name may hold on any file system a workspace may live on (the folder
// may be a share that other systems read), wildcards included.
bool IsFileNameCharacter(QChar C) {
  // Control characters below 0x20 are refused along with the listed punctuation.
  return C.unicode() >= 0x20 && !QStringLiteral("\\/:*?\"<>|").contains(C);
}

// An empty name passes, since there is no character to refuse.
bool IsValidFileName(const QString& Name) {
  for (const QChar c : Name)
    if (!IsFileNameCharacter(c)) return false;
  return true;
}

}  // namespace

TNewSampleDialog::TNewSampleDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle("New Sample");
  const QString pathHint =
      "Select a basefolder, all overview folder will be created there|NEWSAMPLE_BasePath@@MAIN";
  auto* label1 = new QLabel("Base path for all measurements", this);
  BasePathEdit = new QLineEdit(this);
  SetControlHint(BasePathEdit, pathHint);
  SelectBasePath = new QPushButton("...", this);
  SetControlHint(SelectBasePath, pathHint);
  auto* label2 = new QLabel("Base name for next overview folder", this);
  BaseWSEdit = new QLineEdit("WS", this);
  SetControlHint(BaseWSEdit,
                 "Select a base name, all overview folder will have this name and the date "
                 "attached|NEWSAMPLE_BaseName@@MAIN");
  auto* label3 = new QLabel("Name and path for next overview folder", this);
  FullPathLabel = new QLabel(".", this);
  SetControlHint(FullPathLabel,
                 "Complete Name and path of the over view folder will be used if you click "
                 "OK|NEWSAMPLE_FullPath@@MAIN");
  auto* label4 = new QLabel("Start new overview?", this);
  OkButton = new QPushButton("OK", this);
  SetControlHint(OkButton, "Start new overview with the given settings|NEWSAMPLE_OK@@MAIN");
  Button2 = new QPushButton("Cancel", this);
  SetControlHint(Button2, "Cancel request, nothing is changed|NEWSAMPLE_CANCEL@@MAIN");
  OkButton->setDefault(true);

  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  // The edits and buttons are children of the dialog, so Qt deletes them with it and the captured
  // pointer cannot outlive its target.
  connect(SelectBasePath, &QPushButton::clicked, this, [this] { SelectBasePathClick(); });
  connect(BasePathEdit, &QLineEdit::textChanged, this, [this] { UpdateFullPathName(); });
  connect(BaseWSEdit, &QLineEdit::textChanged, this, [this] { UpdateFullPathName(); });
  // A paste or a drop would pass the key filter: pastes go through it with the invalid
  // characters dropped, drops and the context menu's paste are off, so the name can never reach
  // outside the base folder.
  BaseWSEdit->setAcceptDrops(false);
  BaseWSEdit->setContextMenuPolicy(Qt::NoContextMenu);
  BaseWSEdit->installEventFilter(this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(label1, 0, 0, 1, 2);
  layout->addWidget(BasePathEdit, 1, 0);
  layout->addWidget(SelectBasePath, 1, 1);
  layout->addWidget(label2, 2, 0, 1, 2);
  layout->addWidget(BaseWSEdit, 3, 0, 1, 2);
  layout->addWidget(label3, 4, 0, 1, 2);
  layout->addWidget(FullPathLabel, 5, 0, 1, 2);
  layout->addWidget(label4, 6, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(Button2);
  layout->addLayout(buttons, 7, 0, 1, 2);
  setMinimumWidth(420);
}

// FSource must be filled before FormShow, whose setText calls already fire UpdateFullPathName.
// FormClose runs only on OK, so Cancel leaves the workspace manager untouched.
bool TNewSampleDialog::Execute(TNewSampleSource Source) {
  FSource = std::move(Source);
  FormShow();
  const bool ok = exec() == QDialog::Accepted;
  if (ok) FormClose();
  return ok;
}

void TNewSampleDialog::FormShow() {
  const QString base = QString::fromStdString(FSource.BaseFolder);
  // The comparison ignores trailing slashes and letter case, so "/Data/ws/" and "/data/ws" count
  // as the same folder. The edit is then left empty, which means the default folder.
  const bool same = QString::fromStdString(WithoutTrailingDelimiter(FSource.BaseFolder))
                        .compare(QString::fromStdString(WithoutTrailingDelimiter(FSource.DefaultFolder)),
                                 Qt::CaseInsensitive) == 0;
  BasePathEdit->setText(same ? QString() : base);
  BaseWSEdit->setText(QString::fromStdString(FSource.BaseName));
  // textChanged is not emitted when the text stays the same, so the preview is refreshed
  // explicitly; otherwise a second showing could keep a preview made from the previous source.
  UpdateFullPathName();
}

std::string TNewSampleDialog::EffectiveBasePath() const {
  const std::string base = WithoutTrailingDelimiter(BasePathEdit->text().toStdString());
  return base.empty() ? FSource.DefaultFolder : base;
}

// OK is enabled only while the base folder exists and the source can name the next folder. Both
// outcomes set the button, so a corrected path enables it again.
void TNewSampleDialog::UpdateFullPathName() {
  const std::string base = EffectiveBasePath();
  std::error_code ec;
  // With the error code argument a failed file system query yields false instead of throwing, so
  // an unreadable path ends in the error text too.
  if (base.empty() || !std::filesystem::is_directory(base, ec) || !FSource.NextFolder) {
    FullPathLabel->setText(" <Error: Basepath not found> ");
    OkButton->setEnabled(false);
    return;
  }
  // The manager's own rule for today, so the preview is the folder OK makes even after a change
  // of day since the last workspace.
  FullPathLabel->setText(QString::fromStdString(
      WithoutTrailingDelimiter(FSource.NextFolder(base, BaseWSEdit->text().toStdString()))));
  OkButton->setEnabled(true);
}

void TNewSampleDialog::SelectBasePathClick() {
  const std::string start =
      BasePathEdit->text().isEmpty() ? FSource.DefaultFolder : BasePathEdit->text().toStdString();
  // Stays empty when the dialog is cancelled, and the edit then keeps its text.
  std::optional<std::string> chosen;
  if (OnSelectDirDialog) {
    chosen = OnSelectDirDialog(start);
  } else {
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), QString::fromStdString(start));
    if (!dir.isEmpty()) chosen = dir.toStdString();
  }
  // Setting the text fires textChanged, which refreshes the preview and the OK button.
  if (chosen) BasePathEdit->setText(QString::fromStdString(*chosen));
}

void TNewSampleDialog::FormClose() {
  if (FSource.NewWorkspace) FSource.NewWorkspace(EffectiveBasePath(), BaseWSEdit->text().toStdString());
}

// Returning true swallows the key press before the edit sees it; everything else goes on to the
// base class.
bool TNewSampleDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == BaseWSEdit && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // Paste is handled here in full: the cleaned text replaces the selection or goes in at the
    // cursor, so "a/b:c" arrives as "abc".
    if (key->matches(QKeySequence::Paste)) {
      QString clean;
      for (const QChar c : QApplication::clipboard()->text())
        if (IsFileNameCharacter(c)) clean += c;
      BaseWSEdit->insert(clean);
      return true;
    }
    // Only keys that produce a printable character are checked, so cursor keys, Backspace and
    // control shortcuts still work. The test covers the present text plus the new character.
    if (key->key() != Qt::Key_Backspace && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        !IsValidFileName(BaseWSEdit->text() + key->text()))
      return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace vsk
