// Starts a tool through TToolRunner, reports the child's pid, then dies
// without any clean-up, so a test can check that the child dies with it.
#include "common/tool_runner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    common::TToolRunner runner(args.at(1));
    if (!runner.Start(args.mid(2)))
        return 3;
    QByteArray chunk;
    runner.ReadChunk(chunk); // the tool prints its pid first
    QTextStream(stdout) << chunk;
    QTextStream(stdout).flush();
    std::fflush(stdout);
    std::abort();
}
