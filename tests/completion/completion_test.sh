#!/bin/bash
# The shells' completion of upsoftdog, softlock and UPSoftdog, as a user at a shell meets it:
#   completion_test.sh BASH_DIR FISH_DIR PROGRAM_DIR
# BASH_DIR holds the bash completion files by program name (the build's, or
# /usr/share/bash-completion/completions), FISH_DIR the fish ones (NAME.fish), PROGRAM_DIR the
# programs: softlock lists the lock names the completion offers, and the window program's --help
# is held against its completion. Each case gives the words on the line,
# the last being completed (a line that ends with a space completes an empty word), and what the
# completion offers for it, sorted; bash is driven through COMP_WORDS and COMP_CWORD as bash
# drives it, with readline's '/' after a folder when the completion asks for file names, and fish
# through complete -C. Without fish installed its cases are skipped, and said so.
set -uo pipefail
# Absolute: the cases run in a folder of their own.
absolute() {
    [[ -z $1 ]] || realpath -- "$1"
}
if [[ $# -ne 3 ]]; then
    echo "usage: completion_test.sh BASH_DIR FISH_DIR PROGRAM_DIR" >&2
    exit 2
fi
BASH_DIR=$(absolute "$1")
FISH_DIR=$(absolute "$2")
PROGRAM_DIR=$(absolute "$3")
export PATH="$PROGRAM_DIR:$PATH"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A folder, a file and a file whose name has a space, in the folder the completion runs in.
mkdir "$WORK/files" "$WORK/files/subdir" "$WORK/home"
touch "$WORK/files/subfile" "$WORK/files/sub file"
cd "$WORK/files" || exit 1
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data"
# Two plugged-in locks and one in the drawer beside the ports directory, for softlock: a file
# that is there is a lock plugged in, whatever it holds.
mkdir "$WORK/ports" "$WORK/drawer"
touch "$WORK/ports/demo" "$WORK/ports/bench-2" "$WORK/drawer/spare"
export SOFTLOCK_PORTS="$WORK/ports"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# words LINE: the line's words as bash makes them, one a line: '=' is a word of its own
# (COMP_WORDBREAKS), and the last one is empty when the line ends in a space.
words() {
    local line=$1 spaced=${1//=/ = }
    local -a split=()
    read -r -a split <<<"$spaced"
    printf '%s\n' "${split[@]}"
    if [[ -z $line || $line == *" " ]]; then
        echo
    fi
}

# bash_offers PROGRAM LINE: what the bash completion offers, sorted, on one line.
bash_offers() {
    local program=$1 line=$2
    bash --norc --noprofile -c '
        program=$1 file=$2
        shift 2
        filenames=""
        # Stands in for the builtin, which works inside a completion only: it notes that the
        # completion asked readline to treat its words as file names.
        compopt() {
            [[ " $* " == *" -o filenames "* ]] && filenames=1
            return 0
        }
        source "$file" || exit 1
        function=$(complete -p "$program" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        [[ -n $function ]] || exit 1
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        for word in "${COMPREPLY[@]}"; do
            # Readline ends a folder with "/" when the words are file names.
            if [[ -n $filenames && -d $word ]]; then
                word+=/
            fi
            printf "%s\n" "$word"
        done' bash "$program" "$BASH_DIR/$program" $(words "$line" | sed 's/^$/""/') |
        sort | paste -sd '|' | sed 's/|/ | /g'
}

# fish_offers PROGRAM LINE: what the fish completion offers, sorted, on one line.
fish_offers() {
    local program=$1 line=$2
    fish --no-config -c 'source $argv[1]; and complete -C $argv[2]' "$FISH_DIR/$program.fish" \
        "$program $line" | cut -f1 | sort | paste -sd '|' | sed 's/|/ | /g'
}

# The cases: program, the line after the program's name, what is offered (" | " between words).
CASES=(
    # upsoftdog: its commands, those under history and central, each command's options.
    "upsoftdog" "" "central | history | upgrade | view"
    "upsoftdog" "hi" "history"
    "upsoftdog" "history re" "reconcile | report"
    "upsoftdog" "central " "add-reader | add-station | init | list-stations | maintain | remove-station"
    "upsoftdog" "central init --" "--database | --help | --json | --version"
    "upsoftdog" "view --se" "--settings"
    "upsoftdog" "upgrade --fin" "--finish"
    "upsoftdog" "view --fin" ""
    "upsoftdog" "view --wa" "--wait | --wait="
    "upsoftdog" "history verify --k" "--keys"
    # An option's path, a command's file: folders with their '/', files with a space in their name.
    "upsoftdog" "--settings sub" "sub file | subdir/ | subfile"
    "upsoftdog" "view --settings=sub" "sub file | subdir/ | subfile"
    "upsoftdog" "history verify --keys subd" "subdir/"
    "upsoftdog" "upgrade --orders sub" "sub file | subdir/ | subfile"
    "upsoftdog" "history reconcile --json sub" "sub file | subdir/ | subfile"
    "upsoftdog" "history reconcile orders.csv --cs" "--csv"
    # Values that are no path: a word of the program's list, or nothing to offer.
    "upsoftdog" "history --outcome upg" "upgraded"
    "upsoftdog" "view --lock " ""
    "upsoftdog" "view --wait=" ""
    # softlock: its commands, help's command names, each command's options and --ports.
    "softlock" "" "create | fault | help | list | plug | ports | read | set-category | set-code | show | unplug | upgrade | write"
    "softlock" "-" "--help | --version"
    "softlock" "help set-" "set-category | set-code"
    "softlock" "show --" "--help | --ports | --secrets"
    "softlock" "set-code demo --r" "--raw"
    "softlock" "show demo --secrets sub" "sub file | subdir/ | subfile"
    "softlock" "list --ports sub" "subdir/"
    "softlock" "create demo --id " ""
    # The lock a command names: a plugged-in one, or for plug one in the drawer.
    "softlock" "show " "bench-2 | demo"
    "softlock" "unplug --secrets station.ini d" "demo"
    "softlock" "plug " "spare"
    "softlock" "show demo --" "--help | --ports | --secrets"
    # The options that once took secrets are refused, never offered.
    "softlock" "create demo --le" ""
    # The window program: options alone.
    "UPSoftdog" "" "--help | --no-skin | --settings | --version"
    "UPSoftdog" "--no-skin --se" "--settings"
    "UPSoftdog" "--settings sub" "sub file | subdir/ | subfile"
)

for ((i = 0; i < ${#CASES[@]}; i += 3)); do
    program=${CASES[i]} line=${CASES[i + 1]} expected=${CASES[i + 2]}
    [[ -f $BASH_DIR/$program ]] || {
        fail "no bash completion $BASH_DIR/$program"
        continue
    }
    offered=$(bash_offers "$program" "$line")
    [[ $offered == "$expected" ]] ||
        fail "bash: '$program $line' offers '$offered', not '$expected'"
done

# fish: every file parses, and the same commands, options and paths come out of it.
FISH_CASES=(
    "upsoftdog" "" "central | history | upgrade | view"
    "upsoftdog" "central add-" "add-reader | add-station"
    "upsoftdog" "history verify --k" "--keys"
    "upsoftdog" "--settings sub" "sub file | subdir/ | subfile"
    "upsoftdog" "history reconcile sub" "sub file | subdir/ | subfile"
    "upsoftdog" "history --outcome upg" "upgraded"
    "softlock" "help set-" "set-category | set-code"
    "softlock" "show --" "--help | --ports | --secrets"
    "softlock" "list --ports sub" "subdir/"
    "softlock" "set-code " "bench-2 | demo"
    "softlock" "plug " "spare"
    "UPSoftdog" "--" "--help | --no-skin | --settings | --version"
    "UPSoftdog" "--settings sub" "sub file | subdir/ | subfile"
)
if ! command -v fish >/dev/null; then
    echo "fish is not installed (Debian package fish): fish's cases skipped"
else
    for program in upsoftdog softlock UPSoftdog; do
        fish --no-config --no-execute "$FISH_DIR/$program.fish" ||
            fail "fish cannot parse $FISH_DIR/$program.fish"
    done
    for ((i = 0; i < ${#FISH_CASES[@]}; i += 3)); do
        program=${FISH_CASES[i]} line=${FISH_CASES[i + 1]} expected=${FISH_CASES[i + 2]}
        offered=$(fish_offers "$program" "$line")
        [[ $offered == "$expected" ]] ||
            fail "fish: '$program $line' offers '$offered', not '$expected'"
    done
fi

# The window program's completion offers every option its --help lists, and no other.
listed=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM_DIR/UPSoftdog" --help |
    grep -o -- '--[a-z][a-z-]*' | sort -u | paste -sd '|' | sed 's/|/ | /g')
offered=$(bash_offers UPSoftdog "--")
[[ $listed == "$offered" ]] ||
    fail "UPSoftdog --help lists '$listed'; its completion offers '$offered'"

if [[ $failures -gt 0 ]]; then
    echo "$failures completion cases failed"
    exit 1
fi
echo "every completion case passed"
