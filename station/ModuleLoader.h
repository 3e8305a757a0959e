// The one way the program loads a library: the lock driver, the history library and the sleep
// inhibitor's module, each by its exact path and kept loaded for the life of the process.
#pragma once

#include <QString>

// The folder of the running program, also before (or without) an application object.
QString ProgramFolder();

// The file at relative (as the build lays it out) from the program's folder: the same place in
// the build tree as in an installation.
QString ProgramFile(const QString& relative);

// Why a library, or the function asked of it, could not be used.
struct TModuleProblem {
    // The step that failed, in the order they are tried.
    enum class TStep {
        NotAbsolute,     // the path is not an absolute file name
        Missing,         // no file there
        NotFile,         // something else than a regular file there
        NotLoaded,       // the system's loader refused the file
        NoFunction,      // the library has no function of that name
        ForeignFunction, // the name is found, but in a library this one depends on
    };
    TStep Step = TStep::NotLoaded;
    // The library's path, as it was asked for.
    QString Path;
    // What the system said, in its own words (the loader's, or the file system's); empty when
    // it said nothing.
    QString LoaderText;

    // The path and what the system said, in one text for a message (the loader's words already
    // name the path when it refused the file).
    QString Text() const;
};

// The function named function of exactly the library file at path, loaded the first time and
// kept loaded (what it hands out is used until the end). One search rule: an absolute path is
// loaded as that file, never looked for elsewhere, and only a function of that file is answered,
// never one of a library it depends on. Null with problem filled otherwise.
void* LoadModuleFunction(const QString& path, const char* function, TModuleProblem& problem);
