#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("dvdconv");
    QCoreApplication::setApplicationVersion("2.0");

    QCommandLineParser parser;
    parser.setApplicationDescription("Velora DVD to Video Converter");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("sources", "DVD folders to open.", "[SOURCE...]");
    parser.process(app);

    QTextStream(stderr) << "dvdconv: nothing to do; see --help\n";
    return 2;
}
