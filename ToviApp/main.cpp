// `tovi`: the desktop application.
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovi"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
