// The command line's start-up floor: a bare Qt Core program that starts and exits, built like
// upsoftdog.
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    return 0;
}
