// Program entry: the application object with its hooks, the main window with the command line
// in its caption (start-up takes it from there), and the message loop.

#include <QMessageBox>
#include <exception>
#include <string>

#include "devices/CDevice_Info.h"
#include "devices/CDevicesContext.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TApplication.h"

int main(int argc, char* argv[]) {
  tarvex::TApplication app(argc, argv);
  QApplication::setApplicationName("Tarvex");
  tarvex::InstallHistoryDialogs(tarvex::MainFormServices());
  // The devices' state outlives the main window and every window it owns, whose sliders leave
  // the MIDI input as they go; the window's engine uses it.
  tarvex::CDevicesOwner devices;
  // The sound cards' device lists and rate probe are made before the window shows and before a
  // chart opens its devices: made by the first card dropped, they held the window inside a tick.
  (void)tarvex::InputDeviceInfo();
  (void)tarvex::OutputDeviceInfo();
  try {
    tarvex::TMainForm form;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) commandLine += ' ';
      commandLine += argv[i];
    }
    form.setWindowTitle(QString::fromStdString(commandLine));
    // The destructor then saves the settings and stops the threads within their bounds.
    QObject::connect(&form, &tarvex::TMainForm::Closed, [] { QCoreApplication::exit(0); });
    form.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Tarvex", QString::fromStdString(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, "Tarvex", QString());
  }
  return 0;
}
