// The bash and fish completion files, written from a program's commands and options.
#include "ShellCompletion.h"

#include <QMap>

namespace {

const QString Dashes = QStringLiteral("--");

// A shell function's name for the program: _upsoftdog, __upsoftdog_command.
QString Identifier(const QString& name) {
    QString identifier = name;
    for (QChar& c : identifier) {
        if (!c.isLetterOrNumber()) {
            c = u'_';
        }
    }
    return identifier;
}

// The commands that follow the command given by path, by their last word.
QStringList NextWords(const TShellProgram& program, const QString& path) {
    QStringList words;
    for (const TShellCommand& command : program.Commands) {
        const QString prefix = path.isEmpty() ? QString() : path + u' ';
        if (!command.Path.isEmpty() && command.Path.startsWith(prefix) &&
            !command.Path.mid(prefix.size()).contains(u' ')) {
            words << command.Path.mid(prefix.size());
        }
    }
    return words;
}

// Every option of every command, once by name: an option's value is completed the same way
// for every command that takes it.
QList<TShellOption> EveryOption(const TShellProgram& program) {
    QList<TShellOption> options;
    QStringList seen;
    for (const TShellCommand& command : program.Commands) {
        for (const TShellOption& option : command.Options) {
            if (!seen.contains(option.Name)) {
                seen << option.Name;
                options << option;
            }
        }
    }
    return options;
}

// The long names of the options whose value is completed the given way, as a case pattern.
QString Pattern(const QList<TShellOption>& options, TShellValue value) {
    QStringList names;
    for (const TShellOption& option : options) {
        if (option.Value == value) {
            names << Dashes + option.Name;
        }
    }
    return names.join(QStringLiteral(" | "));
}

// A word for a bash case pattern or a double-quoted string; command paths hold spaces.
QString BashQuoted(const QString& text) {
    return u'"' + text + u'"';
}

// What a command's argument is, as the bash function's "argument" names it.
QString BashArgument(TShellValue value) {
    switch (value) {
    case TShellValue::Files:
        return QStringLiteral("files");
    case TShellValue::Directories:
        return QStringLiteral("folders");
    case TShellValue::Words:
        return QStringLiteral("words");
    case TShellValue::Text:
        return QStringLiteral("text");
    case TShellValue::Listed:
        return QStringLiteral("listed");
    case TShellValue::None:
    case TShellValue::Optional:
        break;
    }
    return {};
}

// The case arms that complete an option's value; an arm for each kind the program has.
QString BashValueArms(const TShellProgram& program, const QString& function) {
    const QList<TShellOption> options = EveryOption(program);
    QString arms;
    const auto arm = [&arms](const QString& pattern, const QString& body) {
        if (!pattern.isEmpty()) {
            arms += QStringLiteral("        %1)\n            %2\n            return\n"
                                   "            ;;\n")
                        .arg(pattern, body);
        }
    };
    arm(Pattern(options, TShellValue::Files), function + QStringLiteral("_paths -f"));
    arm(Pattern(options, TShellValue::Directories), function + QStringLiteral("_paths -d"));
    for (const TShellOption& option : options) {
        if (option.Value == TShellValue::Words) {
            arm(Dashes + option.Name, QStringLiteral("COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))")
                                          .arg(option.Words.join(u' ')));
        }
    }
    arm(Pattern(options, TShellValue::Text), QStringLiteral("COMPREPLY=()"));
    return arms;
}

// The words of a command's options: --wait and --wait= for an optional value.
QStringList BashOptionWords(const TShellCommand& command) {
    QStringList words;
    for (const TShellOption& option : command.Options) {
        words << Dashes + option.Name;
        if (option.Value == TShellValue::Optional) {
            words << Dashes + option.Name + u'=';
        }
    }
    return words;
}

// The case arms that set what each command offers.
QString BashCommandArms(const TShellProgram& program) {
    QString arms;
    for (const TShellCommand& command : program.Commands) {
        QString line =
            QStringLiteral("        %1) commands=\"%2\" options=\"%3\"")
                .arg(BashQuoted(command.Path), NextWords(program, command.Path).join(u' '),
                     BashOptionWords(command).join(u' '));
        if (const QString argument = BashArgument(command.Argument); !argument.isEmpty()) {
            line += QStringLiteral(" argument=%1").arg(argument);
        }
        if (command.Argument == TShellValue::Words) {
            line += QStringLiteral(" words=\"%1\"").arg(command.ArgumentWords.join(u' '));
        }
        if (command.Argument == TShellValue::Listed) {
            line += QStringLiteral(" listing=\"%1\"").arg(command.ArgumentWords.join(u' '));
        }
        arms += line + QStringLiteral(" ;;\n");
    }
    return arms;
}

// The command paths other than the program's own, as a bash case pattern.
QString BashPaths(const TShellProgram& program) {
    QStringList paths;
    for (const TShellCommand& command : program.Commands) {
        if (!command.Path.isEmpty()) {
            paths << BashQuoted(command.Path);
        }
    }
    return paths.join(QStringLiteral(" | "));
}

// A text in fish's single quotes.
QString FishQuoted(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

// The first sentence of a help text (its first clause), for fish to show beside a completion.
QString FishHelp(const QString& help) {
    QString line =
        help.section(QStringLiteral(". "), 0, 0).section(QStringLiteral("; "), 0, 0).simplified();
    if (line.endsWith(u'.')) {
        line.chop(1);
    }
    return line.isEmpty() ? QString() : QStringLiteral(" -d ") + FishQuoted(line);
}

// One option's complete line, under the condition.
QString FishOption(const QString& head, const TShellOption& option) {
    QString line = head + QStringLiteral(" -l ") + option.Name;
    if (!option.Short.isEmpty()) {
        line += QStringLiteral(" -s ") + option.Short;
    }
    switch (option.Value) {
    case TShellValue::None:
    case TShellValue::Optional:
        break;
    case TShellValue::Text:
    case TShellValue::Listed:
        line += QStringLiteral(" -x");
        break;
    case TShellValue::Files:
        line += QStringLiteral(" -r -F");
        break;
    case TShellValue::Directories:
        line += QStringLiteral(" -x -a '(__fish_complete_directories (commandline -ct))'");
        break;
    case TShellValue::Words:
        line += QStringLiteral(" -x -a ") + FishQuoted(option.Words.join(u' '));
        break;
    }
    return line + FishHelp(option.Help) + u'\n';
}

} // namespace

QString BashCompletion(const TShellProgram& program) {
    const QString function = u'_' + Identifier(program.Name);
    QString valued = Pattern(EveryOption(program), TShellValue::Files);
    for (const TShellValue value :
         {TShellValue::Directories, TShellValue::Words, TShellValue::Text}) {
        const QString more = Pattern(EveryOption(program), value);
        valued += (!valued.isEmpty() && !more.isEmpty() ? QStringLiteral(" | ") : QString()) + more;
    }
    const QString paths = BashPaths(program);
    return QStringLiteral(
               "# bash completion for %1: its commands and their options, made from the program's\n"
               "# option table when it is built.\n"
               "\n"
               "# %2_paths -f|-d: the files and folders, or the folders alone, that start with "
               "$cur;\n"
               "# readline marks each folder with its '/' and quotes what needs quoting.\n"
               "%2_paths() {\n"
               "    compopt -o filenames 2>/dev/null\n"
               "    mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$cur\")\n"
               "}\n"
               "\n"
               "%2() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} "
               "equals=\"\"\n"
               "    # --option=VALUE: bash splits the word at '=', the option before it.\n"
               "    if [[ $cur == = ]]; then\n"
               "        cur=\"\" equals=1\n"
               "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
               "        prev=${COMP_WORDS[COMP_CWORD-2]} equals=1\n"
               "    fi\n"
               "    case $prev in\n"
               "%3"
               "    esac\n"
               "    # A value written with '=' to an option whose value is none of the above.\n"
               "    if [[ $equals ]]; then\n"
               "        COMPREPLY=()\n"
               "        return\n"
               "    fi\n"
               "    # The command given so far, the options' values skipped, and whether the word\n"
               "    # it names after it is given.\n"
               "    local word command=\"\" named=\"\" value=\"\"\n"
               "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
               "        if [[ $value ]]; then\n"
               "            [[ $word == = ]] || value=\"\"\n"
               "            continue\n"
               "        fi\n"
               "        case $word in\n"
               "            =%4) value=1 ;;\n"
               "            -*) ;;\n"
               "            *)\n"
               "                case \"${command:+$command }$word\" in\n"
               "%5"
               "                    *) named=1 ;;\n"
               "                esac\n"
               "                ;;\n"
               "        esac\n"
               "    done\n"
               "    local commands=\"\" options=\"\" argument=\"\" words=\"\" listing=\"\"\n"
               "    case $command in\n"
               "%6"
               "    esac\n"
               "    if [[ $cur != -* && -z $named ]]; then\n"
               "        case $argument in\n"
               "            files) %2_paths -f ; return ;;\n"
               "            folders) %2_paths -d ; return ;;\n"
               "            words) COMPREPLY=($(compgen -W \"$words\" -- \"$cur\")) ; return ;;\n"
               "            text) COMPREPLY=() ; return ;;\n"
               "            # What the program lists, the program as typed on this line; a "
               "bounded\n"
               "            # wait.\n"
               "            listed)\n"
               "                COMPREPLY=($(compgen -W \"$(timeout 2 \"${COMP_WORDS[0]}\" "
               "$listing "
               "2>/dev/null | cut -d ' ' -f 1)\" -- \"$cur\"))\n"
               "                return\n"
               "                ;;\n"
               "        esac\n"
               "    fi\n"
               "    # Before any command, its words alone unless the word starts with a dash.\n"
               "    if [[ -z $command && $cur != -* && -n $commands ]]; then\n"
               "        options=\"\"\n"
               "    fi\n"
               "    COMPREPLY=($(compgen -W \"$commands $options\" -- \"$cur\"))\n"
               "    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
               "    return 0\n"
               "}\n"
               "complete -F %2 %1\n")
        .arg(program.Name, function, BashValueArms(program, function),
             valued.isEmpty() ? QString() : QStringLiteral(" | ") + valued,
             paths.isEmpty()
                 ? QString()
                 : QStringLiteral("                    %1) command=\"${command:+$command }$word\" "
                                  "named=\"\" ;;\n")
                       .arg(paths),
             BashCommandArms(program));
}

QString FishCompletion(const TShellProgram& program) {
    const QString name = program.Name;
    const QString function = QStringLiteral("__") + Identifier(name) + QStringLiteral("_command");
    QStringList valued;
    for (const TShellOption& option : EveryOption(program)) {
        if (option.Value != TShellValue::None && option.Value != TShellValue::Optional) {
            valued << Dashes + option.Name;
        }
    }
    QStringList paths;
    for (const TShellCommand& command : program.Commands) {
        if (!command.Path.isEmpty()) {
            paths << FishQuoted(command.Path);
        }
    }
    QString text =
        QStringLiteral(
            "# fish completion for %1: its commands and their options, made from the program's\n"
            "# option table when it is built.\n"
            "\n"
            "# The command given so far (its words), the options' values skipped.\n"
            "function %2\n"
            "    set -l words (commandline -opc)\n"
            "    set -e words[1]\n"
            "    set -l command ''\n"
            "    set -l value 0\n"
            "    for word in $words\n"
            "        if test $value = 1\n"
            "            set value 0\n"
            "            continue\n"
            "        end\n"
            "        switch $word\n"
            "%3"
            "            case '-*'\n"
            "            case '*'\n"
            "                set -l longer (string trim -- \"$command $word\")\n"
            "                if contains -- $longer %4\n"
            "                    set command $longer\n"
            "                end\n"
            "        end\n"
            "    end\n"
            "    echo $command\n"
            "end\n"
            "\n"
            "function %2_is\n"
            "    set -l command (%2)\n"
            "    test \"$command\" = \"$argv[1]\"\n"
            "end\n"
            "\n"
            "# No file names unless a command or an option asks for one.\n"
            "complete -c %1 -f\n")
            .arg(name, function,
                 valued.isEmpty() ? QString()
                                  : QStringLiteral("            case %1\n"
                                                   "                set value 1\n")
                                        .arg(valued.join(u' ')),
                 paths.isEmpty() ? QStringLiteral("''") : paths.join(u' '));
    QMap<QString, QString> helpOf;
    for (const TShellCommand& command : program.Commands) {
        helpOf[command.Path] = command.Help;
    }
    for (const TShellCommand& command : program.Commands) {
        const QString head =
            QStringLiteral("complete -c %1 -n %2")
                .arg(name, FishQuoted(QStringLiteral("%1_is \"%2\"").arg(function, command.Path)));
        text += QStringLiteral("\n# %1\n")
                    .arg(command.Path.isEmpty() ? QStringLiteral("%1 itself").arg(name)
                                                : name + u' ' + command.Path);
        for (const QString& word : NextWords(program, command.Path)) {
            const QString path = command.Path.isEmpty() ? word : command.Path + u' ' + word;
            text += head + QStringLiteral(" -a ") + word + FishHelp(helpOf.value(path)) + u'\n';
        }
        for (const TShellOption& option : command.Options) {
            text += FishOption(head, option);
        }
        switch (command.Argument) {
        case TShellValue::Files:
            text += head + QStringLiteral(" -F\n");
            break;
        case TShellValue::Directories:
            text +=
                head + QStringLiteral(" -a '(__fish_complete_directories (commandline -ct))'\n");
            break;
        case TShellValue::Words:
            text += head + QStringLiteral(" -a ") + FishQuoted(command.ArgumentWords.join(u' ')) +
                    u'\n';
            break;
        case TShellValue::Listed:
            // What the program lists, the program as typed on this line; a bounded wait.
            text += head + QStringLiteral(" -a ") +
                    FishQuoted(QStringLiteral("(timeout 2 (commandline -opc)[1] %1 2>/dev/null | "
                                              "string replace -r \" .*\" \"\")")
                                   .arg(command.ArgumentWords.join(u' '))) +
                    u'\n';
            break;
        case TShellValue::None:
        case TShellValue::Optional:
        case TShellValue::Text:
            break;
        }
    }
    return text;
}
