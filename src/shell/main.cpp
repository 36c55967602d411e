/*
 * Creates the application, loads the program configuration and, when that throws
 * EProgramConfigError, shows its message and exits with status 1.
 */
#include "shell/ProgramConfig.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fennick"));
    try {
        TProgramConfig::Load();
    } catch (const EProgramConfigError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Fennick"), QString::fromStdString(e.what()));
        return 1;
    }
    return 0;
}
