// Loads libraries by exact path and finds their functions: the program's only use of the
// system's dynamic loader.
#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

bool SameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Null after filling problem with step and what the system said.
void* Failed(TModuleProblem& problem, TModuleProblem::TStep step, const char* said) {
    problem.Step = step;
    problem.LoaderText = QString::fromLocal8Bit(said != nullptr ? said : "");
    return nullptr;
}

// The file at name as the loader may take it: absolute, present, regular.
bool Loadable(const QString& path, const QByteArray& name, TModuleProblem& problem) {
    struct stat file {};
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) {
        Failed(problem, TModuleProblem::TStep::NotAbsolute, nullptr);
        return false;
    }
    if (::stat(name.constData(), &file) != 0) {
        Failed(problem, TModuleProblem::TStep::Missing, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        Failed(problem, TModuleProblem::TStep::NotFile, nullptr);
        return false;
    }
    return true;
}

} // namespace

QString TModuleProblem::Text() const {
    if (LoaderText.isEmpty()) {
        return Path;
    }
    return LoaderText.contains(Path) ? LoaderText : Path + QStringLiteral(": ") + LoaderText;
}

QString ProgramFolder() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString ProgramFile(const QString& relative) {
    return QDir::cleanPath(ProgramFolder() + u'/' + relative);
}

void* LoadModuleFunction(const QString& path, const char* function, TModuleProblem& problem) {
    problem.Path = path;
    const QByteArray name = QFile::encodeName(path);
    if (!Loadable(path, name, problem)) {
        return nullptr;
    }
    // A path with a slash is loaded as that file, never looked for elsewhere. A library loaded
    // before is counted once more, and answers the same functions.
    void* library = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return Failed(problem, TModuleProblem::TStep::NotLoaded, ::dlerror());
    }
    void* symbol = ::dlsym(library, function);
    Dl_info info{};
    if (symbol == nullptr) {
        Failed(problem, TModuleProblem::TStep::NoFunction, ::dlerror());
    } else if (::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr ||
               !SameFile(info.dli_fname, name)) {
        // dlsym also finds the name in the libraries this one depends on (close in the C
        // library): only a function of this file is its own.
        Failed(problem, TModuleProblem::TStep::ForeignFunction, nullptr);
    } else {
        return symbol;
    }
    // Loaded for this lookup alone, or counted once more by it: either way, given back.
    ::dlclose(library);
    return nullptr;
}
