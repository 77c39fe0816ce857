#pragma once
// Three small windows of the application shell: the splash screen with its ticking thread, the
// About box (version, support information, configuration backup and the entry to the service
// tools) and the hardware status window (the computer, the loaded modules and the results of the
// hardware start-up).

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/ResolutionImageList.h"
#include "instrument/startup/BootupResults.h"

namespace vsk {

// The pictures of the splash screen and the About box, drawn by the program itself: 13 square
// frames of 378 × 378 stacked vertically, and a 133 × 133 logo.
QImage SplashPicture();
QImage LogoPicture();

// A thread that calls a method every 20 ms until it is told to end.
class TOsc {
 public:
  explicit TOsc(std::function<void()> Iterate);
  ~TOsc();  // tells the thread to end and waits for it
  void Terminate();

 private:
  std::function<void()> FIterate;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FEnd = false;
  std::thread FThread;
};

class TSplash : public QWidget {
 public:
  TSplash();
  ~TSplash() override;
  int32_t Pos() const { return FPos.load(); }
  int32_t MaxPos() const { return FMaxPos; }
  bool Ticking() const { return FOsc != nullptr; }
  const TResolutionImageList& Images() const { return FImages; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Iterate() { FPos.fetch_add(Fdp); }

  QImage FImage1;
  QWidget* FPB;
  std::atomic<int32_t> FPos{0};
  int32_t Fdp = 1;
  int32_t FMaxPos = 0;
  TResolutionImageList FImages;
  std::unique_ptr<TOsc> FOsc;
};

// The splash screen of the program, created on first use and freed at its end.
TSplash& Splash();
void FreeSplash();

class TAboutBox : public QDialog {
 public:
  // The password row is shown only in production mode.
  explicit TAboutBox(QWidget* Parent = nullptr, bool ProdMode = false);

  // The support mailbox and the system's serial number (empty when unknown).
  std::string SupportMail;
  std::string SerialNumber;
  // Chooses the backup file from a suggested name; the save dialog unless replaced (tests).
  std::function<QString(const QString& Suggested)> FChooseBackupFile;
  // Where the backup's files come from; the program's and the data folder unless replaced.
  std::function<std::string()> FProgramFolder, FDataFolder;

  // The text of the support window.
  std::string SupportInformation() const;
  void Button1Click();
  void SupportInfoButtonClick();
  void BackupConfigButtonClick();

  QLineEdit* Edit1() const { return FEdit1; }
  QPushButton* Button1() const { return FButton1; }
  QLabel* Label1() const { return FLabel1; }
  QPushButton* OkButton() const { return FOkButton; }
  QPushButton* SupportInfoButton() const { return FSupportInfoButton; }
  QPushButton* BackupConfigButton() const { return FBackupConfigButton; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* FLabel1;
  QLineEdit* FEdit1;
  QPushButton* FButton1;
  QPushButton* FSupportInfoButton;
  QPushButton* FBackupConfigButton;
  QPushButton* FOkButton;
};

class THWStatusWin : public QWidget {
 public:
  explicit THWStatusWin(QWidget* Parent = nullptr);

  // Fills the tree from this machine, the start-up's results and the OpenCL device, and shows
  // the window (not modal).
  void Execute();
  // Fills the tree from the given parts.
  void Fill(const std::string& CPUText, const std::string& WindowsText,
            const std::vector<std::string>& Modules, const std::string& OpenCLName,
            const std::vector<TBootupResult>& Results);
  // Every node in tree order, two spaces per level, without NUL characters.
  std::vector<std::string> StatusLines() const;
  // Writes the lines to a file; false with the reason.
  bool SaveStatusText(const std::string& FileName, std::string* Error) const;
  void SaveToFileButtonClick();

  // Chooses the file to save to; the save dialog unless replaced (tests).
  std::function<QString()> FChooseFile;
  QTreeWidget* DeviceTree() const { return FDeviceTree; }
  QPushButton* SaveToFileButton() const { return FSaveToFileButton; }

 private:
  QTreeWidget* FDeviceTree;
  QPushButton* FSaveToFileButton;
};

}  // namespace vsk
