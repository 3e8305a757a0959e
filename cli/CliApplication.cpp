// The run's application object, made in main and ended there, or earlier by the receipt.
#include "CliApplication.h"

TCliApplication* TCliApplication::Running_ = nullptr;

TCliApplication::TCliApplication(int& argc, char** argv)
    : Application_(std::make_unique<QCoreApplication>(argc, argv)) {
    Running_ = this;
}

TCliApplication::~TCliApplication() {
    Running_ = nullptr;
}

void TCliApplication::End() {
    if (Running_ != nullptr) {
        Running_->Application_.reset();
    }
}
