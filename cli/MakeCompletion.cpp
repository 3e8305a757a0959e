// Writes upsoftdog's bash completion from its option table, at build time: the commands, the
// options each command takes, what follows an option that takes a value, and the file a command
// names (history reconcile FILE).
#include "CliOptionTable.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// How each option is completed, as a bash word: --wait and --wait= for an optional value.
QStringList Words(const TCliOption& option) {
    const QString name = QStringLiteral("--") + QLatin1String(option.Name);
    return option.Value == TCliValue::Optional ? QStringList{name, name + u'='} : QStringList{name};
}

// The options a command takes, in the table's order.
QString OptionsOf(TCliVerb verb) {
    QStringList words;
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verb) != 0) {
            words << Words(option);
        }
    }
    return words.join(u' ');
}

// The options whose value is completed the given way, as a bash case pattern.
QString ValuePattern(TCliCompletion completion) {
    QStringList names;
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Value == TCliValue::Required && option.Completion == completion) {
            names << QStringLiteral("--") + QLatin1String(option.Name);
        }
    }
    return names.join(QStringLiteral(" | "));
}

// The options that take a value, as a bash case pattern: the word after one is its value.
QString ValuedPattern() {
    QStringList names;
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Value == TCliValue::Required) {
            names << QStringLiteral("--") + QLatin1String(option.Name);
        }
    }
    return names.join(QStringLiteral(" | "));
}

// The commands that name a file after them (history reconcile FILE), as a bash case pattern.
QString FileCommandsPattern() {
    QStringList names;
    for (const TCliVerbName& verb : CliVerbNames()) {
        if (TakesOrdersFile(verb.Command)) {
            names << QLatin1String(verb.Name);
        }
    }
    return names.join(QStringLiteral(" | "));
}

// The commands that follow the word parent (history's key and verify, central's init ...), as
// bash words.
QStringList CommandsOf(const QString& parent) {
    QStringList words;
    for (const TCliVerbName& verb : CliVerbNames()) {
        if (verb.Parent != nullptr && QLatin1String(verb.Parent) == parent) {
            words << QLatin1String(verb.Name);
        }
    }
    return words;
}

// The words that lead to commands of their own and are no command themselves (central), in the
// table's order.
QStringList GroupWords() {
    QStringList commands;
    QStringList groups;
    for (const TCliVerbName& verb : CliVerbNames()) {
        commands << QLatin1String(verb.Name);
    }
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QString parent = QLatin1String(verb.Parent);
        if (verb.Parent != nullptr && !commands.contains(parent) && !groups.contains(parent)) {
            groups << parent;
        }
    }
    return groups;
}

// What a command's options are, once the command is known (the last command word given: verify
// in history verify), with the commands that may follow it; after a word that is no command
// (central), its commands alone; the first command's stand for none.
QString OptionsByCommand() {
    QString text;
    const std::span<const TCliVerbName> verbs = CliVerbNames();
    for (const TCliVerbName& verb : verbs.subspan(1)) {
        const QStringList words = CommandsOf(QLatin1String(verb.Name)) << OptionsOf(verb.Verb);
        text += QStringLiteral("            %1) options=\"%2\" ;;\n")
                    .arg(QLatin1String(verb.Name), words.join(u' '));
    }
    for (const QString& group : GroupWords()) {
        text += QStringLiteral("            %1) options=\"%2\" ;;\n")
                    .arg(group, CommandsOf(group).join(u' '));
    }
    return text +
           QStringLiteral("            *) options=\"%1\" ;;\n").arg(OptionsOf(verbs[0].Verb));
}

QString Completion() {
    QStringList verbs;
    QStringList firstWords;
    for (const TCliVerbName& verb : CliVerbNames()) {
        verbs << QLatin1String(verb.Name);
        if (verb.Parent == nullptr) {
            firstWords << QLatin1String(verb.Name);
        }
    }
    verbs << GroupWords();
    firstWords << GroupWords();
    return QStringLiteral(
               "# bash completion for upsoftdog: its commands and their options, made from the\n"
               "# program's option table when it is built.\n"
               "_upsoftdog() {\n"
               "    local cur prev\n"
               "    cur=${COMP_WORDS[COMP_CWORD]}\n"
               "    prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "    case $prev in\n"
               "        %1)\n"
               "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "            return\n"
               "            ;;\n"
               "        %2)\n"
               "            COMPREPLY=($(compgen -W \"%3\" -- \"$cur\"))\n"
               "            return\n"
               "            ;;\n"
               "        %4)\n"
               "            COMPREPLY=()\n"
               "            return\n"
               "            ;;\n"
               "    esac\n"
               "    local word previous=\"\" command=\"\" named=\"\"\n"
               "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
               "        case $word in\n"
               "            %5) command=$word named=\"\" ;;\n"
               "            -*) ;;\n"
               "            *) case $previous in %8) ;; *) named=$word ;; esac ;;\n"
               "        esac\n"
               "        previous=$word\n"
               "    done\n"
               "    # The file a command names after it, until it is given.\n"
               "    case $command in\n"
               "        %9)\n"
               "            if [[ $cur != -* && -z $named ]]; then\n"
               "                COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "                return\n"
               "            fi\n"
               "            ;;\n"
               "    esac\n"
               "    if [[ $cur == -* || -n $command ]]; then\n"
               "        local options\n"
               "        case $command in\n"
               "%6"
               "        esac\n"
               "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
               "        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace\n"
               "        return\n"
               "    fi\n"
               "    COMPREPLY=($(compgen -W \"%7\" -- \"$cur\"))\n"
               "}\n"
               "complete -F _upsoftdog upsoftdog\n")
        .arg(ValuePattern(TCliCompletion::Files), ValuePattern(TCliCompletion::Outcomes),
             HistoryOutcomes().join(u' '), ValuePattern(TCliCompletion::Nothing),
             verbs.join(QStringLiteral(" | ")), OptionsByCommand(), firstWords.join(u' '),
             ValuedPattern(), FileCommandsPattern());
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: upsoftdog_completion FILE\n", stderr);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    const QByteArray text = Completion().toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        std::fprintf(stderr, "upsoftdog_completion: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
