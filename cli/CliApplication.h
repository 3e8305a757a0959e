// upsoftdog's application object: Qt Core's, for the whole run but the receipt's rendering, for
// which the report module makes Qt Gui's in its place (a process has one at a time).
#pragma once

#include <QCoreApplication>

#include <memory>

// Holds the run's QCoreApplication from the start of main to its end, unless ended before.
class TCliApplication {
public:
    TCliApplication(int& argc, char** argv);
    ~TCliApplication();
    TCliApplication(const TCliApplication&) = delete;
    TCliApplication& operator=(const TCliApplication&) = delete;

    // Ends the run's application object, for what needs none of its own (the receipt's module
    // makes its own); what used it (the settings, the history) is done by then.
    static void End();

private:
    std::unique_ptr<QCoreApplication> Application_;
    static TCliApplication* Running_;
};
