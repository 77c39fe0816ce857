#include "foundation/FileManager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#ifdef VSK_HAVE_QT_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif
#ifdef VSK_HAVE_QT_GUI_SERVICES
#include <QDesktopServices>
#include <QGuiApplication>
#endif

namespace vsk {

std::function<bool(const std::string& folder)> OnShowFolderInFileManager;

namespace {

bool AskFileManagerOverDBus(const QUrl& url) {
#ifdef VSK_HAVE_QT_DBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
  call << QStringList{url.toString()} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage;
#else
  (void)url;
  return false;
#endif
}

}  // namespace

bool ShowFolderInFileManager(const std::string& folder) {
  if (folder.empty()) return false;
  if (OnShowFolderInFileManager) return OnShowFolderInFileManager(folder);
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder));
  if (AskFileManagerOverDBus(url)) return true;
#ifdef VSK_HAVE_QT_GUI_SERVICES
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QDesktopServices::openUrl(url);
#endif
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{url.toLocalFile()});
}

}  // namespace vsk
